/*
 * Gives callers locked access to a virtual USB bus through numeric keys. A key is a device's index
 * in the bus's device list: enumerate hands keys out, open turns one into a handle with the
 * device's current session, and transfers rebuild a VirtualUsbHandle from that pair in onHandle.
 * The public methods hold m_mutex while they use the bus.
 */
#include "sim/usb/UsbDeviceTable.h"

#include <algorithm>
#include <utility>

#include "sim/usb/HidUsagePage.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmrsim {

void UsbDeviceTable::plug(std::shared_ptr<VirtualUsbDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bridge re-plugs itself as its update-mode device onto the bus that
    // holds it, from inside a request on it (under this table's lock).
    if (auto nxp = std::dynamic_pointer_cast<VirtualNxpBridge>(device))
        nxp->attachToBus(&m_bus);
    // A drive keeps off the bus until the monitor presents it.
    const bool drive = std::dynamic_pointer_cast<VirtualUsbStorage>(device) != nullptr;
    // A drive is plugged first and detached right after, so that the bus knows it and it can be
    // reached by key while it is off.
    m_bus.plug(device);
    if (drive)
        device->unplug();
}

std::shared_ptr<VirtualUsbDevice> UsbDeviceTable::byKey(std::size_t key) const
{
    // Does not lock: callers must already hold m_mutex, and locking it again here would hang.
    const auto devices = m_bus.devices();
    return key < devices.size() ? devices[key] : nullptr;
}

std::vector<UsbDeviceRecord> UsbDeviceTable::enumerate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto all = m_bus.devices();
    std::vector<UsbDeviceRecord> out;
    for (std::size_t key = 0; key < all.size(); ++key) {
        // Skipped devices still use up their key: with the second of three hidden, the records
        // carry keys 0 and 2. Keys must therefore not be taken as positions in the returned list.
        if (!all[key]->visibleOnScan())
            continue;
        UsbDeviceRecord record;
        record.key = key;
        record.identity = all[key]->identity();
        record.hid = all[key]->isHid();
        // A device that does not implement HidUsagePage leaves the record's usagePage at its
        // default.
        if (const auto* page = dynamic_cast<const HidUsagePage*>(all[key].get()))
            record.usagePage = page->usagePage();
        out.push_back(record);
    }
    return out;
}

int UsbDeviceTable::open(std::size_t key, UsbHandleRef* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto device = byKey(key);
    // Tests attachment only, not visibleOnScan, so a device that enumerate skips can still be
    // opened by its key.
    if (!device || !device->attached())
        return kUsbErrorNoDevice;
    *out = UsbHandleRef{key, device->session()};
    return kUsbOk;
}

template <typename Request>
int UsbDeviceTable::onHandle(const UsbHandleRef& handle, Request request)
{
    // Held until the request returns, so requests run one at a time. Code called from inside a
    // request must not call back into this table, because std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto device = byKey(handle.key);
    if (!device)
        return kUsbErrorNoDevice;
    // Uses the session recorded by open, not the one the device has now.
    VirtualUsbHandle open(std::move(device), handle.session);
    return request(open);
}

int UsbDeviceTable::control(const UsbHandleRef& handle, const UsbSetup& setup, std::vector<std::uint8_t>* data)
{
    // The transfer gets a bare pointer, so the buffer must have its full size beforehand; for a
    // write this pads or cuts the data to setup.length.
    data->resize(setup.length);
    return onHandle(handle, [&](VirtualUsbHandle& open) { return open.controlTransfer(setup, data->data()); });
}

int UsbDeviceTable::setReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report)
{
    return onHandle(handle, [&](VirtualUsbHandle& open) { return open.setOutputReport(report.data(), report.size()); });
}

int UsbDeviceTable::getReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report)
{
    // The report keeps this full length whatever the status; only readReport trims to what
    // arrived.
    report->assign(length, 0);
    return onHandle(handle, [&](VirtualUsbHandle& open) { return open.getInputReport(report->data(), length); });
}

int UsbDeviceTable::readReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report)
{
    report->assign(length, 0);
    std::size_t received = 0;
    const int status =
        onHandle(handle, [&](VirtualUsbHandle& open) { return open.readInputReport(report->data(), length, &received); });
    // A failed read leaves the report empty, and min keeps a larger received count from growing it
    // past the requested length.
    report->resize(status == kUsbOk ? std::min(received, length) : 0);
    return status;
}

bool UsbDeviceTable::setPlugged(std::size_t key, bool plugged)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto device = byKey(key);
    if (!device)
        return false;
    // Plugging goes through the bus, while unplugging is done on the device itself.
    if (plugged)
        m_bus.plug(device);
    else
        device->unplug();
    return true;
}

bool UsbDeviceTable::memory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                            std::vector<std::uint8_t>* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto device = byKey(key);
    // An unknown key and a part the device does not have both end as null here, and so as false.
    const std::vector<std::uint8_t>* bytes = device ? device->memory(part) : nullptr;
    // Comparing length with the remainder avoids overflow in address + length; a zero length at
    // the very end is allowed.
    if (!bytes || address > bytes->size() || length > bytes->size() - address)
        return false;
    // The bytes are copied under the lock, so the caller holds no pointer into memory that a later
    // request may change.
    out->assign(bytes->begin() + static_cast<std::ptrdiff_t>(address),
                bytes->begin() + static_cast<std::ptrdiff_t>(address + length));
    return true;
}

std::vector<UsbVolumeRecord> UsbDeviceTable::volumes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto all = m_bus.devices();
    std::vector<UsbVolumeRecord> out;
    for (std::size_t key = 0; key < all.size(); ++key) {
        const auto* drive = dynamic_cast<const VirtualUsbStorage*>(all[key].get());
        // Other kinds of device and drives that are off the bus are left out; the key still counts
        // them.
        if (!drive || !drive->attached())
            continue;
        UsbVolumeRecord record;
        record.key = key;
        record.vendorId = drive->identity().vendorId;
        record.productId = drive->identity().productId;
        record.mountPoint = drive->mountPoint();
        record.capacity = drive->capacity();
        record.freeBytes = drive->freeBytes();
        out.push_back(std::move(record));
    }
    return out;
}

bool UsbDeviceTable::eject(std::size_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cast turns both an unknown key and a device that is no drive into null.
    auto drive = std::dynamic_pointer_cast<VirtualUsbStorage>(byKey(key));
    if (!drive || !drive->attached())
        return false;
    drive->eject();
    return true;
}

}  // namespace dmrsim
