// The one door of the firmware engine to HID devices: list the interfaces of
// a vendor and product, open one by its path, write an output report, read an
// input report with a time-out, close. The process-wide host goes through the
// platform's USB host (hidraw, or the virtual world); tests may put a scripted
// host in its place. Every bridge and update-mode access goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dmr::fw {

struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t release = 0;
    int interfaceNumber = -1;
    std::string serial;
    std::string manufacturer;
};

class IHidDevice {
public:
    virtual ~IHidDevice() = default;  // closes the device
    // `report` starts with the report number (0 for unnumbered reports).
    // Bytes written, or -1.
    virtual int write(const std::uint8_t* report, std::size_t length) = 0;
    // One input report: its length, 0 when none came within timeoutMs (0: do
    // not wait), -1 when the device failed or left.
    virtual int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) = 0;
    virtual std::wstring errorText() const = 0;
};

class IHidHost {
public:
    virtual ~IHidHost() = default;
    // Interfaces with exactly this vendor and product ID (0 is a product ID
    // like any other), in the host's order.
    virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    virtual std::unique_ptr<IHidDevice> openPath(const std::string& path) = 0;
    // Releases the library's own state once no device is open.
    virtual void exit() = 0;
    virtual std::wstring errorText() const = 0;
};

// The process-wide host: the platform's unless another was installed.
IHidHost& hidHost();
// Installs a host (null: the platform's again) and returns the one it replaced.
std::shared_ptr<IHidHost> setHidHost(std::shared_ptr<IHidHost> host);

// Opens the bridge's vendor interface: among the interfaces of vendorId and
// productId, the last one whose usage page is 0xFF00. Null when there is none.
std::unique_ptr<IHidDevice> hid_open_vendor_page(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace dmr::fw
