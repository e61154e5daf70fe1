/*
 * Answers DDC/CI requests from a table of VCP values and a table of sub-chip answers. A write
 * checks the frame and, for a query, builds the complete reply at once; a later read copies out
 * whatever reply is pending, so the values are those at the time of the request. One mutex guards
 * the tables and the pending reply, and the listener for Set requests is called only after it is
 * released.
 */
#include "sim/usb/VirtualDdcScaler.h"

#include <algorithm>
#include <cstring>

#include "util/protocol/DdcCi.h"

namespace dmrsim {

using namespace dmr::ddcci;

// Codes absent from the table are answered as unsupported until setVcp or a Set request adds them.
VirtualDdcScaler::VirtualDdcScaler()
{
    m_vcp[0xC9] = {0xFFFF, 0x0305};
    m_vcp[0xCF] = {0xFFFF, 0x0102};
    m_vcp[0xF2] = {0xFF, 0};
}

void VirtualDdcScaler::setVcp(std::uint8_t code, std::uint16_t max, std::uint16_t current)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vcp[code] = {max, current};
}

VirtualDdcScaler::Vcp VirtualDdcScaler::vcp(std::uint8_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_vcp.find(code);
    return it == m_vcp.end() ? Vcp{} : it->second;
}

void VirtualDdcScaler::setSubChip(std::uint8_t chip, const std::array<std::uint8_t, 8>& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subChips[chip] = data;
}

std::vector<std::pair<std::uint8_t, std::uint16_t>> VirtualDdcScaler::setRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sets;
}

int VirtualDdcScaler::getRequests(std::uint8_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_gets.find(code);
    return it == m_gets.end() ? 0 : it->second;
}

void VirtualDdcScaler::setSetListener(SetListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setListener = std::move(listener);
}

// Returns true even for a frame it drops, since the bytes were taken from the bus; a sender can
// notice the loss only by reading.
bool VirtualDdcScaler::write(const std::uint8_t* data, std::size_t length)
{
    SetListener listener;
    std::uint8_t setCode = 0;
    std::uint16_t setValue = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (length < 4)
            return true;
        // The length byte counts what follows the two header bytes, and the checksum comes after
        // that. A Get has length 2, so `frame` is 4, the checksum sits at index 4 and at least
        // five bytes are needed.
        const std::size_t frame = 2 + (data[1] & kLengthMask);
        if (length < frame + 1 || checksum(data, frame, kRequestSeed) != data[frame])
            return true;  // a garbled request is dropped without a reply
        if (data[0] == kHostAddress && data[2] == kGetVcp && frame == 4) {
            ++m_gets[data[3]];
            prepareVcpReply(data[3]);
        } else if (data[0] == kHostAddress && data[2] == kSetVcp && frame == 6) {
            setCode = data[3];
            setValue = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
            m_sets.emplace_back(setCode, setValue);
            // Only the current value changes, without a check against the maximum. A code that was
            // unknown is created here with maximum 0, and a later Get of it succeeds.
            m_vcp[setCode].current = setValue;
            // A Set has no reply of its own; clearing makes the next read return a null message
            // instead of the answer to an earlier Get.
            m_reply.clear();
            listener = m_setListener;
        } else if (data[0] == kSubChipSource && data[2] == kSetVcp && data[3] == 0xC9 && frame == 6) {
            prepareSubChipReply(data[5]);
        }
    }
    // Called from a copy with the lock released, because a listener may call back into this object
    // and the mutex is not recursive.
    if (listener)
        listener(setCode, setValue);
    return true;
}

// The caller holds the lock. An unsupported code still gets a reply of full length, with the
// result byte set and zero values.
void VirtualDdcScaler::prepareVcpReply(std::uint8_t code)
{
    const auto it = m_vcp.find(code);
    const Vcp v = it == m_vcp.end() ? Vcp{} : it->second;
    m_reply = {kDisplayAddress,
               kLengthFlag | 8,
               kGetVcpReply,
               static_cast<std::uint8_t>(it == m_vcp.end() ? kGetResultUnsupported : 0x00),
               code,
               0x00,
               static_cast<std::uint8_t>(v.max >> 8),
               static_cast<std::uint8_t>(v.max & 0xFF),
               static_cast<std::uint8_t>(v.current >> 8),
               static_cast<std::uint8_t>(v.current & 0xFF),
               0};
    // The wrong name goes in before the checksum is computed, so that reply is valid in form. The
    // corruption below comes after it, so there only the checksum is wrong.
    if (m_misname > 0) {
        --m_misname;
        m_reply[4] = static_cast<std::uint8_t>(code + 1);
    }
    m_reply[10] = checksum(m_reply.data(), 10, kReplySeed);
    if (m_corrupt > 0) {
        --m_corrupt;
        m_reply[10] ^= 0x5A;
    }
}

// The caller holds the lock. This reply has no header, just eight data bytes and the checksum at
// index 8; an unknown chip answers with zeros and a valid checksum.
void VirtualDdcScaler::prepareSubChipReply(std::uint8_t chip)
{
    const auto it = m_subChips.find(chip);
    std::array<std::uint8_t, 8> d{};
    if (it != m_subChips.end())
        d = it->second;
    m_reply.assign(d.begin(), d.end());
    m_reply.push_back(checksum(d.data(), d.size(), kSubChipReplySeed));
    if (m_corrupt > 0) {
        --m_corrupt;
        m_reply[8] ^= 0x5A;
    }
}

// Reading does not use the reply up, so a repeated read returns the same bytes. A short read cuts
// the reply off, a longer one is padded with zeros, and the prefix is ignored.
bool VirtualDdcScaler::read(const std::uint8_t*, std::size_t, std::uint8_t* out, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    static constexpr std::uint8_t kNullHead[] = {kDisplayAddress, kNullMessage};
    static constexpr std::uint8_t kNull[] = {kNullHead[0], kNullHead[1], checksum(kNullHead, 2, kReplySeed)};
    const std::uint8_t* src = m_reply.empty() ? kNull : m_reply.data();
    const std::size_t n = m_reply.empty() ? sizeof kNull : m_reply.size();
    std::memset(out, 0, length);
    std::memcpy(out, src, std::min(n, length));
    return true;
}

}  // namespace dmrsim
