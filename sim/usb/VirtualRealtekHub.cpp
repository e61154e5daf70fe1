/*
 * Models a hub that runs either its ROM loader or its flash code and answers control transfers
 * accordingly. Each transfer is first admitted by the bridge core; resets and flash access are
 * then handled here, and other requests go back to the core with a status built from the current
 * configuration. Programmed ranges are remembered until a reset starts the flash code, when the
 * image's version replaces the reported one.
 */
#include "sim/usb/VirtualRealtekHub.h"

#include <optional>

#include "sim/usb/UsbStatus.h"

namespace dmrsim {
namespace {

UsbIdentity hubIdentity(const VirtualRealtekHub::Config& c)
{
    UsbIdentity id;
    id.vendorId = kRealtekVendorId;
    id.productId = c.productId;
    id.deviceClass = c.deviceClass;
    id.deviceSubClass = 0;
    id.speed = c.speed;
    id.locationId = c.locationId;
    return id;
}

bool isBlockSignature(std::uint8_t a, std::uint8_t b)
{
    return (a == 0x55 && b == 0xAA) || (a == 0xAA && b == 0x55) || (a == 0x3C && b == 0xC3);
}

}  // namespace

VirtualRealtekHub::VirtualRealtekHub(const Config& config)
    : VirtualUsbDevice(hubIdentity(config)), m_config(config), m_flash(config.flashSize), m_romCode(config.romCode)
{
}

std::shared_ptr<VirtualRealtekHub> makeRealtekHub(const VirtualRealtekHub::Config& config)
{
    return std::make_shared<VirtualRealtekHub>(config);
}

const std::vector<std::uint8_t>* VirtualRealtekHub::memory(const std::string& part) const
{
    return part == "flash" ? &m_flash.bytes() : m_core.memory(part);
}

bool VirtualRealtekHub::flashHoldsSignedFirmware() const
{
    const auto& f = m_flash.bytes();
    // Starting at 16 keeps f[b - 16] in range, and b + 1 keeps the two-byte signature inside the
    // flash. A match is, for example, 55 AA at 0x100 with 3C C3 at 0x110.
    for (std::size_t b = 16; b + 1 < f.size(); ++b) {
        if (f[b - 16] == 0x55 && f[b - 15] == 0xAA && isBlockSignature(f[b], f[b + 1]))
            return true;
    }
    return false;
}

int VirtualRealtekHub::reset(bool toRom, bool toFlash)
{
    ++m_resets;
    // A plain reset in the ROM loader stays there. A plain reset from flash code, or a request to
    // start it, checks the flash again, so an erased flash lands in the ROM loader.
    if (toRom)
        m_romCode = true;
    else if (toFlash || !m_romCode)
        m_romCode = !flashHoldsSignedFirmware();
    if (!m_romCode && !m_written.empty()) {
        const std::optional<std::string> named = m_written.takeVersion(m_flash.bytes());
        // An image that names no version, or one that versionCode cannot convert, leaves the
        // reported version as it was.
        if (const std::optional<std::uint16_t> code = named ? imageversion::versionCode(*named) : std::nullopt)
            m_config.firmwareVersion = *code;
    }
    m_core.restart();
    reenumerate(m_config.reenumerationScans);
    return kUsbOk;
}

// The ROM loader alone erases and programs the flash; reading works in both.
int VirtualRealtekHub::flashRequest(const UsbSetup& setup, std::uint8_t* data)
{
    // The setup packet splits the address: value 0x1234 with index 0x0002 means 0x21234.
    const std::uint32_t address = setup.value | (static_cast<std::uint32_t>(setup.index) << 16);
    switch (setup.request) {
    case 0xE8:
        return m_romCode && m_flash.erase(0, m_flash.size()) ? kUsbOk : kUsbErrorPipe;
    case 0xC8:
        if (!m_romCode || !m_flash.program(address, data, setup.length))
            return kUsbErrorPipe;
        // Recorded only after a successful program, because reset takes a non-empty record to mean
        // that a new image may be present.
        m_written.add(address, setup.length);
        return kUsbOk;
    default:
        return m_flash.read(address, data, setup.length) ? kUsbOk : kUsbErrorPipe;
    }
}

int VirtualRealtekHub::controlTransfer(const UsbSetup& setup, std::uint8_t* data)
{
    const int admitted = m_core.admit(setup);
    if (admitted != kUsbOk)
        return admitted;
    if (!attached())
        return kUsbErrorNoDevice;
    // The resets work without vendor mode; the three flash requests are refused until the core is
    // in it.
    switch (setup.request) {
    case 0x00:
        return reset(true, false);
    case 0x01:
        return reset(false, false);
    case 0xE9:
        return reset(false, true);
    case 0xE8:
    case 0xC8:
    case 0xD8:
        return m_core.vendorMode() ? flashRequest(setup, data) : kUsbErrorPipe;
    default:
        break;
    }
    RealtekStatus status;
    status.productId = m_config.productId;
    status.superSpeedLayout = m_config.speed != UsbSpeed::High;
    status.firmwareVersion = m_config.firmwareVersion;
    status.resetMode = m_config.resetMode;
    status.flashCode = !m_romCode;
    return m_core.handle(setup, data, setup.length, status);
}

}  // namespace dmrsim
