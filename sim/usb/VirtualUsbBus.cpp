/*
 * Passes transfers from a handle to its device while the session it was opened in still holds, and
 * otherwise answers kUsbErrorNoDevice without calling the device.
 */
#include "sim/usb/VirtualUsbBus.h"

#include <algorithm>
#include <utility>

namespace dmrsim {

VirtualUsbHandle::VirtualUsbHandle(std::shared_ptr<VirtualUsbDevice> device, std::uint64_t session)
    : m_device(std::move(device)), m_session(session)
{
}

bool VirtualUsbHandle::live() const
{
    // Both tests are needed: a device plugged back in is attached but has a new session, and
    // unplugging alone must already stop transfers.
    return m_device->attached() && m_device->session() == m_session;
}

int VirtualUsbHandle::controlTransfer(const UsbSetup& setup, std::uint8_t* data)
{
    return live() ? m_device->controlTransfer(setup, data) : kUsbErrorNoDevice;
}

int VirtualUsbHandle::setOutputReport(const std::uint8_t* report, std::size_t length)
{
    return live() ? m_device->setOutputReport(report, length) : kUsbErrorNoDevice;
}

int VirtualUsbHandle::getInputReport(std::uint8_t* report, std::size_t length)
{
    return live() ? m_device->getInputReport(report, length) : kUsbErrorNoDevice;
}

int VirtualUsbHandle::readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received)
{
    *received = 0;
    return live() ? m_device->readInputReport(report, length, received) : kUsbErrorNoDevice;
}

void VirtualUsbBus::plug(std::shared_ptr<VirtualUsbDevice> device)
{
    // A device known to the bus keeps its place in the order when it is plugged in again.
    if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
        m_devices.push_back(device);
    device->plugIn();
}

}  // namespace dmrsim
