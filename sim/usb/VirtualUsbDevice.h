// One device on the virtual USB bus. A device can be unplugged and plugged in
// again, and it re-enumerates after a reset: every handle opened before that
// answers kUsbErrorNoDevice from then on, as a stale handle does on real hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/usb/UsbSetup.h"
#include "sim/usb/UsbStatus.h"

namespace dmrsim {

// USB speeds as the host reports them.
enum class UsbSpeed : int { Low = 0, Full = 1, High = 2, Super = 3 };

struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    UsbSpeed speed = UsbSpeed::High;
    std::uint32_t locationId = 0;
};

class VirtualUsbDevice {
public:
    explicit VirtualUsbDevice(UsbIdentity identity);
    virtual ~VirtualUsbDevice() = default;
    VirtualUsbDevice(const VirtualUsbDevice&) = delete;
    VirtualUsbDevice& operator=(const VirtualUsbDevice&) = delete;

    const UsbIdentity& identity() const { return m_identity; }
    virtual bool isHid() const { return false; }

    // A control request on the default pipe; `data` holds setup.length bytes,
    // filled by the device when setup.dataIn().
    virtual int controlTransfer(const UsbSetup& setup, std::uint8_t* data);
    // HID output and input reports (report ID 0, without the ID byte).
    virtual int setOutputReport(const std::uint8_t* report, std::size_t length);
    virtual int getInputReport(std::uint8_t* report, std::size_t length);
    // A report from the interrupt-in pipe, as a HID read takes it; *received
    // is 0 when the device has nothing to say.
    virtual int readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received);

    // A memory the device keeps (its own flash, a chip's flash behind it),
    // named by part, so that a test can compare it with what it wrote; null
    // when the device keeps none by that name.
    virtual const std::vector<std::uint8_t>* memory(const std::string& part) const;

    bool attached() const { return m_attached; }
    // Changes whenever the device leaves the bus; handles remember it.
    std::uint64_t session() const { return m_session; }
    void unplug();
    void plugIn();

    // Called by the bus once per enumeration: false while the device is
    // still away after a reset.
    bool visibleOnScan();

protected:
    // Drops every handle and stays off the bus for `scans` enumerations.
    void reenumerate(int scans);
    // Told when the device leaves the bus or comes back, after the change.
    virtual void attachmentChanged(bool /*attached*/) {}

private:
    UsbIdentity m_identity;
    bool m_attached = true;
    std::uint64_t m_session = 1;
    int m_hiddenScans = 0;
};

}  // namespace dmrsim
