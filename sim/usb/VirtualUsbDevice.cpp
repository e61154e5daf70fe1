/*
 * Gives the default answers of a device that supports no requests, and keeps the attachment state
 * and session number by which handles are judged stale.
 */
#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

VirtualUsbDevice::VirtualUsbDevice(UsbIdentity identity) : m_identity(identity) {}

int VirtualUsbDevice::controlTransfer(const UsbSetup&, std::uint8_t*)
{
    return kUsbErrorPipe;
}

int VirtualUsbDevice::setOutputReport(const std::uint8_t*, std::size_t)
{
    return kUsbErrorPipe;
}

int VirtualUsbDevice::getInputReport(std::uint8_t*, std::size_t)
{
    return kUsbErrorPipe;
}

int VirtualUsbDevice::readInputReport(std::uint8_t*, std::size_t, std::size_t* received)
{
    *received = 0;
    return kUsbOk;
}

const std::vector<std::uint8_t>* VirtualUsbDevice::memory(const std::string&) const
{
    return nullptr;
}

void VirtualUsbDevice::unplug()
{
    if (!m_attached)
        return;
    ++m_session;
    m_attached = false;
    // Called last, so the hook sees the new state; a repeated unplug never reaches it.
    attachmentChanged(false);
}

void VirtualUsbDevice::plugIn()
{
    const bool was = m_attached;
    m_attached = true;
    m_hiddenScans = 0;
    if (!was)
        attachmentChanged(true);
}

bool VirtualUsbDevice::visibleOnScan()
{
    if (!m_attached)
        return false;
    // After reenumerate(2), two scans miss the device and the third finds it.
    if (m_hiddenScans > 0) {
        --m_hiddenScans;
        return false;
    }
    return true;
}

void VirtualUsbDevice::reenumerate(int scans)
{
    // The device stays attached, so attachmentChanged() is not called; the new session alone ends
    // the old handles.
    ++m_session;
    m_hiddenScans = scans;
}

}  // namespace dmrsim
