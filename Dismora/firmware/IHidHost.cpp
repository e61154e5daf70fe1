/*
 * Keeps the one HID host of the process and opens the bridge's vendor interface through it. The
 * platform host is made on first use; setHidHost swaps in another under the same mutex that
 * hidHost takes.
 */
#include "Dismora/firmware/IHidHost.h"

#include <mutex>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/UsbHidHost.h"

namespace dmr::fw {
namespace {

constexpr std::uint16_t kVendorUsagePage = 0xFF00;

std::mutex& hostMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<IHidHost>& installed()
{
    static std::shared_ptr<IHidHost> host = std::make_shared<UsbHidHost>(dmr::UsbHost::create());
    return host;
}

}  // namespace

IHidHost& hidHost()
{
    std::lock_guard<std::mutex> lock(hostMutex());
    // The lock covers the lookup, not the use. The reference stays good while the host is
    // installed or someone holds the pointer setHidHost returned.
    return *installed();
}

std::shared_ptr<IHidHost> setHidHost(std::shared_ptr<IHidHost> host)
{
    std::lock_guard<std::mutex> lock(hostMutex());
    if (!host)
        host = std::make_shared<UsbHidHost>(dmr::UsbHost::create());
    // After the swap, host holds the previous one, so returning it lets the caller put it back
    // later.
    std::swap(installed(), host);
    return host;
}

std::unique_ptr<IHidDevice> hid_open_vendor_page(std::uint16_t vendorId, std::uint16_t productId)
{
    FirmwareLog::line("---new_hid_device method----");
    FirmwareLog::line("---IOHIDManagerOpen method----");
    IHidHost& host = hidHost();
    const std::vector<HidDeviceInfo> found = host.enumerate(vendorId, productId);
    FirmwareLog::line("---all Connected info--%zu", found.size());
    // Points into found, which must therefore stay unchanged until openPath has run. With usage
    // pages 0x0001, 0xFF00, 0xFF00 the third entry is chosen.
    const HidDeviceInfo* chosen = nullptr;
    for (const HidDeviceInfo& info : found) {
        FirmwareLog::line("====> Usage_page : %20hx", info.usagePage);
        if (info.usagePage == kVendorUsagePage)
            chosen = &info;
    }
    std::unique_ptr<IHidDevice> device = chosen ? host.openPath(chosen->path) : nullptr;
    FirmwareLog::line("----resultHID----%s", device ? "YES" : "NO");
    FirmwareLog::line("----resultHID----%d", device ? 1 : 0);
    return device;
}

}  // namespace dmr::fw
