// The virtual world's USB bus seen through Hubwire's host interface.
#pragma once

#include <memory>

#include "Hubwire/src/UsbHost.h"
#include "sim/usb/VirtualUsbBus.h"

namespace hubwire {

class SimUsbHost : public UsbHost {
public:
    explicit SimUsbHost(std::shared_ptr<dmrsim::VirtualUsbBus> bus);

    std::vector<UsbDeviceInfo> usbDevices() override;
    std::vector<HidDeviceInfo> hidDevices() override;
    std::unique_ptr<UsbDeviceHandle> openUsb(const UsbDeviceInfo& device) override;
    int openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out) override;

private:
    std::shared_ptr<dmrsim::VirtualUsbDevice> byKey(std::size_t key) const;

    std::shared_ptr<dmrsim::VirtualUsbBus> m_bus;
    // Snapshot of the latest listing, replaced by usbDevices() and hidDevices() alike. The shared
    // pointers keep an unplugged device's object alive until the next listing, so an old key can
    // still be checked for attachment when it is opened.
    std::vector<std::shared_ptr<dmrsim::VirtualUsbDevice>> m_seen;
};

}  // namespace hubwire
