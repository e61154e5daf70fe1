/*
 * Answers Hubwire's USB host calls from a simulated bus. Each listing copies the bus's devices
 * into m_seen and hands out descriptions whose key is an index into that snapshot; opening turns
 * the key back into a device and wraps it in a handle that forwards transfers to a
 * dmrsim::VirtualUsbHandle. Both kinds of listing replace the same snapshot, so a description is
 * best opened before the next listing, after which its key may name another device.
 */
#include "Hubwire/src/SimUsbHost.h"

#include <utility>

namespace hubwire {
namespace {

class SimUsbHandle : public UsbDeviceHandle {
public:
    explicit SimUsbHandle(std::shared_ptr<dmrsim::VirtualUsbDevice> device) : m_handle(std::move(device)) {}

    int control(const SetupPacket& setup, std::uint8_t* data) override
    {
        return m_handle.controlTransfer(dmrsim::UsbSetup::fromBytes(setup.data()), data);
    }

private:
    dmrsim::VirtualUsbHandle m_handle;
};

class SimHidHandle : public HidDeviceHandle {
public:
    explicit SimHidHandle(std::shared_ptr<dmrsim::VirtualUsbDevice> device) : m_handle(std::move(device)) {}

    int setReport(const std::uint8_t* report, std::size_t length) override
    {
        return m_handle.setOutputReport(report, length);
    }
    int getReport(std::uint8_t* report, std::size_t length) override
    {
        return m_handle.getInputReport(report, length);
    }

private:
    dmrsim::VirtualUsbHandle m_handle;
};

}  // namespace

SimUsbHost::SimUsbHost(std::shared_ptr<dmrsim::VirtualUsbBus> bus) : m_bus(std::move(bus)) {}

// Gives null for a key past the snapshot, which covers every key before the first listing.
std::shared_ptr<dmrsim::VirtualUsbDevice> SimUsbHost::byKey(std::size_t key) const
{
    return key < m_seen.size() ? m_seen[key] : nullptr;
}

// Keys index the devices seen by the latest enumeration.
std::vector<UsbDeviceInfo> SimUsbHost::usbDevices()
{
    m_seen = m_bus->enumerate();
    std::vector<UsbDeviceInfo> out;
    for (std::size_t i = 0; i < m_seen.size(); ++i) {
        const auto& id = m_seen[i]->identity();
        UsbDeviceInfo info;
        info.vendorId = id.vendorId;
        info.productId = id.productId;
        info.deviceClass = id.deviceClass;
        info.deviceSubClass = id.deviceSubClass;
        info.speed = static_cast<int>(id.speed);
        info.locationId = id.locationId;
        info.key = i;
        out.push_back(info);
    }
    return out;
}

std::vector<HidDeviceInfo> SimUsbHost::hidDevices()
{
    m_seen = m_bus->enumerate();
    std::vector<HidDeviceInfo> out;
    for (std::size_t i = 0; i < m_seen.size(); ++i) {
        if (!m_seen[i]->isHid())
            continue;
        const auto& id = m_seen[i]->identity();
        HidDeviceInfo info;
        info.vendorId = id.vendorId;
        info.productId = id.productId;
        info.locationId = id.locationId;
        // The index counts all devices on the bus, not just HID ones: if the only HID device sits
        // at 1, the single entry returned carries key 1.
        info.key = i;
        out.push_back(info);
    }
    return out;
}

std::unique_ptr<UsbDeviceHandle> SimUsbHost::openUsb(const UsbDeviceInfo& device)
{
    auto dev = byKey(device.key);
    // The snapshot keeps the object alive after an unplug, so a non-null device may still be gone
    // from the bus.
    if (!dev || !dev->attached())
        return nullptr;
    return std::make_unique<SimUsbHandle>(std::move(dev));
}

int SimUsbHost::openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out)
{
    auto dev = byKey(device.key);
    // The key alone does not prove a HID device, since it may come from an older snapshot. On
    // failure *out is left as it was.
    if (!dev || !dev->attached() || !dev->isHid())
        return kNotFound;
    *out = std::make_unique<SimHidHandle>(std::move(dev));
    return 0;
}

}  // namespace hubwire
