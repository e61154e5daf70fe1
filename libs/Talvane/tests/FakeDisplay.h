// A scripted IDisplay for exact frame and timing tests. Every bus call and
// every engine wait lands in one event list, in order, so a test can compare
// a whole exchange with what the protocol prescribes.
#pragma once

#include <Corbisel/Corbisel.h>
#include <Talvane/SVCP.h>

#include "util/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvane_test {

using Bytes = std::vector<std::uint8_t>;

// Reply frames as a display sends them.
Bytes Reply(const Bytes& payload);
Bytes GetReply(std::uint8_t code, std::uint16_t maximum, std::uint16_t current, std::uint8_t result = 0);
Bytes CapabilityFragment(std::uint16_t offset, const std::string& data);
Bytes NullMessage();
Bytes Acknowledge(std::uint8_t status);  // the USB adapter's 5-byte packet
std::string Hex(const Bytes& bytes);
// The codes of capability records, "10 12 14 ", in list order.
std::string CodesOf(const std::vector<SVCP>& records);

// A small monitor behind the fake: answers the last request written with
// its capability string (in 32-byte fragments) and its VCP table. Codes
// missing from the table are reported unsupported.
struct MiniMonitor {
    std::string capabilities;
    std::map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>> vcp;  // code -> {maximum, current}
    bool usbAdapter = false;  // acknowledge every Set VCP Feature and table packet
    Bytes Answer(const Bytes& request) const;
};

class FakeDisplay final : public Corbisel::IDisplay {
public:
    struct ReadStep {
        int result = 0;
        Bytes bytes;
        int received = -1;  // -1: the size of bytes
    };

    explicit FakeDisplay(std::vector<std::string>& events) : m_events(events) {}

    // Consumed in order; once empty, writes succeed and reads ask the monitor.
    std::deque<int> writeResults;
    std::deque<ReadStep> reads;
    MiniMonitor monitor;
    // Identification through WriteRead.
    int writeReadResult = 0;
    Bytes writeReadReply;
    // Non-zero: Lock fails with it and the bus stays free.
    int lockResult = 0;
    // Called with each frame written, before the write answers.
    std::function<void(const Bytes&)> onWrite;

    std::vector<Bytes> written;
    int references = 0;
    int lockDepth = 0;
    int maxLockDepth = 0;

    void Script(const Bytes& reply) { reads.push_back(ReadStep{0, reply, -1}); }
    void ScriptBusError() { reads.push_back(ReadStep{1, {}, 0}); }

    int Write(std::uint8_t address, const std::uint8_t* data, std::uint8_t length, int flags) override;
    int Read(std::uint8_t address, std::uint8_t* buffer, std::uint8_t length, int flags,
             std::uint8_t* received) override;
    int WriteRead(std::uint8_t writeAddress, std::uint8_t readAddress, const std::uint8_t* data,
                  std::uint8_t* buffer, std::uint8_t writeLength, std::uint8_t* readLength, int flags) override;
    int Lock() override;
    int Unlock() override;
    Corbisel::IDisplayInfo* GetDisplayInfo() override { return nullptr; }
    unsigned AddRef() override { return static_cast<unsigned>(++references); }
    unsigned Release() override { return static_cast<unsigned>(--references); }

private:
    std::vector<std::string>& m_events;
};

// Installs the fake as the active display and a recording manual clock for
// the lifetime of one test; both are restored afterwards.
class EngineHarness {
public:
    EngineHarness();
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    std::vector<std::string> events;
    FakeDisplay display{events};
    int queryResult = 0;  // non-zero: QueryInterface fails
    // Each wait on it also lands in the event list.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();

    // Events of one kind ("write", "sleep", ...), without the kind word.
    std::vector<std::string> Only(const std::string& kind) const;
    // Time slept on the clock since the harness began or was last cleared.
    unsigned long SleptMicroseconds() const;
    void Clear() {
        events.clear();
        display.written.clear();
        m_sleptBefore = clock->slept();
    }

private:
    dmr::ScopedClock m_clockScope{clock};
    dmr::Clock::Duration m_sleptBefore{0};
};

}  // namespace talvane_test
