// What Hubwire needs of the machine's USB stack: the device lists it walks
// by position, and handles for control requests (hub path) or HID reports
// (HID path). One implementation speaks libusb and hidraw, the other the
// virtual world's devices; HubwireBackend picks one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hubwire {

using SetupPacket = std::array<std::uint8_t, 8>;

// Result codes are 0 for success and non-zero for the host's own failures.
// A request without a held device answers kNotFound.
constexpr int kNotFound = static_cast<int>(0xE00002F0u);
constexpr int kBadArgument = static_cast<int>(0xE00002C2u);

struct UsbDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    int speed = -1;  // 0 low, 1 full, 2 high, 3 SuperSpeed, -1 unknown
    std::uint32_t locationId = 0;
    std::size_t key = 0;  // the host's own reference to the device
};

struct HidDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint32_t locationId = 0;
    std::size_t key = 0;
};

class UsbDeviceHandle {
public:
    virtual ~UsbDeviceHandle() = default;
    // A control request on the default pipe; `data` holds the setup packet's
    // length in bytes and is only read for a request that sends data.
    virtual int control(const SetupPacket& setup, std::uint8_t* data) = 0;
};

class HidDeviceHandle {
public:
    virtual ~HidDeviceHandle() = default;
    // Output and input report 0, without the report-ID byte.
    virtual int setReport(const std::uint8_t* report, std::size_t length) = 0;
    virtual int getReport(std::uint8_t* report, std::size_t length) = 0;
};

class UsbHost {
public:
    virtual ~UsbHost() = default;
    // Every device the host can see now, in its own stable order.
    virtual std::vector<UsbDeviceInfo> usbDevices() = 0;
    virtual std::vector<HidDeviceInfo> hidDevices() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<UsbDeviceHandle> openUsb(const UsbDeviceInfo& device) = 0;
    // The host's result code; *out is set on success.
    virtual int openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out) = 0;
};

}  // namespace hubwire
