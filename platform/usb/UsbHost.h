// The machine's USB devices as the suite's bridge code needs them: the device
// lists it walks by position, control requests on a device's default pipe
// (hubs, billboard devices) and HID reports (HID bridges). One backend speaks
// libusb and hidraw, the other the virtual world's devices; create() picks
// the one the suite runs on, and callers never learn which.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dmr {

using UsbSetupPacket = std::array<std::uint8_t, 8>;

// Result codes are 0 for success and non-zero for the host's own failures.
// An open of a device that is gone answers kUsbNotFound.
constexpr int kUsbNotFound = static_cast<int>(0xE00002F0u);
constexpr int kUsbBadArgument = static_cast<int>(0xE00002C2u);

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
    std::uint16_t usagePage = 0;  // the primary one of the interface
    std::uint32_t locationId = 0;
    std::size_t key = 0;
};

class UsbDeviceHandle {
public:
    virtual ~UsbDeviceHandle() = default;
    // A control request on the default pipe; `data` holds the setup packet's
    // length in bytes and is only read for a request that sends data.
    virtual int control(const UsbSetupPacket& setup, std::uint8_t* data) = 0;
};

class HidDeviceHandle {
public:
    virtual ~HidDeviceHandle() = default;
    // Output and input report 0, without the report-ID byte.
    virtual int setReport(const std::uint8_t* report, std::size_t length) = 0;
    virtual int getReport(std::uint8_t* report, std::size_t length) = 0;
    // The next report of the interrupt-in pipe, waiting at most timeoutMs;
    // 0 with *received 0 when none came in time.
    virtual int read(std::uint8_t* report, std::size_t length, int timeoutMs, std::size_t* received) = 0;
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

    // A host on the backend the suite runs on (DISMORA_BACKEND). On the
    // virtual backend without a running world it says so on standard error,
    // naming how to start one, and sees no devices.
    static std::shared_ptr<UsbHost> create();
};

}  // namespace dmr
