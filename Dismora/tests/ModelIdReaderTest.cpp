// The second road's model-ID reading: the majority vote over readings, and
// the whole road against a virtual monitor through the display's I2C service.
#include "Dismora/core/M1DDCManager.h"
#include "Dismora/core/ModelIdReader.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/i2c/SimDisplayI2C.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

namespace {

// One scripted conversation with a monitor and the result expected from it. The readings are
// handed out strictly in order, whichever code is asked for, so a row must list them in the order
// the reader asks.
struct VoteCase {
    const char* name;
    std::vector<int> readings;  // VCP 0xEF, then the rest answer 0xA1
    bool accepted;
    int modelId;
    int extendId;  // -1: kept (none reported)
    bool fwSupported;
};

TEST(ModelIdReader, MajorityOfFiveSamples)
{
    // A value wins with four of five valid samples. The alternating row peaks at three of five. In
    // the error-word row, 0x01EF, -1, 0xFFFF, 0x0AF9 and 0xBE6E drop out, leaving five votes for
    // 0x4300. In the last row the extended read is repeated after -1 and takes 0x0005.
    const std::vector<VoteCase> cases = {
        {"five alike with the extended bit", {0xC101, 0xC101, 0xC101, 0xC101, 0xC101, 0x0259}, true, 0xC101, 0x259, true},
        {"four of five", {0x4300, 0x4300, 0x4300, 0x1234, 0x4300}, true, 0x4300, 0, true},
        {"alternating values never reach four", {0x4300, 0x4301, 0x4300, 0x4301, 0x4300}, false, 0, 0, false},
        {"error words and failed reads are no samples",
         {0x01EF, -1, 0xFFFF, 0x4300, 0x0AF9, 0x4300, 0xBE6E, 0x4300, 0x4300, 0x4300}, true, 0x4300, 0, true},
        {"thirty zeros end the reading", std::vector<int>(30, 0), false, 0, 0, false},
        {"ten errors in a row end the reading", std::vector<int>(10, -1), false, 0, 0, false},
        {"a failed extended read is not taken as a value", {0x8101, 0x8101, 0x8101, 0x8101, 0x8101, -1, 0x0005}, true,
         0x8101, 0x005, false},
    };
    for (const VoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh manual clock, so the reader's waits cost no real time and nothing
        // carries over between rows.
        dmr::ScopedClock clock(std::make_shared<dmr::ManualClock>());
        std::size_t next = 0;
        int efReads = 0;
        const auto result = ModelIdReader::read(
            [&](unsigned code) {
                efReads += code == 0xEF ? 1 : 0;
                // Past the end of the list, 0xEF keeps answering 0 and other codes fail, so the
                // source never runs dry and the reader must stop by itself.
                return next < c.readings.size() ? c.readings[next++] : (code == 0xEF ? 0 : -1);
            },
            std::nullopt);
        EXPECT_EQ(result.accepted, c.accepted);
        // A rejected row's modelId is only a filler and is not compared.
        if (c.accepted) {
            EXPECT_EQ(result.modelId, c.modelId);
        }
        // An empty id becomes 0xFFFF, so a row with 0 passes only if the reader really reported
        // zero.
        EXPECT_EQ(result.extendId.value_or(0xFFFF), c.extendId < 0 ? 0xFFFF : c.extendId);
        EXPECT_EQ(result.fwSupported, c.fwSupported);
        EXPECT_LE(efReads, 100);
    }
}

TEST(ModelIdReader, SkippedSampleDoesNotVote)
{
    dmr::ScopedClock clock(std::make_shared<dmr::ManualClock>());
    const std::vector<int> readings{0x259, 0x4300, 0x259, 0x4300, 0x4300, 0x4300, 0x4300};
    std::size_t next = 0;
    // Both 0x259 readings are passed over, leaving five of 0x4300. If they voted, the first five
    // samples would hold 0x4300 only three times, one short of a majority.
    const auto result = ModelIdReader::read([&](unsigned) { return next < readings.size() ? readings[next++] : 0; }, 0x259);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.modelId, 0x4300);
}

class VirtualMonitorRoad : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        dmrtest::MonitorSpec m;
        m.modelId = 0xC101;
        loadWorld({m}, "i2c-service");
        M1DDCManager::sharedManager().setBackends(std::make_shared<dmr::SimDisplayI2C>(access), services.get());
    }
    void TearDown() override
    {
        // The manager holds a plain pointer from services.get(), so it must let go before the base
        // fixture tears down.
        M1DDCManager::sharedManager().setBackends(nullptr, nullptr);
        AppFixture::TearDown();
    }
    // Must stay declared before the clock, whose initializer uses it. Tests read the total time
    // slept from it.
    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock{manual};
};

TEST_F(VirtualMonitorRoad, ReadsModelAndExtendedIdFromTheMonitor)
{
    EXPECT_EQ(M1DDCManager::sharedManager().readCommand(0xEF), -1) << "nothing is bound yet";
    // No initializeEngine call comes first: readDisplay binds display 1 itself.
    const auto result = ModelIdReader::readDisplay(1, std::nullopt);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.modelId, 0xC101);
    EXPECT_EQ(result.extendId.value_or(0), 0x259);
    EXPECT_TRUE(result.fwSupported);
    // A get costs six 10 ms writes and a 100 ms wait.
    EXPECT_GE(manual->slept(), std::chrono::milliseconds(5 * 160));
}

TEST_F(VirtualMonitorRoad, NoisyRepliesAreFailedReadsNotZeros)
{
    // Three replies with a bad checksum: failed reads, and the two good
    // readings left are no majority until more arrive.
    ASSERT_EQ(access->addFault(1, {dmrsim::FaultKind::BadChecksum, 3, 0}), dmrsim::kOk);
    const auto noisy = ModelIdReader::readDisplay(1, std::nullopt);
    EXPECT_TRUE(noisy.accepted);
    EXPECT_EQ(noisy.modelId, 0xC101);

    // The checksum fault is removed first, so that silence alone explains the failures below.
    ASSERT_EQ(access->clearFaults(1), dmrsim::kOk);
    ASSERT_EQ(access->addFault(1, {dmrsim::FaultKind::NoAnswer, -1, 0}), dmrsim::kOk);
    EXPECT_EQ(M1DDCManager::sharedManager().readCommand(0xEF), -1);
    const auto silent = ModelIdReader::readDisplay(1, std::nullopt);
    EXPECT_FALSE(silent.accepted);
    EXPECT_FALSE(silent.fwSupported);
    EXPECT_EQ(silent.extendId.value_or(0xFFFF), 0);
}

TEST_F(VirtualMonitorRoad, AnOrdinalWithoutDisplayKeepsTheBinding)
{
    M1DDCManager::sharedManager().initializeEngine(1);
    // The world has one monitor, so 7 matches nothing. Had this call dropped the binding to
    // display 1, the next read would give -1 instead of 50.
    M1DDCManager::sharedManager().initializeEngine(7);
    EXPECT_EQ(M1DDCManager::sharedManager().readCommand(0x10), 50);
    M1DDCManager::sharedManager().writeCommand(0x10, 42);
    dmrsim::VcpValue v;
    // Reads the virtual monitor directly, not through the manager, which proves the write arrived
    // at display 1.
    ASSERT_EQ(access->vcp(1, 0x10, &v), dmrsim::kOk);
    EXPECT_EQ(v.current, 42);
}

}  // namespace
