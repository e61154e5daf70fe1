/*
 * Builds DDC/CI reply frames and plays the display end of the bus, so that engine code runs
 * without hardware. Each frame written is logged and kept; a later read takes the next scripted
 * step or, when none is left, has the small monitor answer the last frame written. Bus calls and
 * clock waits go into one list owned by the harness, which keeps their relative order. The harness
 * must outlive the engine's use of the display, because the display source and the sleep callback
 * both point back into it.
 */
#include "FakeDisplay.h"

#include "CEngineSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace talvane_test {

Bytes Reply(const Bytes& payload) {
    Bytes frame;
    frame.reserve(payload.size() + 3);
    frame.push_back(0x6E);
    // The top bit is always set and the low seven bits hold the size, so a payload must stay below
    // 128 bytes.
    frame.push_back(static_cast<std::uint8_t>(0x80 | payload.size()));
    for (std::uint8_t b : payload) {
        frame.push_back(b);
    }
    // Replies seed the XOR with 0x50, not with a byte of the frame. A null message therefore comes
    // out as 6E 80 BE.
    std::uint8_t sum = 0x50;
    for (std::uint8_t b : frame) {
        sum ^= b;
    }
    frame.push_back(sum);
    return frame;
}

// Eight payload bytes make an 11-byte frame. Both values go high byte first, so 0x0164 is sent as
// 01 64.
Bytes GetReply(std::uint8_t code, std::uint16_t maximum, std::uint16_t current, std::uint8_t result) {
    return Reply({0x02, result, code, 0x00, static_cast<std::uint8_t>(maximum >> 8),
                  static_cast<std::uint8_t>(maximum), static_cast<std::uint8_t>(current >> 8),
                  static_cast<std::uint8_t>(current)});
}

Bytes CapabilityFragment(std::uint16_t offset, const std::string& data) {
    Bytes payload{0xE3, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)};
    for (char c : data) {
        payload.push_back(static_cast<std::uint8_t>(c));
    }
    return Reply(payload);
}

Bytes NullMessage() {
    return Reply({});
}

Bytes Acknowledge(std::uint8_t status) {
    return {0x6E, 0x82, status, 0x00, 0x00};
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminator.
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), text.empty() ? "%02X" : " %02X", b);
        text += digits;
    }
    return text;
}

std::string CodesOf(const std::vector<SVCP>& records) {
    std::string codes;
    char digits[4];
    for (const SVCP& record : records) {
        std::snprintf(digits, sizeof(digits), "%02X ", record.nOpcode);
        codes += digits;
    }
    return codes;
}

// Takes a whole request frame: the opcode is byte 2 and its arguments start at byte 3. For 51 82
// 01 10 AC it looks up code 0x10.
Bytes MiniMonitor::Answer(const Bytes& request) const {
    if (request.size() < 4) {
        return NullMessage();
    }
    const std::uint8_t opcode = request[2];
    if (usbAdapter && opcode == 0x03) {  // Set VCP Feature and table packets
        return Acknowledge(0);
    }
    if (opcode == 0x01) {
        const auto found = vcp.find(request[3]);
        if (found == vcp.end()) {
            return GetReply(request[3], 0, 0, 1);
        }
        return GetReply(request[3], found->second.first, found->second.second);
    }
    if (opcode == 0xF3) {
        const std::size_t offset = static_cast<std::size_t>(request[3] << 8 | request[4]);
        // An offset at or past the end yields a fragment without text, which marks the end. A
        // 40-character string is served as 32 characters, then 8, then none.
        const std::string data = offset < capabilities.size() ? capabilities.substr(offset, 32) : std::string();
        return CapabilityFragment(static_cast<std::uint16_t>(offset), data);
    }
    return NullMessage();
}

int FakeDisplay::Write(std::uint8_t address, const std::uint8_t* data, std::uint8_t length, int) {
    const Bytes frame(data, data + length);
    m_events.push_back("write " + Hex(frame));
    written.push_back(frame);
    // The callback runs before a result is picked, so it can still script this write's result or
    // the next read.
    if (onWrite) {
        onWrite(frame);
    }
    if (address != 0x37) {
        return 1;
    }
    if (!writeResults.empty()) {
        const int result = writeResults.front();
        writeResults.pop_front();
        return result;
    }
    return 0;
}

int FakeDisplay::Read(std::uint8_t address, std::uint8_t* buffer, std::uint8_t length, int,
                      std::uint8_t* received) {
    m_events.push_back("read " + std::to_string(length));
    ReadStep step;
    if (!reads.empty()) {
        step = reads.front();
        reads.pop_front();
    } else {
        step.bytes = monitor.Answer(written.empty() ? Bytes() : written.back());
    }
    // A failed step copies nothing. A wrong address turns even a good step into error 1, and the
    // step is used up all the same.
    if (address != 0x37 || step.result != 0) {
        *received = 0;
        return step.result != 0 ? step.result : 1;
    }
    // Like a real bus: the reader gets at most what it asked for.
    const std::size_t count = std::min<std::size_t>(step.bytes.size(), length);
    std::copy_n(step.bytes.begin(), count, buffer);
    *received = static_cast<std::uint8_t>(step.received >= 0 ? step.received : static_cast<int>(count));
    return 0;
}

int FakeDisplay::WriteRead(std::uint8_t writeAddress, std::uint8_t readAddress, const std::uint8_t* data,
                           std::uint8_t* buffer, std::uint8_t writeLength, std::uint8_t* readLength, int) {
    const Bytes frame(data, data + writeLength);
    m_events.push_back("writeread " + Hex(frame) + " / " + std::to_string(*readLength));
    written.push_back(frame);
    if (writeAddress != 0x37 || readAddress != 0x37) {
        return 1;
    }
    // The reply is not consumed, and it is copied even when writeReadResult is an error.
    const std::size_t count = std::min<std::size_t>(writeReadReply.size(), *readLength);
    std::copy_n(writeReadReply.begin(), count, buffer);
    *readLength = static_cast<std::uint8_t>(count);
    return writeReadResult;
}

int FakeDisplay::Lock() {
    if (lockResult != 0) {
        m_events.push_back("lock refused");
        return lockResult;
    }
    m_events.push_back("lock");
    maxLockDepth = std::max(maxLockDepth, ++lockDepth);
    return 0;
}

int FakeDisplay::Unlock() {
    m_events.push_back("unlock");
    // Not held at zero, so an unlock too many leaves a negative depth that a test can see.
    --lockDepth;
    return 0;
}

EngineHarness::EngineHarness() {
    clock->onSleep([this](dmr::Clock::Duration d) {
        const long long microseconds = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        events.push_back(microseconds % 1000 == 0 ? "sleep " + std::to_string(microseconds / 1000) + "ms"
                                                  : "sleep " + std::to_string(microseconds) + "us");
    });
    CEngineSystem::SetDisplaySource([this](Corbisel::IDisplay** out) {
        if (queryResult != 0) {
            *out = nullptr;
            return queryResult;
        }
        // This reference belongs to the caller; the count returns to zero only when the engine
        // releases it.
        display.AddRef();
        *out = &display;
        return 0;
    });
}

EngineHarness::~EngineHarness() {
    // The installed source captures this harness and must not outlive it.
    CEngineSystem::SetDisplaySource(nullptr);
}

std::vector<std::string> EngineHarness::Only(const std::string& kind) const {
    std::vector<std::string> selected;
    for (const std::string& event : events) {
        // The trailing space keeps "write" from matching "writeread ...". A bare "lock" event has
        // no space, so it is not selected either.
        if (event.compare(0, kind.size() + 1, kind + " ") == 0) {
            selected.push_back(event.substr(kind.size() + 1));
        }
    }
    return selected;
}

unsigned long EngineHarness::SleptMicroseconds() const {
    const dmr::Clock::Duration slept = clock->slept() - m_sleptBefore;
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::microseconds>(slept).count());
}

}  // namespace talvane_test
