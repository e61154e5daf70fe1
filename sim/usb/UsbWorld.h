// The USB devices of a virtual world, from the "usb" section of a world file:
//
//   "usb": { "devices": [
//     { "kind": "realtek-hub", "location": "0x01100000", "productId": "0x5411",
//       "speed": "high", "firmwareVersion": "0x0100", "flashSize": 262144,
//       "romCode": false, "resetMode": 0,
//       "scaler": { "flashSize": 4194304, "busyReads": 1 }, "ddcDisplay": 1 },
//     { "kind": "realtek-billboard", "location": "0x01300000" },
//     { "kind": "realtek-hid-bridge", "location": "0x01200000", "productId": "0x5450",
//       "scaler": {}, "ddcDisplay": 1 },
//     { "kind": "nxp-bridge", "location": "0x01400000", "productId": "0x9A39",
//       "firmwareVersion": "4.05", "ddcScaler": { "version": "0x0305",
//       "resourceVersion": "0x0102", "monitorId": 5, "extendedId": 0, "ispArea": 1,
//       "resourceArea": 1 }, "mstarScaler": { "flashSize": 16777216,
//       "codeBanks": { "bank1": 1, "bank2": "0x80", "blocks": 26 } },
//       "tiPd": { "bootFlagsA": "0x20", "bootFlagsB": 0 },
//       "realtekPd": { "units8k": 4, "ready": true },
//       "titanRidge": { "version": "0x20" },
//       "usbStorage": { "productId": "0x9C29", "location": "0x01500000",
//       "capacity": 67108864, "modeValue": 5 } } ] }
//
// Numbers may be written as JSON numbers or as "0x" strings. "speed" is one of
// "low", "full", "high", "super". "scaler" puts a Realtek scaler at I2C 0x4A
// behind the bridge ("busyReads": how many polls its busy bits stay set after
// a command, 0 for a chip that is never seen busy); "ddcDisplay" puts that
// display's monitor at 0x37.
//
// "nxp-bridge" is the NXP USB-HID-to-I2C bridge with its update-mode device
// (vendor 0x5B2D, product 0x0000), which appears when the bridge is told to
// restart into it. "ddcScaler" puts the scaler's DDC/CI port with its version
// codes and free ISP areas (VCP 0xFB, 0x50) at 0x37, "mstarScaler" an MStar
// scaler's serial-debug, ISP and DSC ports (0x59, 0x49, 0x5B) with the SPI
// flash behind them ("codeBanks": where the monitor's code banks lie, so that
// the scaler runs only an image written there), "tiPd" a TI TPS6598x at 0x38, "realtekPd" a Realtek RTS545x
// at 0x56 and "titanRidge" a Titan Ridge controller at 0x51; "scaler" and
// "ddcDisplay" work as for the Realtek bridges. "usbStorage" (which needs
// "ddcScaler") is the monitor's USB drive, a device of its own on the bus that
// the monitor presents when the scaler is told VCP 0xF2 := "modeValue" (by
// default 3 for product 0x9C27, the vision board's, and 5 otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/usb/I2cBus.h"
#include "sim/usb/VirtualUsbBus.h"

namespace dmrsim {

class UsbWorld {
public:
    // The DDC/CI port of a display's monitor, or null when there is none.
    using DdcLink = std::function<std::shared_ptr<I2cDevice>(std::uint32_t displayId)>;

    // Plugs every device of the section into the bus. A null or absent
    // section is an empty one. False with a message naming the device and the
    // fault when the section is not valid; nothing is plugged then.
    static bool load(const nlohmann::json& section, VirtualUsbBus& bus, const DdcLink& ddc, std::string* error);
};

}  // namespace dmrsim
