// HID through the platform's USB host: hidraw on Linux, the virtual world's
// devices on the virtual backend. Paths name a device by the host's key of
// the last enumeration, so that a path only opens what that listing saw.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Dismora/firmware/IHidHost.h"
#include "platform/usb/UsbHost.h"

namespace dmr::fw {

class UsbHidHost final : public IHidHost {
public:
    explicit UsbHidHost(std::shared_ptr<dmr::UsbHost> host);

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IHidDevice> openPath(const std::string& path) override;
    void exit() override;
    std::wstring errorText() const override;

private:
    std::shared_ptr<dmr::UsbHost> m_host;
    mutable std::mutex m_mutex;
    std::vector<dmr::HidDeviceInfo> m_seen;
    std::wstring m_error;
};

}  // namespace dmr::fw
