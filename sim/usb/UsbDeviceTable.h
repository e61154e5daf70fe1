// The USB devices of one world as every process reaches them: listed by a
// key that stays the device's own for the life of the world (its place in
// plug order), opened into a session, and driven through that session, so
// that a handle of a device that has since left the bus or re-enumerated
// fails as a stale handle does on real hardware.
//
// Thread-safe: one request at a time reaches the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/VirtualUsbBus.h"

namespace dmrsim {

struct UsbDeviceRecord {
    std::size_t key = 0;
    UsbIdentity identity;
    bool hid = false;
    std::uint16_t usagePage = 0;  // of a HID interface's report descriptor
};

// A drive of the world on the bus now, as the host finds it mounted.
struct UsbVolumeRecord {
    std::size_t key = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string mountPoint;
    std::uint64_t capacity = 0;
    std::uint64_t freeBytes = 0;
};

// What a process holds after opening a device.
struct UsbHandleRef {
    std::size_t key = 0;
    std::uint64_t session = 0;
};

class UsbDeviceTable {
public:
    // What one request may carry between processes: a HID report, a slice
    // of a memory.
    static constexpr std::size_t kMaxReport = 4096;
    static constexpr std::size_t kMaxMemorySlice = 4 * 1024 * 1024;

    // Devices join the world here (the world file's loader, in-process tests).
    void plug(std::shared_ptr<VirtualUsbDevice> device);

    // One enumeration: the devices on the bus now.
    std::vector<UsbDeviceRecord> enumerate();

    // The results below are UsbStatus codes; a key the world never had
    // answers kUsbErrorNoDevice.
    int open(std::size_t key, UsbHandleRef* out);
    // `data` holds setup.length bytes: sent for an OUT request, the reply of an IN one.
    int control(const UsbHandleRef& handle, const UsbSetup& setup, std::vector<std::uint8_t>* data);
    int setReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report);
    int getReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report);
    // A report of the interrupt-in pipe; empty when the device had none.
    int readReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report);

    // False for an unknown key.
    bool setPlugged(std::size_t key, bool plugged);
    // A slice of one of the device's memories; false when the device keeps
    // no memory by that name or the range does not lie in it.
    bool memory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                std::vector<std::uint8_t>* out) const;

    // The drives on the bus now, in plug order.
    std::vector<UsbVolumeRecord> volumes() const;
    // The host ejects a drive; false when the key is no drive on the bus.
    bool eject(std::size_t key);

private:
    std::shared_ptr<VirtualUsbDevice> byKey(std::size_t key) const;
    // Runs a request on the open handle, one request at a time.
    template <typename Request>
    int onHandle(const UsbHandleRef& handle, Request request);

    mutable std::mutex m_mutex;
    VirtualUsbBus m_bus;
};

}  // namespace dmrsim
