#include "sim/DdcResponder.h"

#include "sim/CapabilityValues.h"
#include "util/protocol/DdcCi.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "util/Clock.h"

namespace dmrsim {

namespace {

using namespace dmr::ddcci;

constexpr std::size_t kIdentificationBytes = kIdentificationLength - kFrameOverhead - 1;
constexpr std::size_t kLogLimit = 4096;

// Codes a display acts on when they are written.
constexpr std::uint8_t kRestoreLuminanceContrast = 0x05;
constexpr std::uint8_t kRestoreColor = 0x08;

bool isColorCode(std::uint8_t code)
{
    // Colour preset, video gains and black levels.
    return code == 0x14 || code == 0x16 || code == 0x18 || code == 0x1A || code == 0x6C || code == 0x6E ||
           code == 0x70;
}

}  // namespace

DdcResponder::DdcResponder(MonitorModel model)
    : m_model(std::move(model))
    , m_factory(m_model.vcp)
    , m_listedValues(CapabilityValues::parse(m_model.capabilities))
{
    for (const Fault& fault : m_model.faults)
        addFaultLocked(fault);
    m_model.faults.clear();
}

std::vector<std::uint8_t> DdcResponder::frame(std::vector<std::uint8_t> body)
{
    // Sized once and filled in place: source, length, body, checksum.
    std::vector<std::uint8_t> out(body.size() + kFrameOverhead);
    out[0] = kDisplayAddress;
    out[1] = static_cast<std::uint8_t>(kLengthFlag | body.size());
    std::copy(body.begin(), body.end(), out.begin() + 2);
    out.back() = checksum(out.data(), out.size() - 1, kReplySeed);
    return out;
}

std::vector<std::uint8_t> DdcResponder::ackPacket(bool nak, std::uint8_t opcode)
{
    // The adapter's short answer: source, length, status (0 = ACK), the
    // opcode it answers, checksum.
    std::vector<std::uint8_t> out{kDisplayAddress, kLengthFlag | 2, static_cast<std::uint8_t>(nak ? 1 : 0), opcode};
    out.push_back(checksum(out.data(), out.size(), kReplySeed));
    return out;
}

int DdcResponder::write(std::uint8_t address, const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    spend(m_model.latencyMs);
    int result = kOk;
    if (address != kDdcAddress && address != kEdidAddress && address != kEdidSegmentAddress) {
        result = kErrNoDevice;
    } else if (takeFault(FaultKind::WriteNak, nullptr)) {
        result = kErrNoDevice;
    } else if (address == kEdidSegmentAddress) {
        if (length >= 1)
            m_edidSegment = data[0];
    } else if (address == kEdidAddress) {
        if (length >= 1)
            m_edidOffset = data[0];
    } else {
        handleDdcRequest(data, length);
    }
    record(true, address, data, length, result);
    return result;
}

int DdcResponder::read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    spend(m_model.latencyMs);
    std::size_t got = 0;
    int result = kOk;
    if (length > 0)
        std::memset(buffer, 0, length);
    if (address != kDdcAddress && address != kEdidAddress) {
        result = kErrNoDevice;
    } else if (address == kEdidAddress) {
        readEdid(buffer, length);
        got = length;
    } else {
        Fault delay;
        if (takeFault(FaultKind::Delay, &delay))
            spend(delay.value);
        Fault silence;
        if (takeFault(FaultKind::NoAnswer, &silence)) {
            // Value 0: the read fails; otherwise it succeeds with nothing in it.
            if (silence.value == 0)
                result = kErrNoAnswer;
        } else {
            readDdc(buffer, length, &got);
        }
    }
    if (received)
        *received = got;
    record(false, address, buffer, got, result);
    return result;
}

void DdcResponder::readEdid(std::uint8_t* buffer, std::size_t length)
{
    // The EEPROM answers 0xFF past its end; the offset wraps within a segment.
    const std::size_t base = m_edidSegment * 256;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = base + ((m_edidOffset + i) & 0xFF);
        buffer[i] = at < m_model.edid.size() ? m_model.edid[at] : 0xFF;
    }
    m_edidOffset = (m_edidOffset + length) & 0xFF;
}

void DdcResponder::readDdc(std::uint8_t* buffer, std::size_t length, std::size_t* received)
{
    std::vector<std::uint8_t> reply = m_pending.bytes.empty() ? frame({}) : m_pending.bytes;

    if (takeFault(FaultKind::NullMessage, nullptr)) {
        reply = frame({});
    } else {
        Fault fault;
        if (reply.size() > 3 && takeFault(FaultKind::WrongOpcode, &fault)) {
            reply[2] = static_cast<std::uint8_t>(fault.value);
            reply.back() = checksum(reply.data(), reply.size() - 1, kReplySeed);
        }
        if (takeFault(FaultKind::BadLength, &fault)) {
            reply[1] = static_cast<std::uint8_t>(fault.value);
            // Where the claimed frame still fits, its checksum is made to
            // match so that the reader has to judge the length itself.
            const std::size_t claimed = (reply[1] & kLengthMask) + kFrameOverhead;
            if (claimed <= length) {
                reply.resize(claimed, 0);
                reply.back() = checksum(reply.data(), claimed - 1, kReplySeed);
            }
        }
        if (takeFault(FaultKind::BadChecksum, nullptr))
            reply.back() ^= 0xFF;
    }

    const std::size_t n = std::min(reply.size(), length);
    if (n > 0)
        std::memcpy(buffer, reply.data(), n);
    // The display's own I2C channel clocks out as many bytes as the host
    // asks for; the USB adapter delivers whole packets.
    *received = m_model.usbAdapter ? n : length;
}

void DdcResponder::handleDdcRequest(const std::uint8_t* data, std::size_t length)
{
    // Every request replaces what the display had to say. A frame that is
    // short, misaddressed, of the wrong length or with a bad checksum is
    // ignored, as a display ignores it: no reply is prepared.
    m_pending = {};
    // Table packets of the USB adapter carry a plain XOR checksum, which
    // can never equal the seeded checksum of a Set VCP Feature of 0xE6.
    if (m_model.usbAdapter && length >= 6 && data[0] == kHostAddress && data[2] == kSetVcp &&
        data[3] == kTableCode && checksum(data, length - 1, 0) == data[length - 1]) {
        handleTablePacket(data, length);
        return;
    }
    if (length < kFrameOverhead || data[0] != kHostAddress || (data[1] & kLengthFlag) == 0)
        return;
    const std::size_t n = data[1] & kLengthMask;
    // The maker's firmware also takes a Get VCP Feature whose checksum leaves
    // out the source address, as the display's own I2C service sends it.
    const bool unseededGet = n == 2 && data[2] == kGetVcp && checksum(data + 1, length - 2, kRequestSeed) == data[length - 1];
    if (length != n + kFrameOverhead || (checksum(data, length - 1, kRequestSeed) != data[length - 1] && !unseededGet))
        return;
    if (n == 0)
        return;

    const std::uint8_t opcode = data[2];
    if (m_model.usbAdapter) {
        if (takeFault(FaultKind::AdapterNak, nullptr)) {
            m_pending = {ackPacket(true, opcode), false};
            return;
        }
    }
    switch (opcode) {
    case kGetVcp:
        if (n == 2)
            m_pending = makeGetReply(data[3]);
        break;
    case kSetVcp:
        if (n == 4) {
            applySet(data[3], static_cast<std::uint16_t>(data[4] << 8 | data[5]));
            // Only the USB adapter acknowledges a Set; a display says nothing.
            m_pending = m_model.usbAdapter ? Reply{ackPacket(false, opcode), false} : Reply{};
        }
        break;
    case kSaveSettings:
        if (n == 1) {
            ++m_saveCount;
        }
        break;
    case kCapabilities:
        if (n == 3)
            m_pending = makeCapabilityReply(static_cast<std::uint16_t>(data[3] << 8 | data[4]));
        break;
    case kIdentification:
        if (n == 1)
            m_pending = makeIdentificationReply();
        break;
    default:
        break;
    }
}

void DdcResponder::handleTablePacket(const std::uint8_t* data, std::size_t length)
{
    // 51 len 03 E6 kind data... chk, the checksum a plain XOR. len is 0xFF
    // for a full packet of 124 data bytes, else 0x80 | (3 + data bytes).
    const std::size_t payload = data[1] == kFullPacketLength ? kFullPacketPayload : (data[1] & kLengthMask);
    if (length != payload + kFrameOverhead || payload < 3)
        return;
    const std::uint8_t kind = data[4];
    const std::size_t count = payload - 3;
    if ((kind != kByteTable && kind != kWordTable) || (kind == kWordTable && count % 2 != 0))
        return;
    if (takeFault(FaultKind::AdapterNak, nullptr) || m_tableUpload.size() + count > kMaxTableUpload) {
        m_pending = {ackPacket(true, kSetVcp), false};
        return;
    }
    m_tableUpload.insert(m_tableUpload.end(), data + 5, data + 5 + count);
    m_pending = {ackPacket(false, kSetVcp), false};
}

DdcResponder::Reply DdcResponder::makeGetReply(std::uint8_t code) const
{
    const VcpValue* value = entry(code);
    // A code the display lacks, or cannot read back, is reported unsupported.
    if (!value || value->access == VcpAccess::WriteOnly)
        return {frame({kGetVcpReply, kGetResultUnsupported, code, 0x00, 0x00, 0x00, 0x00, 0x00}), true};
    const std::uint8_t type = value->max == 0 && value->current == 0 ? 0x01 : 0x00;
    return {frame({kGetVcpReply, 0x00, code, type, static_cast<std::uint8_t>(value->max >> 8),
                   static_cast<std::uint8_t>(value->max & 0xFF), static_cast<std::uint8_t>(value->current >> 8),
                   static_cast<std::uint8_t>(value->current & 0xFF)}),
            true};
}

DdcResponder::Reply DdcResponder::makeCapabilityReply(std::uint16_t offset)
{
    const std::string& caps = m_model.capabilities;
    std::size_t start = offset;
    if (start >= caps.size() && !caps.empty() && takeFault(FaultKind::EndlessCapabilities, nullptr))
        start %= caps.size();
    std::vector<std::uint8_t> body{kCapabilitiesReply, static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset & 0xFF)};
    if (start < caps.size()) {
        const std::size_t n = std::min(kCapabilityFragmentData, caps.size() - start);
        body.insert(body.end(), caps.begin() + static_cast<std::ptrdiff_t>(start),
                    caps.begin() + static_cast<std::ptrdiff_t>(start + n));
    }
    return {frame(std::move(body)), false};
}

DdcResponder::Reply DdcResponder::makeIdentificationReply() const
{
    // The display identifies itself with the identity bytes of its EDID
    // (manufacturer, product, serial, date, version, ...).
    std::vector<std::uint8_t> body{kIdentificationReply};
    for (std::size_t i = 0; i < kIdentificationBytes; ++i) {
        const std::size_t at = 8 + i;
        body.push_back(at < m_model.edid.size() ? m_model.edid[at] : 0);
    }
    return {frame(std::move(body)), false};
}

void DdcResponder::applySet(std::uint8_t code, std::uint16_t value)
{
    if (code == kTableCode && m_tableUpload.size() + 2 <= kMaxTableUpload) {
        m_tableUpload.push_back(static_cast<std::uint8_t>(value >> 8));
        m_tableUpload.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    VcpValue* target = entry(code);
    if (!target || target->access == VcpAccess::ReadOnly)
        return;
    if (target->access == VcpAccess::WriteOnly) {
        // The last command stays visible to tests as the "current" value.
        target->current = value;
        if (value == 0)
            return;
        for (auto& [factoryCode, factory] : m_factory) {
            const bool reset = code == kRestoreFactory ||
                               (code == kRestoreLuminanceContrast && (factoryCode == 0x10 || factoryCode == 0x12)) ||
                               (code == kRestoreColor && isColorCode(factoryCode));
            VcpValue* live = entry(factoryCode);
            if (reset && live && live->access == VcpAccess::ReadWrite)
                live->current = factory.current;
        }
        return;
    }
    // A control with a list of values keeps its setting when told a value
    // that its capability string does not name, as the monitor's firmware
    // takes only the values it offers.
    const auto listed = m_listedValues.find(code);
    if (listed != m_listedValues.end()
        && std::find(listed->second.begin(), listed->second.end(), value) == listed->second.end())
        return;
    const std::uint32_t kept = std::uint32_t{value} * target->setScale;
    const std::uint32_t limit = target->max != 0 ? target->max : 0xFFFF;
    target->current = static_cast<std::uint16_t>(std::min(kept, limit));
}

bool DdcResponder::takeFault(FaultKind kind, Fault* taken)
{
    auto it = m_faults.find(kind);
    if (it == m_faults.end() || it->second.empty())
        return false;
    Fault& fault = it->second.front();
    if (taken)
        *taken = fault;
    if (fault.count > 0 && --fault.count == 0) {
        it->second.pop_front();
        --m_faultCount;
    }
    return true;
}

bool DdcResponder::addFaultLocked(const Fault& fault)
{
    if (m_faultCount >= kMaxFaults)
        return false;
    m_faults[fault.kind].push_back(fault);
    ++m_faultCount;
    return true;
}

void DdcResponder::record(bool write, std::uint8_t address, const std::uint8_t* data, std::size_t length, int result)
{
    FrameRecord rec;
    rec.write = write;
    rec.address = address;
    rec.bytes.assign(data, data + length);
    rec.result = result;
    m_log.push_back(std::move(rec));
    if (m_log.size() > kLogLimit)
        m_log.pop_front();
}

void DdcResponder::spend(int ms)
{
    // In slices, so that cancelWaits() ends a long wait within one of them.
    constexpr dmr::Clock::Duration kSlice = std::chrono::milliseconds(20);
    dmr::Clock& clock = dmr::clock();
    const dmr::Clock::TimePoint deadline = clock.now() + std::chrono::milliseconds(std::max(ms, 0));
    for (auto now = clock.now(); now < deadline && !m_waitsCancelled; now = clock.now())
        clock.sleepFor(std::min(deadline - now, kSlice));
}

void DdcResponder::cancelWaits(bool cancelled)
{
    m_waitsCancelled = cancelled;
}

VcpValue* DdcResponder::entry(std::uint8_t code)
{
    for (auto& [c, v] : m_model.vcp)
        if (c == code)
            return &v;
    return nullptr;
}

const VcpValue* DdcResponder::entry(std::uint8_t code) const
{
    for (const auto& [c, v] : m_model.vcp)
        if (c == code)
            return &v;
    return nullptr;
}

bool DdcResponder::vcp(std::uint8_t code, VcpValue* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const VcpValue* value = entry(code);
    if (value && out)
        *out = *value;
    return value != nullptr;
}

void DdcResponder::setVcp(std::uint8_t code, std::uint16_t current)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (VcpValue* value = entry(code))
        value->current = current;
    else
        m_model.vcp.push_back({code, VcpValue{current, 0xFFFF, VcpAccess::ReadWrite}});
}

std::string DdcResponder::capabilities() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.capabilities;
}

bool DdcResponder::addFault(const Fault& fault)
{
    if (fault.count == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return addFaultLocked(fault);
}

void DdcResponder::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_faultCount = 0;
}

std::vector<Fault> DdcResponder::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Fault> out;
    for (const auto& [kind, pending] : m_faults)
        out.insert(out.end(), pending.begin(), pending.end());
    return out;
}

std::vector<FrameRecord> DdcResponder::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void DdcResponder::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

std::vector<std::uint8_t> DdcResponder::tableUpload() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tableUpload;
}

int DdcResponder::saveCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saveCount;
}

}  // namespace dmrsim
