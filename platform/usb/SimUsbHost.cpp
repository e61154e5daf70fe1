/*
 * Serves the USB host interface from a simulated world reached through WorldAccess. Listing turns
 * the world's device records into the interface's structs, and the key copied into them is what an
 * open hands back to the world. The handle an open returns shares ownership of the world, so it
 * can outlive the host. A request on it yields two results, whether the call worked and what the
 * device answered, which statusOf folds into one code.
 */
#include "platform/usb/SimUsbHost.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/usb/UsbStatus.h"
#include "util/Clock.h"

namespace dmr {
namespace {

// The device's status, or, for a request that never reached the device, the
// failure a broken pipe to it would give.
template <typename Request>
int statusOf(Request request)
{
    // Starts at 0, so a call that returns kOk without writing a status counts as success.
    int status = 0;
    return request(&status) == dmrsim::kOk ? status : dmrsim::kUsbErrorIo;
}

class SimUsbHandle : public UsbDeviceHandle {
public:
    SimUsbHandle(std::shared_ptr<dmrsim::WorldAccess> world, dmrsim::UsbHandleRef handle)
        : m_world(std::move(world)), m_handle(handle)
    {
    }

    int control(const UsbSetupPacket& setup, std::uint8_t* data) override
    {
        // The length is little-endian in bytes 6 and 7: 0x10, 0x00 gives 16, and 0x00, 0x01 gives
        // 256.
        const std::size_t length = static_cast<std::size_t>(setup[6] | (setup[7] << 8));
        // Bit 7 of the first byte is the direction: set in 0xC0, which reads from the device,
        // clear in 0x40, which sends to it.
        const bool in = (setup[0] & 0x80) != 0;
        std::vector<std::uint8_t> bytes;
        if (!in && length > 0)
            bytes.assign(data, data + length);
        const int rc = statusOf([&](int* status) { return m_world->usbControl(m_handle, setup, &bytes, status); });
        // Copied just when the reply has exactly the requested length; otherwise data keeps its
        // old contents.
        if (in && length > 0 && bytes.size() == length)
            std::memcpy(data, bytes.data(), length);
        return rc;
    }

private:
    std::shared_ptr<dmrsim::WorldAccess> m_world;
    dmrsim::UsbHandleRef m_handle;
};

class SimHidHandle : public HidDeviceHandle {
public:
    SimHidHandle(std::shared_ptr<dmrsim::WorldAccess> world, dmrsim::UsbHandleRef handle)
        : m_world(std::move(world)), m_handle(handle)
    {
    }

    int setReport(const std::uint8_t* report, std::size_t length) override
    {
        const std::vector<std::uint8_t> bytes(report, report + length);
        return statusOf([&](int* status) { return m_world->hidSetReport(m_handle, bytes, status); });
    }

    int getReport(std::uint8_t* report, std::size_t length) override
    {
        std::vector<std::uint8_t> bytes;
        const int rc = statusOf([&](int* status) { return m_world->hidGetReport(m_handle, length, &bytes, status); });
        // The smaller size bounds the copy: a long reply cannot overrun the buffer, and a short
        // one leaves its tail unchanged.
        if (rc == 0)
            std::memcpy(report, bytes.data(), std::min(length, bytes.size()));
        return rc;
    }

    // Asks the world once. The wait is a sleep after an empty answer, not a second try, so a
    // report that arrives during it is not returned by this call.
    int read(std::uint8_t* report, std::size_t length, int timeoutMs, std::size_t* received) override
    {
        std::vector<std::uint8_t> bytes;
        *received = 0;
        const int rc = statusOf([&](int* status) { return m_world->hidRead(m_handle, length, &bytes, status); });
        if (rc != 0)
            return rc;
        // A device with nothing to say keeps the reader waiting, as a real one does.
        if (bytes.empty() && timeoutMs > 0)
            dmr::clock().sleepMs(timeoutMs);
        *received = std::min(length, bytes.size());
        std::memcpy(report, bytes.data(), *received);
        return 0;
    }

private:
    std::shared_ptr<dmrsim::WorldAccess> m_world;
    dmrsim::UsbHandleRef m_handle;
};

}  // namespace

SimUsbHost::SimUsbHost(std::shared_ptr<dmrsim::WorldAccess> world) : m_world(std::move(world)) {}

std::vector<dmrsim::UsbDeviceRecord> SimUsbHost::enumerate()
{
    std::vector<dmrsim::UsbDeviceRecord> devices;
    // The clear drops whatever a failed call may have left in the list.
    if (!m_world || m_world->usbDevices(&devices) != dmrsim::kOk)
        devices.clear();
    return devices;
}

std::vector<UsbDeviceInfo> SimUsbHost::usbDevices()
{
    std::vector<UsbDeviceInfo> out;
    for (const dmrsim::UsbDeviceRecord& d : enumerate()) {
        UsbDeviceInfo info;
        info.vendorId = d.identity.vendorId;
        info.productId = d.identity.productId;
        info.deviceClass = d.identity.deviceClass;
        info.deviceSubClass = d.identity.deviceSubClass;
        // Relies on the world's speed values following the numbering of UsbDeviceInfo::speed.
        info.speed = static_cast<int>(d.identity.speed);
        info.locationId = d.identity.locationId;
        info.key = d.key;
        out.push_back(info);
    }
    return out;
}

std::vector<HidDeviceInfo> SimUsbHost::hidDevices()
{
    std::vector<HidDeviceInfo> out;
    for (const dmrsim::UsbDeviceRecord& d : enumerate()) {
        if (!d.hid)
            continue;
        HidDeviceInfo info;
        info.vendorId = d.identity.vendorId;
        info.productId = d.identity.productId;
        info.usagePage = d.usagePage;
        info.locationId = d.identity.locationId;
        info.key = d.key;
        out.push_back(info);
    }
    return out;
}

std::unique_ptr<UsbDeviceHandle> SimUsbHost::openUsb(const UsbDeviceInfo& device)
{
    dmrsim::UsbHandleRef handle;
    int status = 0;
    // The call can work and the device still refuse the open, so both results are checked.
    if (!m_world || m_world->usbOpen(device.key, &handle, &status) != dmrsim::kOk || status != dmrsim::kUsbOk)
        return nullptr;
    return std::make_unique<SimUsbHandle>(m_world, handle);
}

int SimUsbHost::openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out)
{
    dmrsim::UsbHandleRef handle;
    int status = 0;
    // A missing world, a failed call and a refused open all give kUsbNotFound and leave *out
    // untouched.
    if (!m_world || m_world->usbOpen(device.key, &handle, &status) != dmrsim::kOk || status != dmrsim::kUsbOk)
        return kUsbNotFound;
    *out = std::make_unique<SimHidHandle>(m_world, handle);
    return 0;
}

}  // namespace dmr
