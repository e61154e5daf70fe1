/*
 * Simulates a scaler chip behind I2C: transactions become accesses to byte-wide registers, and
 * writes to a few of those start flash, CRC or program operations. Operations finish at once,
 * while counters make their busy bits linger over later reads. The host must enter ISP mode, hold
 * the processor, set the enabling registers and clear block protection before it can erase or
 * program. Page data is staged first and written when the control register starts programming.
 */
#include "sim/usb/VirtualRealtekScaler.h"

#include "util/protocol/RealtekScalerIsp.h"

#include <algorithm>
#include <optional>

namespace dmrsim {
namespace {

using namespace dmr::rtkisp;

constexpr std::uint8_t kBlockProtectBits = 0x1C;
// The scaler register whose value 0x74 holds the scaler's processor.
constexpr std::uint16_t kProcessorHoldRegister = 0x06A0;
constexpr std::uint8_t kProcessorHold = 0x74;

// CRC-8/SMBUS as the chip computes it, bit by bit.
std::uint8_t chipCrc(const std::uint8_t* data, std::size_t length)
{
    // With a zero start value, the single byte 0x01 gives 0x07: seven shifts bring it to 0x80, and
    // the eighth drops the top bit and applies the polynomial.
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

// An address never written reads as 0, and looking it up adds no entry to the map.
std::uint8_t VirtualRealtekScaler::scalerRegister(std::uint16_t address) const
{
    const auto it = m_space.find(address);
    return it == m_space.end() ? 0 : it->second;
}

bool VirtualRealtekScaler::write(const std::uint8_t* data, std::size_t length)
{
    // An empty write only tests whether the chip acknowledges; the observer is not told.
    if (length == 0)
        return m_answering;
    // The observer runs before the m_answering check, so a callback that silences the chip makes
    // this same transaction fail with no register changed.
    if (m_observer)
        m_observer(true, data[0], length > 1 ? data[1] : 0);
    if (!m_answering)
        return false;
    // The payload replaces the staged page as a whole instead of spreading over consecutive
    // registers.
    if (data[0] == kProgramData) {
        m_programBuffer.assign(data + 1, data + length);
        return true;
    }
    // A register number alone moves the pointer a following read starts at.
    if (length == 1) {
        m_pointer = data[0];
        return true;
    }
    // The register number advances with each byte and wraps at 8 bits: three values sent to 0xFE
    // land in 0xFE, 0xFF and 0x00.
    for (std::size_t i = 1; i < length; ++i)
        writeRegister(static_cast<std::uint8_t>(data[0] + i - 1), data[i]);
    return true;
}

bool VirtualRealtekScaler::read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                                std::size_t length)
{
    if (prefixLength > 1)
        return false;
    // A prefix overrides the stored pointer for this read without changing it, and reading does
    // not advance the pointer.
    const std::uint8_t start = prefixLength == 1 ? prefix[0] : m_pointer;
    if (m_observer)
        m_observer(false, start, 0);
    if (!m_answering)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = readRegister(static_cast<std::uint8_t>(start + i));
    return true;
}

std::uint32_t VirtualRealtekScaler::flashAddress() const
{
    return (static_cast<std::uint32_t>(m_regs[kAddressHigh]) << 16) | (m_regs[kAddressMiddle] << 8) |
           m_regs[kAddressLow];
}

bool VirtualRealtekScaler::entered() const
{
    // ISP mode alone does not let the host at the flash: the scaler's own
    // processor must be stopped (scaler register 0x06A0 = 0x74), the flash's
    // write-enable opcodes given and the chip put in its ISP state.
    return m_isp && scalerRegister(kProcessorHoldRegister) == kProcessorHold
           && m_regs[kWriteEnable] == kFlashWriteEnable && m_regs[kStatusWriteEnable] == kFlashStatusWriteEnable
           && m_regs[kChipControl] == kChipControlIsp && m_regs[kChipReset] == kChipResetIsp;
}

bool VirtualRealtekScaler::writable() const
{
    return entered() && (m_flashStatus & kBlockProtectBits) == 0;
}

void VirtualRealtekScaler::writeRegister(std::uint8_t reg, std::uint8_t value)
{
    switch (reg) {
    case kControl:
        // The enter bit is tested first, so one write can enter ISP mode and start an operation.
        // Writing without the bit does not leave the mode; only a chip restart does.
        if (value & kEnterIsp)
            m_isp = true;
        if ((value & kCrcBusy) && m_isp)
            runCrc();
        if ((value & kProgramBusy) && m_isp)
            runProgram();
        return;
    case kCommand:
        m_regs[reg] = value;
        runFlashCommand(value);
        return;
    case kWindowIndex:
        // Reaching a 16-bit register takes two index/data pairs. For 0x06A0 the host writes
        // kWindowPage and then data 0x06, then index 0xA0 and the value.
        if (value == kWindowPage)
            m_pageNext = true;
        else
            m_windowLow = value;
        return;
    case kWindowData:
        if (m_pageNext)
            m_windowPage = value;
        else
            m_space[static_cast<std::uint16_t>((m_windowPage << 8) | m_windowLow)] = value;
        m_pageNext = false;
        return;
    case kChipReset:
        m_regs[reg] = value;
        if (value == kChipResetRestart) {
            // Leaving ISP mode is enough to lock the flash again, although the other entry
            // registers and the processor hold keep their values.
            m_isp = false;
            ++m_chipResets;
            const std::optional<std::string> version = m_written.takeVersion(m_flash.bytes());
            if (version && m_restartListener)
                m_restartListener(*version);
        }
        return;
    default:
        m_regs[reg] = value;
        return;
    }
}

bool VirtualRealtekScaler::busy(int& counter)
{
    // Polling itself moves time forward: with busyReads at 1, the first read after a start shows
    // busy and the second does not. A stuck chip skips the countdown.
    if (counter <= 0)
        return false;
    if (!m_stuckBusy)
        --counter;
    return true;
}

std::uint8_t VirtualRealtekScaler::readRegister(std::uint8_t reg)
{
    switch (reg) {
    case kControl: {
        std::uint8_t v = m_isp ? kEnterIsp : 0x00;
        if (busy(m_crcBusy))
            v |= kCrcBusy;
        v |= busy(m_programBusy) ? kProgramBusy : kProgramReady;
        return v;
    }
    case kCommand:
        return static_cast<std::uint8_t>((m_regs[kCommand] & ~kCommandBusy) |
                                         (busy(m_commandBusy) ? kCommandBusy : 0x00));
    case kWindowData:
        return scalerRegister(static_cast<std::uint16_t>((m_windowPage << 8) | m_windowLow));
    default:
        return m_regs[reg];
    }
}

void VirtualRealtekScaler::runFlashCommand(std::uint8_t start)
{
    if (!entered() || (start != kStartStatusWrite && start != kStartErase))
        return;
    // Busy is set before the protection check, so an erase of protected flash seems to run and
    // finish while the contents stay unchanged.
    m_commandBusy = m_config.busyReads;
    // A status write needs entered() but not writable(), since it is the way to clear the
    // protection bits that writable() tests. The new status comes from the high address register.
    if (start == kStartStatusWrite) {
        if (m_regs[kCommandOpcode] == kFlashWriteStatus)
            m_flashStatus = m_regs[kAddressHigh];
        return;
    }
    if (!writable())
        return;
    if (m_regs[kCommandOpcode] == kFlashBlockErase)
        m_flash.erase(flashAddress() & ~(kBankSize - 1), kBankSize);
    else if (m_regs[kCommandOpcode] == kFlashSectorErase)
        m_flash.erase(flashAddress() & ~(kSectorSize - 1), kSectorSize);
}

void VirtualRealtekScaler::runCrc()
{
    m_crcBusy = m_config.busyReads;
    const std::uint32_t start = flashAddress();
    const std::uint32_t end =
        (static_cast<std::uint32_t>(m_regs[kCrcEndHigh]) << 16) | (m_regs[kCrcEndMiddle] << 8) | m_regs[kCrcEndLow];
    // The end address is inclusive: 0x100 to 0x1FF covers 256 bytes. A reversed or out-of-range
    // span leaves the previous result in place.
    if (end < start || end >= m_flash.size())
        return;
    m_regs[kCrcResult] = chipCrc(m_flash.bytes().data() + start, end - start + 1);
}

void VirtualRealtekScaler::runProgram()
{
    m_programBusy = m_config.busyReads;
    if (!writable() || m_regs[kProgramOpcode] != kFlashPageProgram)
        return;
    // The length register holds the count minus one, so 0xFF means 256 bytes; the staged data caps
    // it so the buffer is not overread.
    const std::size_t length = std::min<std::size_t>(m_regs[kProgramLength] + 1u, m_programBuffer.size());
    const std::uint32_t address = flashAddress();
    if (m_flash.program(address, m_programBuffer.data(), length))
        m_written.add(address, length);
    m_programBuffer.clear();
}

}  // namespace dmrsim
