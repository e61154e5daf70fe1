/*
 * Acts as an I2C device whose commands are matched byte for byte and whose outcome the host polls
 * afterwards. The session is a chain of flags: vendor access permits flash access, flash access
 * permits writes, and a validated write makes the next reset adopt the version found in the image.
 * Write runs the command and leaves its result in m_status; read reports that result or the
 * prepared status block. Public methods take the mutex, while done relies on its caller holding
 * it.
 */
#include "sim/usb/VirtualRts545x.h"

#include <algorithm>
#include <cstring>

#include "sim/usb/FirmwareImageVersion.h"

namespace dmrsim {

VirtualRts545x::VirtualRts545x(const Config& config) : m_config(config), m_flash(kFlashSize, 0xFF) {}

std::vector<std::uint8_t> VirtualRts545x::flash(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A start beyond the flash gives an empty result, and a range crossing the end is shortened.
    if (address >= m_flash.size())
        return {};
    length = std::min(length, m_flash.size() - address);
    return std::vector<std::uint8_t>(m_flash.begin() + address, m_flash.begin() + address + length);
}

int VirtualRts545x::resets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

bool VirtualRts545x::validated() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validated;
}

std::vector<std::uint8_t> VirtualRts545x::lastMessage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

void VirtualRts545x::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = answering;
}

void VirtualRts545x::stopAcknowledgingFrom(std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackLimit = address;
}

// Polls see 0 while the busy count runs down, then 1 for success or 2 for failure.
void VirtualRts545x::done(bool ok)
{
    m_status = ok ? 1 : 2;
    m_busy = m_config.busyReads;
}

bool VirtualRts545x::write(const std::uint8_t* d, std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    // Too short to be a command: it is acknowledged, but the last message and status stay as they
    // were.
    if (n < 2)
        return true;
    m_last.assign(d, d + n);
    static const std::uint8_t kVendor[] = {0x01, 0x03, 0xDA, 0x0B, 0x01};
    static const std::uint8_t kFlash[] = {0x01, 0x03, 0xDA, 0x0B, 0x03};
    static const std::uint8_t kReset[] = {0x05, 0x03, 0xDA, 0x0B, 0x01};
    static const std::uint8_t kValidate[] = {0x16, 0x01, 0x01};
    static const std::uint8_t kStatus[] = {0x3A, 0x03, 0x00, 0x00, 0x14};
    // The length must match as well as the bytes, so a command with extra trailing bytes is not
    // recognised.
    auto is = [&](const std::uint8_t* m, std::size_t len) { return n == len && std::memcmp(d, m, len) == 0; };

    if (is(kVendor, sizeof kVendor)) {
        m_vendor = true;
        done(true);
    } else if (is(kFlash, sizeof kFlash)) {
        m_flashAccess = m_vendor;
        done(m_vendor);
    } else if (is(kReset, sizeof kReset)) {
        ++m_resets;
        // After a reset the host has to request vendor and flash access again.
        m_vendor = m_flashAccess = false;
        if (m_installPending) {
            m_installPending = false;
            const std::optional<std::string> named = imageversion::find(m_flash.data(), m_flash.size());
            const std::optional<std::vector<std::uint8_t>> v = named ? imageversion::decimalFields(*named, 3)
                                                                     : std::nullopt;
            // The version changes only if the image names one that yields three decimal fields;
            // otherwise the configured one stays.
            if (v)
                std::copy(v->begin(), v->end(), m_config.version.begin());
        }
        done(true);
    } else if (is(kValidate, sizeof kValidate)) {
        // Validation checks that vendor access is on and something was written, not what the flash
        // contains.
        m_validated = m_vendor && m_written;
        m_installPending = m_validated;
        done(m_validated);
    } else if (is(kStatus, sizeof kStatus)) {
        // The block is built now and fetched later by a read with prefix 0x80, so it shows the
        // state at the time of this command.
        m_icStatus.fill(0);
        m_icStatus[0] = 20;
        m_icStatus[1] = m_config.ready ? 1 : 0;
        std::copy(m_config.version.begin(), m_config.version.end(), m_icStatus.begin() + 4);
        m_icStatus[15] = m_config.units8k;
        done(m_vendor);
    } else if ((d[0] == 0x04 || d[0] == 0x06 || d[0] == 0x13 || d[0] == 0x14) && n >= 5) {
        // The opcode selects a 64 KiB bank and two bytes give the offset, low byte first: opcode
        // 0x13 with 34 12 addresses 0x21234.
        const std::uint32_t bank = d[0] == 0x04 ? 0 : d[0] == 0x06 ? 1 : d[0] == 0x13 ? 2 : 3;
        const std::uint32_t address = (bank << 16) | static_cast<std::uint32_t>(d[2] | (d[3] << 8));
        const std::size_t count = d[4];
        // Both lengths must agree with the count: 8 data bytes need d[1] = 11 and a 13-byte
        // message.
        const bool ok = m_flashAccess && d[1] == count + 3 && n == count + 5 && address + count <= kFlashSize &&
                        address < m_ackLimit;
        if (ok) {
            std::memcpy(m_flash.data() + address, d + 5, count);
            m_written = true;
        }
        if (address >= m_ackLimit)
            m_status = 0;  // taken but never acknowledged
        else
            done(ok);
    } else {
        done(false);
    }
    return true;
}

bool VirtualRts545x::read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering)
        return false;
    std::memset(out, 0, length);
    if (prefixLength == 1 && prefix[0] == 0x80) {
        std::memcpy(out, m_icStatus.data(), std::min(length, m_icStatus.size()));
        return true;
    }
    if (length > 0) {
        // Only polls without the 0x80 prefix use up the busy count; the final status then repeats
        // on further reads.
        if (m_busy > 0) {
            --m_busy;
            out[0] = 0;
        } else {
            out[0] = m_status;
        }
    }
    return true;
}

}  // namespace dmrsim
