// What Hubwire needs of the machine's USB stack is the platform's USB host;
// these are its names inside the bridge code.
#pragma once

#include "platform/usb/UsbHost.h"

namespace hubwire {

using SetupPacket = dmr::UsbSetupPacket;
using UsbDeviceInfo = dmr::UsbDeviceInfo;
using HidDeviceInfo = dmr::HidDeviceInfo;
using UsbDeviceHandle = dmr::UsbDeviceHandle;
using HidDeviceHandle = dmr::HidDeviceHandle;
using UsbHost = dmr::UsbHost;

constexpr int kNotFound = dmr::kUsbNotFound;
constexpr int kBadArgument = dmr::kUsbBadArgument;

}  // namespace hubwire
