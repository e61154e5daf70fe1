/*
 * Models a scaler and the SPI flash behind it, reached through three I2C ports that share one chip
 * object. The two debug ports access a common register map once a text has unlocked them. The ISP
 * port has an unlock of its own, refused until the DSC registers are in their bypass state, and
 * then frames SPI commands: select with the bytes to send, optionally read, deselect to execute.
 * Leaving ISP mode after pages were programmed builds a report from the flash contents, and the
 * port passes it to the listener once the chip's lock is free.
 */
#include "sim/usb/VirtualMStarScaler.h"

#include <algorithm>
#include <cstring>

namespace dmrsim {
namespace {

// Bits of the SPI flash's status register: busy, the write-enable latch, and the block-protect
// bits 2 to 4.
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kWriteEnabled = 0x02;
constexpr std::uint8_t kProtectBits = 0x1C;
// Bit 0 of this register releases the flash's write-protect pin. The constructor stores 0x40, so
// the bit is clear and the protect bits cannot be changed until a debug write sets it.
constexpr std::uint32_t kWriteProtectRegister = 0x0426;
constexpr std::size_t kPage = 256;

// The DSC chip's registers as its bypass leaves them, beside the values they
// hold before (bit 0 of 0x101E29 set: the DSC chip drives the SPI bus).
struct DscRegister {
    std::uint32_t address;
    std::uint8_t before;
    std::uint8_t bypassed;
};
constexpr DscRegister kDscBypass[] = {
    {0x033F, 0x00, 0x11}, {0x04BA, 0x00, 0x0F}, {0x0412, 0x01, 0x00}, {0x04B8, 0x00, 0x20},
    {0x04B9, 0x00, 0x20}, {0x04B4, 0x00, 0x01}, {0x04B5, 0x00, 0xFE}, {0x04B6, 0x01, 0x00},
    {0x04B7, 0x00, 0xE0},
};
constexpr std::uint32_t kDscSpiControl = 0x101E29;

// The length must match as well, so a text followed by further bytes is not recognised.
bool is(const std::uint8_t* data, std::size_t n, const char* text)
{
    return n == std::strlen(text) && std::memcmp(data, text, n) == 0;
}

// The address follows the opcode with its high byte first: 20 01 23 45 gives 0x012345. The command
// must hold at least four bytes, which callers check.
std::uint32_t address24(const std::vector<std::uint8_t>& command)
{
    return (static_cast<std::uint32_t>(command[1]) << 16) | (command[2] << 8) | command[3];
}

}  // namespace

// One I2C address of the chip. It holds no state beyond that address, so the ports see each
// other's effects through the shared chip.
class VirtualMStarScaler::Port final : public I2cDevice {
public:
    Port(std::shared_ptr<VirtualMStarScaler> chip, std::uint8_t address) : m_chip(std::move(chip)), m_address(address) {}

    bool write(const std::uint8_t* data, std::size_t length) override
    {
        if (m_address == kIspAddress) {
            const bool ok = m_chip->ispWrite(data, length);
            // Runs after ispWrite has released the lock. It does nothing unless that write left
            // ISP mode and produced a report.
            m_chip->announceRestart();
            return ok;
        }
        return m_chip->debugWrite(m_address == kDscAddress, data, length);
    }

    // A read after an open write is a repeated start: the chip sees the
    // written bytes first.
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out, std::size_t length) override
    {
        if (m_address != kIspAddress)
            return m_chip->debugRead(m_address == kDscAddress, prefix, prefixLength, out, length);
        // The prefix is handled as a full write, so it counts as a transfer for the busy time and
        // may change the SPI state: a prefix of 0x11 starts reading and the data follows in the
        // same call.
        if (prefixLength > 0 && !m_chip->ispWrite(prefix, prefixLength))
            return false;
        return m_chip->ispRead(out, length);
    }

private:
    std::shared_ptr<VirtualMStarScaler> m_chip;
    std::uint8_t m_address;
};

VirtualMStarScaler::VirtualMStarScaler(const Config& config) : m_config(config), m_flash(config.flashSize)
{
    m_regs[kWriteProtectRegister] = 0x40;
    m_regs[0x0428] = 0x05;
    m_regs[0x100FD7] = 0x00;
    if (config.dscChip) {
        // Bit 0 is set, so the DSC chip starts out owning the SPI bus and ISP mode stays closed
        // until the bypass has been written.
        m_regs[kDscSpiControl] = 0x41;
        for (const DscRegister& r : kDscBypass)
            m_regs[r.address] = r.before;
    }
}

bool VirtualMStarScaler::dscBypassed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return dscBypassedLocked();
}

// Expects the lock to be held, since ispWrite calls it with the mutex taken and locking again
// would deadlock. A chip configured without a DSC part counts as bypassed; otherwise the control
// bit must be clear and each register of the table must hold its bypassed value.
bool VirtualMStarScaler::dscBypassedLocked() const
{
    if (!m_config.dscChip)
        return true;
    const auto value = [this](std::uint32_t a) {
        const auto it = m_regs.find(a);
        return it == m_regs.end() ? 0 : it->second;
    };
    if (value(kDscSpiControl) & 0x01)
        return false;
    return std::all_of(std::begin(kDscBypass), std::end(kDscBypass),
                       [&value](const DscRegister& r) { return value(r.address) == r.bypassed; });
}

// shared_from_this needs a chip already owned by a shared_ptr, as makeMStarScaler returns it, so
// this cannot be done in the constructor.
void VirtualMStarScaler::attach(I2cBus& bus)
{
    bus.attach(kDebugAddress, std::make_shared<Port>(shared_from_this(), kDebugAddress));
    bus.attach(kIspAddress, std::make_shared<Port>(shared_from_this(), kIspAddress));
    bus.attach(kDscAddress, std::make_shared<Port>(shared_from_this(), kDscAddress));
}

// Each debug port has its own unlock flag, index 1 for the DSC address and 0 for the scaler's, but
// both write the same register map. False stands for a transfer the chip does not accept.
bool VirtualMStarScaler::debugWrite(bool dsc, const std::uint8_t* data, std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || n == 0)
        return false;
    bool& debug = m_debug[dsc ? 1 : 0];
    if (is(data, n, "SERDB")) {
        debug = true;
        return true;
    }
    if (!debug)
        return false;
    if (n == 1) {
        // 0x45 leaves serial debug; the other single bytes select I2C
        // channels and bus control, which the model only acknowledges.
        if (data[0] == 0x45)
            debug = false;
        return true;
    }
    // Short form with a 16-bit address: 10 04 26 01 stores 0x01 in register 0x0426 and so releases
    // the write-protect pin.
    if (data[0] == 0x10 && n == 4) {
        m_regs[(static_cast<std::uint32_t>(data[1]) << 8) | data[2]] = data[3];
        return true;
    }
    // Long form with a 32-bit address: 10 00 10 1E 29 00 stores 0 in register 0x101E29, which
    // takes the DSC chip off the SPI bus.
    if (data[0] == 0x10 && n == 6) {
        const std::uint32_t a = (static_cast<std::uint32_t>(data[1]) << 24) | (data[2] << 16) | (data[3] << 8) | data[4];
        m_regs[a] = data[5];
        return true;
    }
    return false;
}

// The prefix is the write form without its value byte, so it is 3 or 5 bytes long. The register's
// value comes in the first byte and the rest is zero; a register never written reads as 0 and
// still succeeds.
bool VirtualMStarScaler::debugRead(bool dsc, const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                                   std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || !m_debug[dsc ? 1 : 0] || n == 0 || !prefix || prefix[0] != 0x10)
        return false;
    std::uint32_t a = 0;
    if (prefixLength == 3)
        a = (static_cast<std::uint32_t>(prefix[1]) << 8) | prefix[2];
    else if (prefixLength == 5)
        a = (static_cast<std::uint32_t>(prefix[1]) << 24) | (prefix[2] << 16) | (prefix[3] << 8) | prefix[4];
    else
        return false;
    const auto it = m_regs.find(a);
    std::memset(out, 0, n);
    out[0] = it == m_regs.end() ? 0 : it->second;
    return true;
}

bool VirtualMStarScaler::ispWrite(const std::uint8_t* data, std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || n == 0)
        return false;
    // A flash stays busy for a few transfers after an erase or a program,
    // whatever they are.
    if (m_busyLeft > 0)
        --m_busyLeft;
    if (is(data, n, "MSTAR")) {
        // With the DSC chip still on the SPI bus the scaler cannot take it.
        if (!dscBypassedLocked())
            return false;
        m_isp = true;
        return true;
    }
    if (!m_isp)
        return false;
    switch (data[0]) {
    // Starts an SPI command and keeps its opcode and operands; nothing runs until 0x12. Another
    // 0x10 before that replaces the pending bytes.
    case 0x10:
        m_selected = true;
        m_clockingIn = false;
        m_command.assign(data + 1, data + n);
        return true;
    // Turns the selected command into a read. The flash address is taken once, here, and each
    // ispRead moves it on: after 03 01 00 00, two reads of 256 bytes return the data from 0x010000
    // and from 0x010100.
    case 0x11:
        if (!m_selected)
            return false;
        m_clockingIn = true;
        m_readCount = 0;
        if (m_command.size() >= 4 && m_command[0] == 0x03)
            m_readAddress = address24(m_command);
        return true;
    case 0x12:
        if (m_selected)
            runSpiCommand();
        m_selected = false;
        m_clockingIn = false;
        return true;
    // The report has to be built before the listener can run, but the lock is held here, so it is
    // only stored; Port::write passes it on. Without a programmed page there is nothing to report.
    case 0x24:
        m_isp = false;
        m_selected = false;
        if (!m_written.empty())
            m_restart = restartReport();
        return n == 1;
    default:
        return false;
    }
}

bool VirtualMStarScaler::ispRead(std::uint8_t* out, std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || !m_isp || !m_selected || !m_clockingIn || m_command.empty())
        return false;
    const std::uint8_t opcode = m_command[0];
    // A status read does not count itself, as the writes around it already do. With a busy time of
    // 4, the writes 10 05 and 11 bring it to 2 and the poll reads busy; 12 makes it 1, and the
    // next 10 05 ends it, so the second poll reads idle.
    if (m_busyLeft > 0 && opcode != 0x05)
        --m_busyLeft;
    if (opcode == 0x05) {
        if (m_statusUnreadable)
            return false;
        const bool busy = m_busyStuck || m_busyLeft > 0;
        std::memset(out, static_cast<int>(m_status | (busy ? kBusy : 0)), n);
        return true;
    }
    // Three ID bytes and then 0xFF. The position carries over from one read to the next and starts
    // again at 0x11.
    if (opcode == 0x9F) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = m_readCount + i < 3 ? m_config.jedec[m_readCount + i] : 0xFF;
        m_readCount += n;
        return true;
    }
    if (opcode == 0x03 && m_command.size() >= 4) {
        // A range the flash cannot deliver reads as 0xFF in full, and the transfer still succeeds.
        if (!m_flash.read(m_readAddress, out, n))
            std::memset(out, 0xFF, n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t a = m_readAddress + static_cast<std::uint32_t>(i);
            // The fault alters the bytes on their way out only. The stored data stays intact, and
            // flash() still shows it unaltered.
            if (a >= m_corruptFrom && a < m_corruptFrom + m_corruptLength)
                out[i] ^= 0x5A;
        }
        m_readAddress += static_cast<std::uint32_t>(n);
        return true;
    }
    return false;
}

// Chip select going high runs what was clocked out; a busy flash ignores all
// but status reads, and a flash without its write-enable latch ignores writes.
void VirtualMStarScaler::runSpiCommand()
{
    if (m_command.empty() || m_busyStuck || m_busyLeft > 0)
        return;
    const std::uint8_t opcode = m_command[0];
    const bool enabled = (m_status & kWriteEnabled) != 0;
    if (opcode == 0x06) {
        m_status |= kWriteEnabled;
        return;
    }
    if (opcode == 0x04) {
        m_status &= static_cast<std::uint8_t>(~kWriteEnabled);
        return;
    }
    if (!enabled || (opcode != 0x01 && opcode != 0x20 && opcode != 0xD8 && opcode != 0x02))
        return;
    // The latch is used up before the checks below, so even a refused command spends it. Each
    // erase, program or status write needs its own 0x06 first.
    m_status &= static_cast<std::uint8_t>(~kWriteEnabled);
    if (opcode == 0x01) {
        // The write-protect pin is held by the chip until its GPIO register
        // releases it.
        const auto wp = m_regs.find(kWriteProtectRegister);
        // With status 0x1C and the pin released, the command 01 00 leaves status 0x00 and opens
        // the flash for writing. With the pin held the command has no effect. Either way the
        // return skips setBusy.
        if (m_command.size() >= 2 && wp != m_regs.end() && (wp->second & 0x01))
            m_status = static_cast<std::uint8_t>((m_status & ~kProtectBits) | (m_command[1] & kProtectBits));
        return;
    }
    // One protect bit is enough to block the whole flash, not just a part of it.
    if (m_command.size() < 4 || (m_status & kProtectBits))
        return;
    const std::uint32_t a = address24(m_command);
    // The address is rounded down to the unit erased. For 0x012345, opcode 0x20 clears 0x012000 to
    // 0x012FFF and opcode 0xD8 clears 0x010000 to 0x01FFFF.
    if (opcode == 0x20) {
        m_flash.erase(a & ~0xFFFu, 0x1000);
    } else if (opcode == 0xD8) {
        m_flash.erase(a & ~0xFFFFu, 0x10000);
    } else {
        ++m_pages;
        m_written.add(static_cast<std::uint32_t>(a & ~static_cast<std::uint32_t>(kPage - 1)), kPage);
        // Pages count from 1 and 0 turns the fault off. With 3, two pages are stored; the third is
        // counted and marked as written, but its data is dropped and the chip stops answering.
        if (m_silentFromPage != 0 && m_pages >= m_silentFromPage) {
            m_silent = true;
            return;
        }
        // Data past the page's end wraps to its start, as on the part.
        const std::uint32_t page = a & ~static_cast<std::uint32_t>(kPage - 1);
        for (std::size_t i = 4; i < m_command.size(); ++i) {
            // Four data bytes sent to 0x0100FE land at 0x0100FE, 0x0100FF, 0x010000 and 0x010001.
            const std::uint32_t at = page + ((a + static_cast<std::uint32_t>(i - 4)) & (kPage - 1));
            m_flash.program(at, &m_command[i], 1);
        }
    }
    setBusy();
}

void VirtualMStarScaler::setRestartListener(RestartListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restartListener = std::move(listener);
}

// The tag records the updaters write carry the version the chips report:
// the LED's {version, 0, 'C', 0, three image bytes, check} and the file
// record {first, second, kind, size (3), 'C', file check (4), check} of the
// DSC chip (kind 'H', first the version) or the microphone (kind 'M', first
// and second major and minor), each check the XOR of the bytes before it.
VirtualMStarScaler::Restart VirtualMStarScaler::restartReport()
{
    constexpr std::uint32_t kLedTag = 0x600000;
    constexpr std::uint32_t kFileRecord = 0x800000;
    constexpr std::uint32_t kAppTag = 0x10000;
    Restart r;
    const auto bytes = [this](std::uint32_t at, std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        if (!m_flash.read(at, out.data(), n))
            out.clear();
        return out;
    };
    // An unreadable range arrives empty and fails. The XOR alone is not enough: erased flash of
    // eight 0xFF bytes passes it, which is why the callers also look for the 0x43 byte.
    const auto checked = [](const std::vector<std::uint8_t>& b) {
        std::uint8_t x = 0;
        for (std::size_t i = 0; i + 1 < b.size(); ++i)
            x ^= b[i];
        return !b.empty() && x == b.back();
    };
    // A tag counts only where pages were programmed through the ISP port; one placed by loadFlash
    // alone is not reported.
    if (m_written.covers(kLedTag)) {
        const std::vector<std::uint8_t> tag = bytes(kLedTag, 8);
        if (checked(tag) && tag[2] == 0x43)
            r.subChips[5] = {0, tag[0], 0, 0, 0, 0, 0, 0};
    }
    if (m_written.covers(kFileRecord)) {
        const std::vector<std::uint8_t> record = bytes(kFileRecord, 12);
        if (checked(record) && record[6] == 0x43 && record[2] == 0x48)
            r.subChips[6] = {0, record[0], 0, 0, 0, 0, 0, 0};
        else if (checked(record) && record[6] == 0x43 && record[2] == 0x4D)
            r.subChips[7] = {0, record[0], record[1], 0, 0, 0, 0, 0};
    }
    if (m_config.codeBanks) {
        const std::vector<std::uint8_t> tag = bytes(kAppTag, 1);
        const Config::CodeBanks& banks = *m_config.codeBanks;
        // Bit 0 of the tag byte picks the second bank, and an unreadable tag falls back to the
        // first. With banks 1 and 0x80 of 26 blocks, an odd tag searches 0x800000 up to 0x9A0000
        // and an even one 0x010000 up to 0x1B0000.
        const std::uint32_t first = banks.firstBlock[!tag.empty() && (tag[0] & 0x01) ? 1 : 0] << 16;
        r.version = m_written.takeVersion(m_flash.bytes(), first, first + (banks.blocks << 16));
    } else {
        r.version = m_written.takeVersion(m_flash.bytes());
    }
    return r;
}

// The swap takes the stored report away, so each one is announced once. The listener runs without
// the lock and may therefore query this chip; a report with neither a version nor sub-chip answers
// is dropped.
void VirtualMStarScaler::announceRestart()
{
    std::optional<Restart> restart;
    RestartListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        restart.swap(m_restart);
        listener = m_restartListener;
    }
    if (restart && listener && (restart->version || !restart->subChips.empty()))
        listener(*restart);
}

// The caller holds the lock. The time is set anew, not added to what was left.
void VirtualMStarScaler::setBusy()
{
    m_busyLeft = m_config.busyTransfers;
}

// Reads the stored bytes directly, whatever the ISP state, the busy time or the read fault. A
// range the flash cannot deliver gives an empty vector.
std::vector<std::uint8_t> VirtualMStarScaler::flash(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint8_t> out(length, 0);
    if (!m_flash.read(address, out.data(), length))
        out.clear();
    return out;
}

// Needs no write enable and ignores the protect bits. The bytes are not marked as written, so
// loading an image does not count as an update when ISP mode ends.
void VirtualMStarScaler::loadFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash.load(address, bytes);
}

std::uint8_t VirtualMStarScaler::reg(std::uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_regs.find(address);
    return it == m_regs.end() ? 0 : it->second;
}

void VirtualMStarScaler::setReg(std::uint32_t address, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_regs[address] = value;
}

bool VirtualMStarScaler::inIspMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isp;
}

// Both registers must hold 0x53; one that was never written counts as not held.
bool VirtualMStarScaler::cpuHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto a = m_regs.find(0xC0C1);
    const auto b = m_regs.find(0x1FC1);
    return a != m_regs.end() && b != m_regs.end() && a->second == 0x53 && b->second == 0x53;
}

// While this is set, status reads show busy and each SPI command is ignored at deselect, the write
// enable included. Clearing it leaves the normal busy count as it stands.
void VirtualMStarScaler::setBusyStuck(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busyStuck = stuck;
}

// Only the status read fails; other SPI commands go on working, so a tool loses just its means of
// polling.
void VirtualMStarScaler::setStatusUnreadable(bool unreadable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusUnreadable = unreadable;
}

void VirtualMStarScaler::setSilentFromPage(std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silentFromPage = n;
}

void VirtualMStarScaler::setCorruptRead(std::uint32_t corruptFrom, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptFrom = corruptFrom;
    m_corruptLength = length;
}

std::size_t VirtualMStarScaler::pagesProgrammed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pages;
}

std::shared_ptr<VirtualMStarScaler> makeMStarScaler(const VirtualMStarScaler::Config& config)
{
    return std::make_shared<VirtualMStarScaler>(config);
}

}  // namespace dmrsim
