// The virtual world's USB devices, wherever the world runs (in this process
// or in the dmr-sim daemon), seen through the USB host interface.
#pragma once

#include <memory>

#include "platform/usb/UsbHost.h"
#include "sim/WorldAccess.h"

namespace dmr {

class SimUsbHost : public UsbHost {
public:
    // Without a world the host sees no devices.
    explicit SimUsbHost(std::shared_ptr<dmrsim::WorldAccess> world);

    std::vector<UsbDeviceInfo> usbDevices() override;
    std::vector<HidDeviceInfo> hidDevices() override;
    std::unique_ptr<UsbDeviceHandle> openUsb(const UsbDeviceInfo& device) override;
    int openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out) override;

private:
    std::vector<dmrsim::UsbDeviceRecord> enumerate();

    std::shared_ptr<dmrsim::WorldAccess> m_world;
};

}  // namespace dmr
