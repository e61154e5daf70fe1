/*
 * Puts two registers in front of a sparse map of 32-bit configuration words. A value written to
 * register 0x02 waits in m_data until a command word in 0x03 with bit 31 set moves it into the
 * map, or replaces it with the word read. A write to the mail-in word with bit 0 set also runs as
 * a mailbox command, using the data words stored before it. No thread runs here: a due
 * authentication is finished by settle() at the next configuration access.
 */
#include "sim/usb/VirtualTitanRidge.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dmrsim {
namespace {

constexpr int kMailPort = 7;
// First of sixteen consecutive words, 0x3F to 0x4E, so the mail-in word at 0x4F follows directly.
constexpr int kMailData = 0x3F;
constexpr int kMailIn = 0x4F;
constexpr int kMailOut = 0x50;
constexpr std::uint32_t kOk = 0x20000000;
constexpr std::uint32_t kAuthFailed = 0x20000001;
constexpr std::uint32_t kRestricted = 0x20000002;

}  // namespace

VirtualTitanRidge::VirtualTitanRidge(std::uint8_t version) : m_nvm(kNvmSize, 0xFF), m_version(version) {}

std::vector<std::uint8_t> VirtualTitanRidge::loaded(std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    length = std::min(length, m_nvm.size());
    return std::vector<std::uint8_t>(m_nvm.begin(), m_nvm.begin() + static_cast<std::ptrdiff_t>(length));
}

// settle() is not called here, so the flag changes only once the host makes a configuration access
// after the delay has passed.
bool VirtualTitanRidge::authenticated() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_authenticated;
}

int VirtualTitanRidge::powerCycles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powerCycles;
}

std::vector<std::uint32_t> VirtualTitanRidge::mailboxCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void VirtualTitanRidge::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = answering;
}

void VirtualTitanRidge::failAuthentication(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_authFails = fail;
}

void VirtualTitanRidge::silenceMailbox(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mailboxSilent = silent;
}

// Authentication finishes in the background: the mail-in bit stays set and
// the answer stays empty until its time has passed.
void VirtualTitanRidge::settle()
{
    if (!m_authPending || dmr::clock().now() < m_authDone)
        return;
    m_authPending = false;
    m_config[{1, kMailPort, kMailIn}] &= ~1u;
    m_authenticated = !m_authFails;
    m_config[{1, kMailPort, kMailOut}] = m_authFails ? kAuthFailed : kOk;
}

// The caller holds m_mutex. The word is stored first, so a command's bit 0 reads back as pending
// until a branch below clears it.
void VirtualTitanRidge::configWrite(const Address& a, std::uint32_t value)
{
    m_config[a] = value;
    if (a != Address{1, kMailPort, kMailIn} || (value & 1u) == 0)
        return;
    // Logged before the power check, so commands that stay pending are listed too.
    m_commands.push_back(value);
    if (m_config[{2, 0, 0x740}] != 0xFFFF || m_mailboxSilent)
        return;  // powered down or wedged: the command stays pending
    // Drops the offset bits from a block write: 0x0F000041 gives op 0x0F000001 and offset 0x40,
    // the second 64-byte page.
    const std::uint32_t op = value & 0xFF00000Fu;
    if (op == 0x0F000001u) {
        const std::uint32_t offset = value & 0x70FFFFC0u;
        if (offset + 64 > m_nvm.size()) {
            m_config[{1, kMailPort, kMailOut}] = kRestricted;
        } else {
            for (int w = 0; w < 16; ++w) {
                const std::uint32_t word = m_config[{1, kMailPort, kMailData + w}];
                // Lowest byte first: the word 0x44332211 is stored as 11 22 33 44.
                for (int b = 0; b < 4; ++b)
                    m_nvm[offset + static_cast<std::uint32_t>(w * 4 + b)] = static_cast<std::uint8_t>(word >> (8 * b));
            }
            m_config[{1, kMailPort, kMailOut}] = kOk;
        }
        m_config[{1, kMailPort, kMailIn}] &= ~1u;
    } else if (value == 0x10000001u) {
        // Bit 0 stays set here, unlike in the other branches. Repeating the command while it is
        // pending restarts the three seconds.
        m_authPending = true;
        m_authDone = dmr::clock().now() + std::chrono::seconds(3);
    } else if (value == 0x40000001u) {
        // Only the count and the pending bit change; the loaded bytes and the mail-out word stay
        // as they were.
        ++m_powerCycles;
        m_config[{1, kMailPort, kMailIn}] &= ~1u;
    } else {
        m_config[{1, kMailPort, kMailOut}] = kRestricted;
        m_config[{1, kMailPort, kMailIn}] &= ~1u;
    }
}

bool VirtualTitanRidge::write(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    if (length == 0)
        return true;
    m_pointer = data[0];
    // Anything but a register, the count 4 and four bytes only moves the pointer, which a later
    // read without a prefix uses.
    if (length < 6 || data[1] != 4)
        return true;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(data[2 + i]) << (8 * i);
    if (m_pointer == 0x02) {
        m_data = value;
    } else if (m_pointer == 0x03) {
        m_command = value;
        if ((value & 0x80000000u) == 0)
            return true;
        // Must come before the access, so that a host polling the mail-in word sees the bit clear
        // in the same access that finds the time passed.
        settle();
        // For example, 0x8028E04F is a write (bit 21) to space 1, port 7, index 0x4F, the mail-in
        // word.
        const Address a{static_cast<int>((value >> 19) & 0x3), static_cast<int>((value >> 13) & 0x3F),
                        static_cast<int>(value & 0x1FFF)};
        if (value & (1u << 21)) {
            configWrite(a, m_data);
        } else if (a == Address{2, 0, 0x731}) {
            m_data = m_version;
        } else {
            // Looked up with find() so that reading an unwritten word gives 0 without adding it to
            // the map.
            const auto it = m_config.find(a);
            m_data = it == m_config.end() ? 0 : it->second;
        }
        m_commandBusy = true;
    }
    return true;
}

bool VirtualTitanRidge::read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                             std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    if (prefixLength > 0)
        m_pointer = prefix[0];
    std::uint32_t value = 0;
    if (m_pointer == 0x02) {
        value = m_data;
    } else if (m_pointer == 0x03) {
        // The access completes while the host reads the command word.
        value = m_commandBusy ? m_command : (m_command & ~0x80000000u);
        m_commandBusy = false;
    }
    const std::uint8_t bytes[5] = {4, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // A read longer than five bytes is padded with zeros, a shorter one is cut off.
    std::memset(out, 0, length);
    std::memcpy(out, bytes, std::min<std::size_t>(length, sizeof bytes));
    return true;
}

}  // namespace dmrsim
