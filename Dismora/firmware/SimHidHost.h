// HID through the virtual world's USB bus: the NXP bridge and its update-mode
// device as the sim models them. Kept in this one file pair so that the bus
// can be swapped for the platform's USB facility in one place.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Dismora/firmware/IHidHost.h"
#include "sim/usb/VirtualUsbBus.h"

namespace dmr::fw {

class SimHidHost final : public IHidHost {
public:
    explicit SimHidHost(std::shared_ptr<dmrsim::VirtualUsbBus> bus);

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<IHidDevice> openPath(const std::string& path) override;
    void exit() override;
    std::wstring errorText() const override;

private:
    std::shared_ptr<dmrsim::VirtualUsbBus> m_bus;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<dmrsim::VirtualUsbDevice>> m_seen;
};

}  // namespace dmr::fw
