#include "sim/usb/VirtualRealtekScaler.h"

#include <algorithm>

namespace dmrsim {
namespace {

constexpr std::uint8_t kBlockProtectBits = 0x1C;

// CRC-8/SMBUS as the chip computes it, bit by bit.
std::uint8_t chipCrc(const std::uint8_t* data, std::size_t length)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

}  // namespace

VirtualRealtekScaler::VirtualRealtekScaler(const Config& config)
    : m_config(config), m_flash(config.flashSize), m_flashStatus(config.flashStatus)
{
}

std::shared_ptr<VirtualRealtekScaler> makeRealtekScaler(const VirtualRealtekScaler::Config& config)
{
    return std::make_shared<VirtualRealtekScaler>(config);
}

std::uint8_t VirtualRealtekScaler::scalerRegister(std::uint16_t address) const
{
    const auto it = m_space.find(address);
    return it == m_space.end() ? 0 : it->second;
}

bool VirtualRealtekScaler::write(const std::uint8_t* data, std::size_t length)
{
    if (length == 0)
        return m_answering;
    if (m_observer)
        m_observer(true, data[0], length > 1 ? data[1] : 0);
    if (!m_answering)
        return false;
    if (data[0] == 0x70) {
        m_programBuffer.assign(data + 1, data + length);
        return true;
    }
    for (std::size_t i = 1; i < length; ++i)
        writeRegister(static_cast<std::uint8_t>(data[0] + i - 1), data[i]);
    return true;
}

bool VirtualRealtekScaler::read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                                std::size_t length)
{
    if (prefixLength != 1)
        return false;
    if (m_observer)
        m_observer(false, prefix[0], 0);
    if (!m_answering)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = readRegister(static_cast<std::uint8_t>(prefix[0] + i));
    return true;
}

std::uint32_t VirtualRealtekScaler::flashAddress() const
{
    return (static_cast<std::uint32_t>(m_regs[0x64]) << 16) | (m_regs[0x65] << 8) | m_regs[0x66];
}

bool VirtualRealtekScaler::writable() const
{
    return m_isp && (m_flashStatus & kBlockProtectBits) == 0;
}

void VirtualRealtekScaler::writeRegister(std::uint8_t reg, std::uint8_t value)
{
    switch (reg) {
    case 0x6F:
        if (value & 0x80)
            m_isp = true;
        if ((value & 0x04) && m_isp)
            runCrc();
        if ((value & 0x20) && m_isp)
            runProgram();
        return;
    case 0x60:
        m_regs[reg] = value;
        runFlashCommand(value);
        return;
    case 0xF4:
        if (value == 0x9F)
            m_pageNext = true;
        else
            m_windowLow = value;
        return;
    case 0xF5:
        if (m_pageNext)
            m_windowPage = value;
        else
            m_space[static_cast<std::uint16_t>((m_windowPage << 8) | m_windowLow)] = value;
        m_pageNext = false;
        return;
    case 0xEE:
        m_regs[reg] = value;
        if (value == 0x02) {
            m_isp = false;
            ++m_chipResets;
        }
        return;
    default:
        m_regs[reg] = value;
        return;
    }
}

bool VirtualRealtekScaler::busy(int& counter)
{
    if (counter <= 0)
        return false;
    if (!m_stuckBusy)
        --counter;
    return true;
}

std::uint8_t VirtualRealtekScaler::readRegister(std::uint8_t reg)
{
    switch (reg) {
    case 0x6F: {
        std::uint8_t v = m_isp ? 0x80 : 0x00;
        if (busy(m_crcBusy))
            v |= 0x04;
        v |= busy(m_programBusy) ? 0x20 : 0x10;
        return v;
    }
    case 0x60:
        return static_cast<std::uint8_t>((m_regs[0x60] & 0xFE) | (busy(m_commandBusy) ? 0x01 : 0x00));
    case 0xF5:
        return scalerRegister(static_cast<std::uint16_t>((m_windowPage << 8) | m_windowLow));
    default:
        return m_regs[reg];
    }
}

void VirtualRealtekScaler::runFlashCommand(std::uint8_t start)
{
    if (!m_isp || (start != 0x69 && start != 0xB9))
        return;
    m_commandBusy = m_config.busyReads;
    if (start == 0x69) {
        if (m_regs[0x61] == 0x01)
            m_flashStatus = m_regs[0x64];
        return;
    }
    if (!writable())
        return;
    if (m_regs[0x61] == 0xD8)
        m_flash.erase(flashAddress() & ~0xFFFFu, 0x10000);
    else if (m_regs[0x61] == 0x20)
        m_flash.erase(flashAddress() & ~0xFFFu, 0x1000);
}

void VirtualRealtekScaler::runCrc()
{
    m_crcBusy = m_config.busyReads;
    const std::uint32_t start = flashAddress();
    const std::uint32_t end = (static_cast<std::uint32_t>(m_regs[0x72]) << 16) | (m_regs[0x73] << 8) | m_regs[0x74];
    if (end < start || end >= m_flash.size())
        return;
    m_regs[0x75] = chipCrc(m_flash.bytes().data() + start, end - start + 1);
}

void VirtualRealtekScaler::runProgram()
{
    m_programBusy = m_config.busyReads;
    if (!writable() || m_regs[0x6D] != 0x02)
        return;
    const std::size_t length = std::min<std::size_t>(m_regs[0x71] + 1u, m_programBuffer.size());
    m_flash.program(flashAddress(), m_programBuffer.data(), length);
    m_programBuffer.clear();
}

}  // namespace dmrsim
