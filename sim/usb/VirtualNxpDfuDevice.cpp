/*
 * Plays the device side of a firmware update over 64-byte HID messages. setOutputReport passes a
 * message to handle, which changes the staging block, flash window and session flags and queues
 * one answer through reply; readInputReport hands those answers out in order. The host has to
 * select the target, erase, then alternate filling and programming blocks before it ends the
 * session. One mutex guards this state, and handle and reply expect the caller to hold it.
 */
#include "sim/usb/VirtualNxpDfuDevice.h"

#include <algorithm>
#include <cstring>

#include "sim/usb/FirmwareImageVersion.h"

namespace dmrsim {
namespace {

// Reads a little-endian word at any alignment: bytes 00 80 02 00 give 0x28000, the window start.
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

UsbIdentity dfuIdentity(std::uint32_t locationId)
{
    UsbIdentity id;
    id.vendorId = 0x5B2D;
    id.productId = 0x0000;
    id.speed = UsbSpeed::Full;
    id.locationId = locationId;
    return id;
}

constexpr std::uint8_t kOk = 0;
constexpr std::uint8_t kFail = 1;

}  // namespace

// The window starts as 0x00, not the 0xFF an erase leaves, so flash that was never erased looks
// different from erased flash.
VirtualNxpDfuDevice::VirtualNxpDfuDevice(std::uint32_t locationId)
    : VirtualUsbDevice(dfuIdentity(locationId)), m_flash(kWindowSize, 0x00), m_block(kBlockSize, 0xFF)
{
}

std::vector<std::uint8_t> VirtualNxpDfuDevice::window() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
}

std::optional<std::string> VirtualNxpDfuDevice::imageVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_imageVersion;
}

int VirtualNxpDfuDevice::setOutputReport(const std::uint8_t* report, std::size_t length)
{
    if (length < 2)
        return kUsbErrorPipe;
    // Short messages are padded with zeros and long ones cut at 64 bytes, so handle can read its
    // fixed offsets without knowing the length.
    std::uint8_t m[64] = {};
    std::memcpy(m, report, std::min<std::size_t>(length, sizeof m));
    std::lock_guard<std::mutex> lock(m_mutex);
    // A silent device or a wrong first byte still returns kUsbOk; the host notices only because no
    // reply is ever queued.
    if (!m_silent && m[0] == 0xA5)
        handle(m);
    return kUsbOk;
}

int VirtualNxpDfuDevice::readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    *received = 0;
    if (m_replies.empty())
        return kUsbOk;
    const std::vector<std::uint8_t> next = m_replies.front();
    m_replies.pop_front();
    const std::size_t n = std::min(length, next.size());
    std::memcpy(report, next.data(), n);
    *received = n;
    // The device leaves only after the host has fetched the last queued reply, so the answer to
    // Set Update is not lost. The lock is released first because the mutex is not recursive: a
    // callback that calls window() or imageVersion() would otherwise deadlock.
    if (m_replies.empty() && m_leavePending) {
        m_leavePending = false;
        lock.unlock();
        unplug();
        if (m_onLeave)
            m_onLeave();
    }
    return kUsbOk;
}

void VirtualNxpDfuDevice::reply(std::uint8_t status, std::uint8_t code)
{
    std::vector<std::uint8_t> r(64, 0);
    r[0] = 0x5A;
    // m_failCode is an int, so its default of -1 matches no command byte. A forced failure changes
    // the status sent, not the work handle has already done for the command.
    r[1] = m_failCode == code ? kFail : status;
    r[2] = code;
    m_replies.push_back(std::move(r));
}

void VirtualNxpDfuDevice::handle(const std::uint8_t* m)
{
    const std::uint8_t code = m[1];
    const std::uint8_t* p = m + 2;
    switch (code) {
    case 0x14:  // Get Version: the status byte carries the version
        reply(m_version, code);
        break;
    case 0x15:  // Set Target
        m_target = p[1];
        reply(p[0] == 0x04 && m_target == 2 ? kOk : kFail, code);
        break;
    case 0x01:  // Erase
        if (le32(p) == kWindowStart && m_target == 2) {
            std::fill(m_flash.begin(), m_flash.end(), 0xFF);
            m_erased = true;
            reply(kOk, code);
        } else {
            reply(kFail, code);
        }
        break;
    case 0x13: {  // Fill Block
        const std::uint32_t offset = le32(p);
        const std::size_t n = static_cast<std::size_t>(p[4] | (p[5] << 8));
        // The 56-byte limit is what remains of a 64-byte message after 2 header bytes, a 4-byte
        // offset and a 2-byte count. At offset 1008, 16 bytes just fit and 17 are refused.
        const bool fits = n >= 1 && n <= 56 && offset + n <= kBlockSize;
        if (fits)
            std::memcpy(m_block.data() + offset, p + 6, n);
        reply(fits ? kOk : kFail, code);
        break;
    }
    case 0x12: {  // Program Block
        const std::uint32_t address = le32(p);
        const std::size_t n = static_cast<std::size_t>(p[4] | (p[5] << 8));
        // Only whole, block-aligned writes inside the window pass: 0x3FC00 is the last valid
        // address, since 0x17C00 + 0x400 equals the window size.
        const bool fits = m_erased && n == kBlockSize && address >= kWindowStart &&
                          address - kWindowStart + n <= kWindowSize && (address - kWindowStart) % kBlockSize == 0;
        if (fits)
            std::memcpy(m_flash.data() + (address - kWindowStart), m_block.data(), n);
        // The staging block returns to 0xFF even after a refusal, so a retry must fill it again,
        // and bytes left unfilled are programmed as 0xFF.
        std::fill(m_block.begin(), m_block.end(), 0xFF);
        reply(fits ? kOk : kFail, code);
        break;
    }
    case 0x16:  // Check Image
        reply(le32(p) == kWindowStart && m_erased ? kOk : kFail, code);
        break;
    case 0x17:  // Set Update
        m_updateSet = true;
        reply(kOk, code);
        // A forced failure here keeps the device on the bus. Otherwise readInputReport completes
        // the departure, and the version is looked up only if an erase took place.
        if (m_failCode != code) {
            m_leavePending = true;
            if (m_erased)
                m_imageVersion = imageversion::find(m_flash.data(), m_flash.size());
        }
        break;
    default:
        reply(kFail, code);
        break;
    }
}

}  // namespace dmrsim
