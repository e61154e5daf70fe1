// The part-version queries outside an update: keys in row order, the retries
// of the texts that mean "not read yet", the answer without a bridge, and
// the monitor ID byte.
#include <chrono>

#include "Dismora/firmware/FirmwareVersionQueries.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

using std::chrono::seconds;

// The fixture adds nothing of its own; scaler, bridge and clock come from BridgeFixture.
// GoogleTest builds a new fixture object for each test.
class VersionQueries : public BridgeFixture {};

// The first two dictionaries are compared whole, as ordered pairs, so a moved or additional row
// fails just as a wrong value does.
TEST_F(VersionQueries, RowsAnswerTheirKeysInOrder)
{
    scaler->setSubChip(5, {0, 4, 0, 0, 0, 0, 0, 0});
    const FirmwareVersionDictionary pdLed = FirmwareVersionQueries::getNXPSlaveVersionsWithPDLED("M");
    EXPECT_EQ(pdLed, (FirmwareVersionDictionary{{"scalarversion", "3.05"},
                                                {"pdversion", "0.1.2"},
                                                {"nxpversion", "4.05"},
                                                {"novatekledversion", "4"}}));
    // Both queries use the key pdversion but read different values, 0.1.2 above and 1.2.3 here, so
    // the key alone does not tell which PD reading it holds.
    const FirmwareVersionDictionary res = FirmwareVersionQueries::getNXPSlaveVersionsResWithRTKPD("M");
    EXPECT_EQ(res, (FirmwareVersionDictionary{{"scalarversion", "3.05"},
                                              {"scalarResourceversion", "1.02"},
                                              {"pdversion", "1.2.3"},
                                              {"nxpversion", "4.05"}}));
    const FirmwareVersionDictionary tbtRow = FirmwareVersionQueries::getNXPSlaveVersionsWithTBT("M");
    EXPECT_EQ(tbtRow.back(), (std::pair<std::string, std::string>{"tbtversion", "20"}));
    EXPECT_EQ(FirmwareVersionQueries::getNXPSlaveVersionsWithUS("M").front().first, "usbscalerversion");
}

TEST_F(VersionQueries, ScalerAnsweringZeroIsReadSixTimes)
{
    // One hundred spoiled replies are far more than the six reads, so the query must give up by
    // itself rather than reach a good reply.
    scaler->corruptNextReplies(100);
    const FirmwareVersionDictionary d = FirmwareVersionQueries::getNXPSlaveVersionsWithoutPD("M");
    EXPECT_EQ(d.front(), (std::pair<std::string, std::string>{"scalarversion", "0.00"}));
    EXPECT_EQ(scaler->getRequests(0xC9), 6);
}

TEST_F(VersionQueries, SubChipRetries)
{
    // Sub-chips that never answer right: each row keeps its failure text.
    struct Case {
        const char* name;
        // Held as a function so that it runs only after the loop has swapped the device and noted
        // the clock.
        std::function<FirmwareVersionDictionary()> query;
        // Text expected in the last row, the sub-chip's own; the failure text depends on the
        // query.
        std::string value;
    };
    const std::vector<Case> cases = {
        {"led", [] { return FirmwareVersionQueries::getNXPSlaveVersionsWithNOVATEKLED("M"); }, "0"},
        {"mic", [] { return FirmwareVersionQueries::getNXPSlaveVersionsWithPDMIC("M"); }, "0.00"},
        {"dsc", [] { return FirmwareVersionQueries::getNXPSlaveVersionsWithDSCMSTAR("M"); }, "ffffffff"},
        {"vision board", [] { return FirmwareVersionQueries::getNXPSlaveVersionsWithPDVB("M"); }, "0.00"},
    };
    for (const Case& c : cases) {
        // Every sub-chip reply fails its checksum; the scaler's replies pass.
        auto bad = std::make_shared<dmrsim::VirtualDdcScaler>();
        // Takes over address 0x37 from here on. Both lambdas share one device, so a read answers
        // the write that came before it.
        bridge->i2c().attach(0x37, std::make_shared<dmrsim::RelayI2cDevice>(
                                       [bad](const std::uint8_t* d, std::size_t n) { return bad->write(d, n); },
                                       [bad](std::uint8_t* out, std::size_t n) {
                                           // Nine-byte reads are the sub-chip's. Inverting the
                                           // last byte changes it whatever its value, so a correct
                                           // checksum is sure to become wrong.
                                           const bool ok = bad->read(nullptr, 0, out, n);
                                           if (n == 9)
                                               out[8] ^= 0xFF;
                                           return ok;
                                       }));
        // The slept time is a running total over the cases, so only the difference belongs to this
        // query.
        const auto before = clock->slept();
        const FirmwareVersionDictionary d = c.query();
        EXPECT_EQ(d.back().second, c.value) << c.name;
        if (std::string(c.name) == "vision board") {
            EXPECT_GE(clock->slept() - before, seconds(5));
        }
    }
}

TEST_F(VersionQueries, WithoutABridgeEveryQueryIsEmpty)
{
    bridge->unplug();
    EXPECT_TRUE(FirmwareVersionQueries::getNXPSlaveVersions("M").empty());
    EXPECT_TRUE(FirmwareVersionQueries::getNXPSlaveVersionsWithPDUS("M").empty());
    // Zero is also the answer for an ID that stays zero, as the next test shows.
    EXPECT_EQ(FirmwareVersionQueries::getMonitorID("M", 0), 0);
}

TEST_F(VersionQueries, MonitorIdAsksTheRightCode)
{
    // The ID sits in the high byte here, 0x0700 giving 7, but in the low byte for 0xA1, where
    // 0x0009 gives 9. A nonzero second argument selects 0xA1.
    scaler->setVcp(0xEF, 0xFF, 0x0700);
    scaler->setVcp(0xA1, 0xFFFF, 0x0009);
    EXPECT_EQ(FirmwareVersionQueries::getMonitorID("M", 0), 7);
    EXPECT_EQ(scaler->getRequests(0xA1), 0);
    EXPECT_EQ(FirmwareVersionQueries::getMonitorID("M", 0x1234), 9);
    scaler->setVcp(0xEF, 0xFF, 0);
    // The first query already asked for 0xEF, so the six reads are counted from here.
    const int before = scaler->getRequests(0xEF);
    EXPECT_EQ(FirmwareVersionQueries::getMonitorID("M", 0), 0);
    EXPECT_EQ(scaler->getRequests(0xEF) - before, 6);
}

}  // namespace
}  // namespace dmr::fw::test
