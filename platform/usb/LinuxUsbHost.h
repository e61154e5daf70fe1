// The machine's own USB stack: hubs and billboard devices through libusb,
// HID bridges through hidapi on hidraw. A device's location ID is built from
// its bus number and port path, the same way for both, so that it stays the
// same while the device re-enumerates on its port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/UsbHost.h"

struct libusb_context;

namespace dmr {

class LinuxUsbHost : public UsbHost {
public:
    LinuxUsbHost();
    ~LinuxUsbHost() override;
    LinuxUsbHost(const LinuxUsbHost&) = delete;
    LinuxUsbHost& operator=(const LinuxUsbHost&) = delete;

    std::vector<UsbDeviceInfo> usbDevices() override;
    std::vector<HidDeviceInfo> hidDevices() override;
    std::unique_ptr<UsbDeviceHandle> openUsb(const UsbDeviceInfo& device) override;
    int openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out) override;

    // Bus 1, ports 2.3 -> 0x01230000: the bus in the top byte, then one
    // nibble per port from the root.
    static std::uint32_t locationId(int bus, const std::vector<int>& ports);
    // The location of a hidraw node, from the USB device folder above it in
    // sysfs ("1-2.3"); 0 when it is not on USB.
    static std::uint32_t hidrawLocation(const std::string& devicePath, const std::string& sysRoot = "/sys");

private:
    libusb_context* m_context = nullptr;
    std::vector<std::string> m_hidPaths;  // by key, from the latest HID enumeration
};

}  // namespace dmr
