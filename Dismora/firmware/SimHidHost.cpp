/*
 * Presents the virtual USB bus as a HID host. Enumerating stores a snapshot of the bus and hands
 * out paths that are positions in it; opening a path looks the device up in that snapshot and
 * wraps it in a SimHidDevice. A path is therefore meaningful only until the next enumeration, and
 * a host that has not enumerated opens nothing.
 */
#include "Dismora/firmware/SimHidHost.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sim/usb/HidUsagePage.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

const char kPathPrefix[] = "sim-hid:";

class SimHidDevice final : public IHidDevice {
public:
    explicit SimHidDevice(std::shared_ptr<dmrsim::VirtualUsbDevice> device) : m_handle(std::move(device)) {}

    int write(const std::uint8_t* report, std::size_t length) override
    {
        // A report needs its number and at least one byte of payload.
        if (length < 2)
            return -1;
        // The first byte is the report number; the device sees the rest.
        const int r = m_handle.setOutputReport(report + 1, length - 1);
        if (r < 0) {
            m_error = L"device write failed";
            return -1;
        }
        // The count includes the report number, although that byte was not passed on.
        return static_cast<int>(length);
    }

    // The device queues its reports as it makes them; a read that finds none
    // waits out its time-out on the suite's clock and looks once more.
    int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override
    {
        int r = m_handle.getInputReport(buffer, length);
        // Only an empty queue is worth the wait; an error falls through at once, and a zero
        // time-out polls just once.
        if (r == 0 && timeoutMs > 0) {
            dmr::clock().sleepMs(timeoutMs);
            r = m_handle.getInputReport(buffer, length);
        }
        if (r < 0) {
            m_error = L"device read failed";
            return -1;
        }
        return r;
    }

    std::wstring errorText() const override { return m_error; }

private:
    dmrsim::VirtualUsbHandle m_handle;
    std::wstring m_error;
};

}  // namespace

SimHidHost::SimHidHost(std::shared_ptr<dmrsim::VirtualUsbBus> bus) : m_bus(std::move(bus)) {}

std::vector<HidDeviceInfo> SimHidHost::enumerate(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The snapshot holds the whole bus, not only the matches, so a match that sits third gets the
    // path "sim-hid:2".
    m_seen = m_bus->enumerate();
    std::vector<HidDeviceInfo> out;
    for (std::size_t i = 0; i < m_seen.size(); ++i) {
        const auto& device = m_seen[i];
        const auto& id = device->identity();
        if (!device->isHid() || id.vendorId != vendorId || id.productId != productId)
            continue;
        HidDeviceInfo info;
        info.path = kPathPrefix + std::to_string(i);
        info.vendorId = id.vendorId;
        info.productId = id.productId;
        if (const auto* page = dynamic_cast<const dmrsim::HidUsagePage*>(device.get()))
            info.usagePage = page->usagePage();
        info.interfaceNumber = 0;
        out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<IHidDevice> SimHidHost::openPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (path.rfind(kPathPrefix, 0) != 0)
        return nullptr;
    // sizeof counts the terminating zero, hence the minus one: 9 - 1 skips the eight characters of
    // the prefix.
    const std::string index = path.substr(sizeof kPathPrefix - 1);
    // With digits only and nine at most, stoul can neither throw nor overflow.
    if (index.empty() || index.size() > 9 || !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
    const std::size_t i = std::stoul(index);
    // A device may have been unplugged since the snapshot, which still holds a pointer to it.
    if (i >= m_seen.size() || !m_seen[i]->attached())
        return nullptr;
    return std::make_unique<SimHidDevice>(m_seen[i]);
}

// The virtual bus keeps no library state to release.
void SimHidHost::exit() {}

std::wstring SimHidHost::errorText() const
{
    return L"no such device";
}

}  // namespace dmr::fw
