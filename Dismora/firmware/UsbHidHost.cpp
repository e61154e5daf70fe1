/*
 * Lists HID devices of the platform's USB host and opens them by path. enumerate stores the host's
 * whole listing and builds each path from a fixed prefix and the device's key; openPath turns such
 * a path back into the key and looks it up in that stored listing, so enumerate has to run first.
 * One mutex guards the listing and the host's error text. An opened device keeps an error text of
 * its own, apart from the host's.
 */
#include "Dismora/firmware/UsbHidHost.h"

#include <algorithm>
#include <string>
#include <utility>

namespace dmr::fw {
namespace {

const char kPathPrefix[] = "usb-hid:";

class UsbHidDevice final : public IHidDevice {
public:
    explicit UsbHidDevice(std::unique_ptr<dmr::HidDeviceHandle> handle) : m_handle(std::move(handle)) {}

    int write(const std::uint8_t* report, std::size_t length) override
    {
        // A report needs its number and at least one byte after it; with a length of 0 the
        // subtraction below would wrap.
        if (length < 2)
            return -1;
        // The first byte is the report number; the host adds its own.
        if (m_handle->setReport(report + 1, length - 1) != 0) {
            m_error = L"device write failed";
            return -1;
        }
        // Counts the report number as well, though it was not passed on: for 64 bytes the handle
        // gets 63 and the caller sees 64.
        return static_cast<int>(length);
    }

    int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override
    {
        std::size_t received = 0;
        if (m_handle->read(buffer, length, timeoutMs, &received) != 0) {
            m_error = L"device read failed";
            return -1;
        }
        return static_cast<int>(received);
    }

    std::wstring errorText() const override { return m_error; }

private:
    std::unique_ptr<dmr::HidDeviceHandle> m_handle;
    std::wstring m_error;
};

}  // namespace

UsbHidHost::UsbHidHost(std::shared_ptr<dmr::UsbHost> host) : m_host(std::move(host)) {}

std::vector<HidDeviceInfo> UsbHidHost::enumerate(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The unfiltered listing is kept, so a search for one product does not invalidate the paths of
    // another that is still listed.
    m_seen = m_host->hidDevices();
    std::vector<HidDeviceInfo> out;
    for (const dmr::HidDeviceInfo& device : m_seen) {
        if (device.vendorId != vendorId || device.productId != productId)
            continue;
        HidDeviceInfo info;
        info.path = kPathPrefix + std::to_string(device.key);
        info.vendorId = device.vendorId;
        info.productId = device.productId;
        info.usagePage = device.usagePage;
        info.interfaceNumber = 0;
        out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<IHidDevice> UsbHidHost::openPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set ahead of the checks, so that each refusal below leaves this text; only a successful open
    // clears it.
    m_error = L"no such device";
    if (path.rfind(kPathPrefix, 0) != 0)
        return nullptr;
    const std::string key = path.substr(sizeof kPathPrefix - 1);
    // At most nine digits and nothing else, so std::stoul can neither throw nor overflow: the
    // largest key taken is 999999999.
    if (key.empty() || key.size() > 9 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
    const std::size_t wanted = std::stoul(key);
    const auto it = std::find_if(m_seen.begin(), m_seen.end(),
                                 [wanted](const dmr::HidDeviceInfo& d) { return d.key == wanted; });
    std::unique_ptr<dmr::HidDeviceHandle> handle;
    if (it == m_seen.end() || m_host->openHid(*it, &handle) != 0 || !handle)
        return nullptr;
    m_error.clear();
    return std::make_unique<UsbHidDevice>(std::move(handle));
}

// The platform host keeps its library state for the process's life.
void UsbHidHost::exit() {}

std::wstring UsbHidHost::errorText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

}  // namespace dmr::fw
