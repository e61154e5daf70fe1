// The virtual USB bus: the devices plugged into the machine, in plug order.
// A handle keeps the session of the device it opened and fails once the
// device has left the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualUsbHandle {
public:
    // A handle of the open made in `session` (the device's session then).
    VirtualUsbHandle(std::shared_ptr<VirtualUsbDevice> device, std::uint64_t session);

    int controlTransfer(const UsbSetup& setup, std::uint8_t* data);
    int setOutputReport(const std::uint8_t* report, std::size_t length);
    int getInputReport(std::uint8_t* report, std::size_t length);
    int readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received);

private:
    bool live() const;

    std::shared_ptr<VirtualUsbDevice> m_device;
    std::uint64_t m_session;
};

class VirtualUsbBus {
public:
    void plug(std::shared_ptr<VirtualUsbDevice> device);

    std::vector<std::shared_ptr<VirtualUsbDevice>> devices() const { return m_devices; }

private:
    std::vector<std::shared_ptr<VirtualUsbDevice>> m_devices;
};

}  // namespace dmrsim
