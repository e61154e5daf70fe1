/*
 * Keeps a register pointer, a 64-byte data buffer and a four-character command under one mutex. A
 * command does its work as soon as write() accepts it: runCommand() takes its arguments from the
 * data buffer and puts the result in their place. The busy time only delays when the command
 * register reads as clear, and a finished command is noticed only when 0x08 is read, so a host has
 * to poll it before sending the next one. Flash writes remember which region they reached, and
 * GAID takes the reported version from there.
 */
#include "sim/usb/VirtualTps6598x.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sim/usb/FirmwareImageVersion.h"

namespace dmrsim {
namespace {

constexpr std::uint8_t kCommandRegister = 0x08;
constexpr std::uint8_t kDataRegister = 0x09;
constexpr std::uint8_t kVersionRegister = 0x06;
constexpr std::uint8_t kLegacyVersionRegister = 0x2C;
constexpr std::uint8_t kBootFlagsRegister = 0x2D;

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; left as a promoted int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::chrono::milliseconds busyTime(const std::string& cmd)
{
    if (cmd == "SFWi" || cmd == "SFWs")
        return std::chrono::milliseconds(150);
    if (cmd == "GAID")
        return std::chrono::milliseconds(20);
    if (cmd == "FLem")
        return std::chrono::milliseconds(5);
    return std::chrono::milliseconds(1);
}

}  // namespace

constexpr std::uint32_t VirtualTps6598x::kRegionAddress[2];

// The flash starts out as 0xFF, the value FLem also leaves behind.
VirtualTps6598x::VirtualTps6598x(const Config& config) : m_config(config), m_flash(kFlashSize, 0xFF) {}

// XOR comes before the multiplication, which wraps at 32 bits. Empty input returns the starting
// value; the single byte 0x61 gives 0xE40C292C.
std::uint32_t VirtualTps6598x::fnv1a(const std::uint8_t* data, std::size_t n)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

std::vector<std::uint8_t> VirtualTps6598x::flash(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked first because the subtraction below would wrap for an address past the end.
    if (address >= m_flash.size())
        return {};
    length = std::min(length, m_flash.size() - address);
    return std::vector<std::uint8_t>(m_flash.begin() + address, m_flash.begin() + address + length);
}

std::vector<std::string> VirtualTps6598x::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

int VirtualTps6598x::resets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

void VirtualTps6598x::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = answering;
}

void VirtualTps6598x::refuse(const std::string& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused.insert(command);
}

// Looked up when a command starts, so one already running is not affected. A stuck command keeps
// the controller busy, and every later command is then dropped.
void VirtualTps6598x::stick(const std::string& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stuckCommands.insert(command);
}

void VirtualTps6598x::corruptNextReadBacks(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptReads = n;
}

// The caller holds m_mutex. Clearing all 64 bytes keeps old input out of the result. m_dataCount
// is left alone, as it counts what the host last wrote.
void VirtualTps6598x::setData(std::initializer_list<std::uint8_t> bytes)
{
    m_data.fill(0);
    std::copy(bytes.begin(), bytes.end(), m_data.begin());
}

bool VirtualTps6598x::write(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    if (length == 0)
        return true;
    m_pointer = data[0];
    // Naming a register restarts its byte stream, so the next read begins at the count byte.
    m_cursor = 0;
    if (length < 2)
        return true;
    const std::uint8_t count = data[1];
    // The smaller of the announced and the received count: a count of 8 followed by 5 bytes stores
    // 5.
    const std::size_t n = std::min<std::size_t>(count, length - 2);
    if (m_pointer == kDataRegister) {
        m_data.fill(0);
        std::memcpy(m_data.data(), data + 2, std::min<std::size_t>(n, m_data.size()));
        m_dataCount = static_cast<std::uint8_t>(std::min<std::size_t>(n, m_data.size()));
    } else if (m_pointer == kCommandRegister && n == 4) {
        if (m_busy)
            return true;  // a command written while one runs is lost
        const std::string cmd(reinterpret_cast<const char*>(data + 2), 4);
        // The log therefore holds refused and unknown commands, but not those dropped while busy.
        m_log.push_back(cmd);
        std::memcpy(m_command.data(), data + 2, 4);
        // A refused command never turns busy, so "!CMD" can be read at once and the data register
        // keeps its input.
        if (m_refused.count(cmd)) {
            std::memcpy(m_command.data(), "!CMD", 4);
            return true;
        }
        m_busy = true;
        m_stuck = m_stuckCommands.count(cmd) != 0;
        m_busyUntil = dmr::clock().now() + busyTime(cmd);
        // Runs after the busy flag is set, because an unknown command clears that flag again.
        runCommand(cmd);
    }
    return true;
}

// The caller holds m_mutex. `in` points into m_data itself, so a branch must finish reading its
// arguments before it calls setData().
void VirtualTps6598x::runCommand(const std::string& cmd)
{
    const std::uint8_t* in = m_data.data();
    if (cmd == "GAID") {
        ++m_resets;
        m_secureOpen = false;
        setData({0});
        if (m_writtenRegion >= 0) {
            const std::uint32_t start = kRegionAddress[m_writtenRegion];
            // Region 0 is searched up to the start of region 1, 0x40000 bytes; region 1 up to the
            // end of the flash, 0x3E000 bytes.
            const std::uint32_t end = m_writtenRegion == 0 ? kRegionAddress[1] : kFlashSize;
            const std::optional<std::string> named = imageversion::find(m_flash.data() + start, end - start);
            const std::optional<std::vector<std::uint8_t>> v = named ? imageversion::decimalFields(*named, 3)
                                                                     : std::nullopt;
            if (v) {
                // The fields go in from the top byte down: 1.2.3 sets bytes 3, 2 and 1 to 1, 2 and
                // 3, and byte 0 keeps its value.
                m_config.version[3] = (*v)[0];
                m_config.version[2] = (*v)[1];
                m_config.version[1] = (*v)[2];
            }
            // Cleared even when no version was found, so a further reset without a new write
            // leaves the version alone.
            m_writtenRegion = -1;
        }
    } else if (cmd == "SFWi") {
        m_secureOpen = true;
        m_secureImage.clear();
        m_signature.clear();
        // The region number sits from bit 3 up: region 1 gives 0x0B, region 2 gives 0x13.
        setData({0, 0, static_cast<std::uint8_t>(0x03 | (m_config.secureRegion << 3)), 0});
    } else if (cmd == "SFWd") {
        if (m_secureOpen)
            m_secureImage.insert(m_secureImage.end(), in, in + m_dataCount);
        setData({static_cast<std::uint8_t>(m_secureOpen ? 0 : 1)});
    } else if (cmd == "SFWs") {
        // The signature may arrive in several pieces. Each one is answered, and the image is
        // copied to flash once the first four bytes match its hash.
        m_signature.insert(m_signature.end(), in, in + m_dataCount);
        bool matched = false;
        if (m_secureOpen && m_signature.size() >= 4)
            matched = le32(m_signature.data()) == fnv1a(m_secureImage.data(), m_secureImage.size());
        if (matched) {
            m_writtenRegion = m_config.secureRegion == 2 ? 1 : 0;
            const std::uint32_t at = kRegionAddress[m_writtenRegion];
            // The copy is cut at the end of the flash: from 0x42000 at most 0x3E000 bytes fit.
            std::copy(m_secureImage.begin(),
                      m_secureImage.begin() + static_cast<std::ptrdiff_t>(std::min(m_secureImage.size(), kFlashSize - at)),
                      m_flash.begin() + at);
        }
        setData({0, 0, static_cast<std::uint8_t>(0x03 | (m_config.secureRegion << 3) | ((matched ? 1 : 0) << 5)), 0});
    } else if (cmd == "FLrr") {
        // An index above 1 answers 0xFFFFFFFF. Index 1 answers 00 20 04 00, which is 0x42000 in
        // little-endian.
        const std::uint32_t a = in[0] < 2 ? kRegionAddress[in[0]] : 0xFFFFFFFFu;
        setData({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a >> 16),
                 static_cast<std::uint8_t>(a >> 24)});
    } else if (cmd == "FLem") {
        const std::uint32_t a = le32(in);
        const std::size_t bytes = static_cast<std::size_t>(in[4]) * 4096;
        // An erase that would pass the end is refused whole: from 0x42000, 62 sectors end exactly
        // at 0x80000 and pass, 63 do not.
        const bool ok = a < kFlashSize && a + bytes <= kFlashSize;
        if (ok)
            std::fill(m_flash.begin() + a, m_flash.begin() + static_cast<std::ptrdiff_t>(a + bytes), 0xFF);
        setData({result(ok)});
    } else if (cmd == "FLad") {
        m_writeAddress = le32(in);
        setData({result(m_writeAddress < kFlashSize)});
    } else if (cmd == "FLwd") {
        const bool ok = m_writeAddress + m_dataCount <= kFlashSize;
        if (ok) {
            std::copy(in, in + m_dataCount, m_flash.begin() + m_writeAddress);
            // Judged by where the chunk starts, before the address moves on. Writes below region 0
            // leave the region to boot unchanged.
            if (m_writeAddress >= kRegionAddress[0])
                m_writtenRegion = m_writeAddress >= kRegionAddress[1] ? 1 : 0;
            // Lets consecutive FLwd commands go without a new FLad: 64 bytes at 0x42000 are
            // followed by the next at 0x42040.
            m_writeAddress += m_dataCount;
        }
        setData({result(ok)});
    } else if (cmd == "FLvy") {
        const std::uint32_t a = le32(in);
        setData({result(a == kRegionAddress[0] || a == kRegionAddress[1])});
    } else {
        std::memcpy(m_command.data(), "!CMD", 4);
        m_busy = false;
    }
}

std::vector<std::uint8_t> VirtualTps6598x::stream(std::uint8_t reg)
{
    if (reg == kCommandRegister) {
        // The only place where a running command ends; a stuck one never passes this test.
        if (m_busy && !m_stuck && dmr::clock().now() >= m_busyUntil) {
            m_busy = false;
            m_command.fill(0);
        }
        return {4, m_command[0], m_command[1], m_command[2], m_command[3]};
    }
    if (reg == kDataRegister) {
        std::vector<std::uint8_t> s{0x40};
        s.insert(s.end(), m_data.begin(), m_data.end());
        if (m_corruptReads > 0) {
            --m_corruptReads;
            // Flips a bit in the returned copy only, so m_data stays intact. Each read() of this
            // register uses up one count, continued reads included.
            s[1] ^= 0x01;
        }
        return s;
    }
    if (reg == kBootFlagsRegister)
        return {2, m_config.bootFlagsA, m_config.bootFlagsB};
    if (reg == kVersionRegister)
        return {4, m_config.version[0], m_config.version[1], m_config.version[2], m_config.version[3]};
    if (reg == kLegacyVersionRegister)
        return {1, m_config.legacyVersion};
    return {0};
}

bool VirtualTps6598x::read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                           std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    if (prefixLength > 0) {
        m_pointer = prefix[0];
        m_cursor = 0;
    }
    const std::vector<std::uint8_t> s = stream(m_pointer);
    std::memset(out, 0, length);
    // The stream is rebuilt for each read and the cursor picks up inside it: one byte from 0x06
    // gives the count, the next four the version. Past the end, zeros remain.
    for (std::size_t i = 0; i < length && m_cursor + i < s.size(); ++i)
        out[i] = s[m_cursor + i];
    m_cursor += length;
    return true;
}

}  // namespace dmrsim
