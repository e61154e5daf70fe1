// HID through hidapi on Linux (hidraw): what the machine's real bridge and
// its update-mode device are reached with.
#pragma once

#include "Dismora/firmware/IHidHost.h"

namespace dmr::fw {

class HidapiHost final : public IHidHost {
public:
    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IHidDevice> openPath(const std::string& path) override;
    void exit() override;
    std::wstring errorText() const override;
};

}  // namespace dmr::fw
