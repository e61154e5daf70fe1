/*
 * Carries the bridge core's vendor requests over fixed-size HID reports. An output report is
 * unpacked into a setup packet and, for writes, its data; the core executes it, and any reply
 * waits in m_input until the host asks for an input report. A read therefore takes two calls in
 * order: setOutputReport, then getInputReport.
 */
#include "sim/usb/VirtualRealtekHidBridge.h"

#include <algorithm>
#include <cstring>

#include "sim/usb/UsbStatus.h"

namespace dmrsim {
namespace {

constexpr std::size_t kI2cDataOffset = 64;
constexpr std::size_t kDataOffset = 8;

UsbIdentity hidIdentity(const VirtualRealtekHidBridge::Config& c)
{
    UsbIdentity id;
    id.vendorId = kRealtekVendorId;
    id.productId = c.productId;
    id.speed = UsbSpeed::Full;
    id.locationId = c.locationId;
    return id;
}

}  // namespace

VirtualRealtekHidBridge::VirtualRealtekHidBridge(const Config& config)
    : VirtualUsbDevice(hidIdentity(config)), m_config(config)
{
}

std::shared_ptr<VirtualRealtekHidBridge> makeRealtekHidBridge(const VirtualRealtekHidBridge::Config& config)
{
    return std::make_shared<VirtualRealtekHidBridge>(config);
}

int VirtualRealtekHidBridge::setOutputReport(const std::uint8_t* report, std::size_t length)
{
    if (length != kReportSize)
        return kUsbErrorPipe;
    const UsbSetup setup = UsbSetup::fromBytes(report);
    const int admitted = m_core.admit(setup);
    if (admitted != kUsbOk)
        return admitted;
    if (!attached())
        return kUsbErrorNoDevice;

    RealtekStatus status;
    status.productId = m_config.productId;
    status.firmwareVersion = m_config.firmwareVersion;
    if (setup.dataIn()) {
        // Clearing first keeps bytes of an earlier, longer reply from showing behind a shorter
        // one.
        m_input.fill(0);
        return m_core.handle(setup, m_input.data(), m_input.size(), status);
    }
    // Request 0xC6 leaves 192 - 64 = 128 data bytes; other writes have 192 - 8 = 184.
    const std::size_t offset = setup.request == 0xC6 ? kI2cDataOffset : kDataOffset;
    std::uint8_t data[kReportSize] = {};
    std::memcpy(data, report + offset, kReportSize - offset);
    return m_core.handle(setup, data, kReportSize - offset, status);
}

int VirtualRealtekHidBridge::getInputReport(std::uint8_t* report, std::size_t length)
{
    if (!attached())
        return kUsbErrorNoDevice;
    // The reply is copied, not consumed, so repeated reads return the same bytes until the next
    // request that returns data.
    std::memcpy(report, m_input.data(), std::min(length, m_input.size()));
    return kUsbOk;
}

}  // namespace dmrsim
