// The commands that write one VCP value or read single values.
#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/VcpCommandHandlers.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"

#include <chrono>
#include <limits>

namespace agenttest {
namespace {

using std::chrono::milliseconds;

// Fixture with a live manager session on the simulated monitor kMaker. Tests that need another
// monitor description close the session, install the document and call startManager again, in that
// order, then build their handlers.
class VcpCommandHandlersTest : public AgentWorld {
protected:
    void SetUp() override
    {
        AgentWorld::SetUp();
        startManager();
    }
    void TearDown() override
    {
        // The session ends while the simulated world still exists; the base class's TearDown runs
        // only after the manager has been released.
        if (manager)
            manager->uninitializeDDCCI();
        manager.reset();
        AgentWorld::TearDown();
    }
    void startManager()
    {
        manager = std::make_shared<MonitorControlManager>();
        // A fatal assertion in a helper returns from the helper alone, so a test that calls
        // startManager itself carries on after a failure here.
        ASSERT_TRUE(manager->initializeMonitorControlManager(kMaker));
    }
    VcpCommandHandlers handlers(int gsync = 0)
    {
        // The lambda captures the fixture, not the pointer: it yields whatever session `manager`
        // holds when it is called, including one created by a later startManager().
        return VcpCommandHandlers(kMaker, gsync, [this] { return manager; });
    }
    // Get VCP Feature requests of one code the monitor received.
    int reads(std::uint8_t code) const
    {
        // Counts over the responder's whole log, so a test that has already caused reads must
        // compare the counts before and after its step.
        int n = 0;
        for (const dmrsim::FrameRecord& frame : world->responder(kMaker)->log()) {
            const std::vector<std::uint8_t>& r = frame.bytes;
            // The length test comes first because bytes 2 and 3 are indexed next; a shorter frame
            // would be read past its end.
            if (frame.write && frame.address == dmrsim::kDdcAddress && r.size() >= 4 && r[2] == 0x01 && r[3] == code)
                ++n;
        }
        return n;
    }
    // A running total since the clock was made; tests subtract an earlier reading to get the wait
    // of one command.
    milliseconds slept() const { return std::chrono::duration_cast<milliseconds>(clock->slept()); }

    static QVariantMap command(const QVariant& monitor, int code, const QVariant& value)
    {
        return {{"MonitorID", monitor}, {"Command", code}, {"Value", value}};
    }

    std::shared_ptr<MonitorControlManager> manager;
};

// The cases run in order against one monitor and depend on each other: the three refused writes to
// 0x10 expect 600 because the earlier "600" case left it there.
TEST_F(VcpCommandHandlersTest, ControlWriteReadsBackAndRetriesHighValues)
{
    // `reads` counts every request for the code: one for the maximum, one to read back, then the
    // re-reads. So 460 gives 1 + 1 + 1 = 3, and 600, which stays high, gives 1 + 1 + 3 = 5.
    // Refused values also cost 5, since the 600 still held is just as high. The case 65546 is
    // 65536 + 10, so a value cut to 16 bits before the range check would show up as 10.
    struct Case {
        int code;
        QVariant value;
        int readBack;
        int reads;
    };
    // Each write first reads the code for the monitor's maximum.
    const Case cases[] = {
        {0x10, "40", 40, 2},
        {0x10, "40.7", 40, 2},
        // 451 or more starts the re-reads; below 501 ends them.
        {0x10, "460", 460, 3},
        {0x10, "600", 600, 5},
        {0x12, "101", 101, 5},
        {0x12, "100", 100, 2},
        // Outside 0..maximum nothing is written: the reply shows what the monitor holds.
        {0x10, "1001", 600, 5},
        {0x10, "65546", 600, 5},
        {0x10, "-5", 600, 5},
    };
    // Monitors whose scale goes past 100, as some do in their native units.
    nlohmann::json document = twoMonitors();
    // With the raised maximum, 460 and 600 are valid values and reach the re-read path instead of
    // being refused.
    document["displays"][0]["vcp"]["10"]["max"] = 1000;
    document["displays"][0]["vcp"]["12"]["max"] = 1000;
    // The old session is closed before its world is replaced, and the handlers are created after
    // the new one is up.
    manager->uninitializeDDCCI();
    install(document);
    startManager();
    VcpCommandHandlers h = handlers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const int readsBefore = reads(static_cast<std::uint8_t>(c.code));
        const std::optional<QVariantMap> reply = h.updateMonitorControl(command("1", c.code, c.value));
        EXPECT_TRUE(reply);
        if (!reply)
            continue;
        // The request names the monitor with the text "1", while the reply carries the number 1.
        EXPECT_EQ(*reply, (QVariantMap{{"MonitorID", 1}, {"Command", c.code}, {"Value", c.readBack}}));
        // Checked on the simulated monitor as well, so a reply that merely echoes the request
        // would not pass.
        EXPECT_EQ(vcp(kMaker, static_cast<std::uint8_t>(c.code)), c.readBack);
        EXPECT_EQ(reads(static_cast<std::uint8_t>(c.code)) - readsBefore, c.reads);
    }
}

// Any process of the session can post a command: a write is made only as
// its own senders make it, else the reply shows what the monitor holds.
TEST_F(VcpCommandHandlersTest, WritesNoSenderMakesAreRefused)
{
    using W = VcpCommandHandlers::WriteCommand;
    struct Case {
        const char* what;
        W command;
        int code;
        QVariant value;
    };
    // Passed as a double rather than text, so it tests the numeric path: NaN fails every ordered
    // comparison and needs a range check that does not let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"no value", W::Control, 0x10, QVariant()},
        {"empty text", W::Control, 0x10, ""},
        {"letters", W::Control, 0x10, "abc"},
        {"hexadecimal", W::Control, 0x10, "0x20"},
        {"exponent", W::Control, 0x10, "1e1"},
        {"blank before", W::Control, 0x10, " 20"},
        {"digits then text", W::Control, 0x10, "20abc"},
        {"not a number", W::Control, 0x10, nan},
        {"a boolean", W::Control, 0x10, true},
        {"past the maximum", W::Control, 0x10, "5000"},
        {"one past the maximum", W::Control, 0x12, 101},
        {"negative", W::Control, 0x10, "-1"},
        {"past a game setting's maximum", W::GameSetting, 0xF9, "101"},
        {"power off", W::Control, 0xD6, "4"},
        {"input source", W::Control, 0x60, "17"},
        {"factory reset", W::Control, 0x04, "1"},
        {"brightness as a game setting", W::GameSetting, 0x10, "20"},
        {"response time from the command line", W::GameSettingForCommandLine, 0xF7, "1"},
        {"brightness as a preset", W::PresetPictureMode, 0x10, "20"},
    };
    VcpCommandHandlers h = handlers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto code = static_cast<std::uint8_t>(c.code);
        // Both the held value and the number of set requests are taken beforehand: a write of the
        // value already held would leave the first unchanged and show only in the second.
        const int held = vcp(kMaker, code);
        const std::size_t setsBefore = sets(kMaker).size();
        const QVariantMap info = command("1", c.code, c.value);
        std::optional<QVariantMap> reply;
        // The preset call returns nothing, so `reply` stays empty for it and only the two monitor
        // checks apply.
        switch (c.command) {
        case W::Control: reply = h.updateMonitorControl(info); break;
        case W::GameSetting: reply = h.updateGameSetting(info); break;
        case W::GameSettingForCommandLine: reply = h.updateGameSettingForCommandLine(info); break;
        case W::PresetPictureMode: h.applyPresetPictureMode(info); break;
        }
        EXPECT_EQ(sets(kMaker).size(), setsBefore);
        EXPECT_EQ(vcp(kMaker, code), held);
        // The reply says what the monitor answers now (65535 for a code it
        // does not read back).
        if (reply && !reply->isEmpty()) {
            // Compared with a fresh raw read instead of `held`, because a code that cannot be read
            // answers 65535 whatever the simulator stores.
            EXPECT_EQ(reply->value("Value"), h.getOpcodeValue(command("1", c.code, QVariant()))->value("Value"));
        }
    }
}

TEST_F(VcpCommandHandlersTest, DecimalTextAndNumbersAreWritten)
{
    struct Case {
        QVariant value;
        int written;
    };
    // Fractions are cut off, not rounded: "41.9" gives 41 and the double 44.7 gives 44. A trailing
    // point is accepted, and 0 is a valid value, not a missing one.
    const Case cases[] = {{"40", 40}, {"41.9", 41}, {"42.", 42}, {43, 43}, {44.7, 44}, {100, 100}, {"0", 0}};
    VcpCommandHandlers h = handlers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const std::optional<QVariantMap> reply = h.updateMonitorControl(command("1", 0x10, c.value));
        EXPECT_TRUE(reply);
        if (!reply)
            continue;
        EXPECT_EQ(reply->value("Value").toInt(), c.written);
        EXPECT_EQ(vcp(kMaker, 0x10), c.written);
    }
}

// The handlers serve monitor 1. A command for another monitor, or with no monitor at all, must
// return no reply, which differs from a reply with an empty map.
TEST_F(VcpCommandHandlersTest, CommandsForOtherDisplaysAreIgnored)
{
    VcpCommandHandlers h = handlers();
    const std::size_t setsBefore = sets(kMaker).size();
    EXPECT_FALSE(h.updateMonitorControl(command("2", 0x10, "30")));
    EXPECT_FALSE(h.getOpcodeValue(command("2", 0xF2, QVariant())));
    EXPECT_FALSE(h.updateGameSetting(command(QVariant(), 0xF9, "3")));
    EXPECT_FALSE(h.autoPivotMode({{"MonitorID", 2}}));
    // The layout query does not accept the number 1 here, although the text "1" is answered in
    // LayoutModeQueryAnswersWithTheRequestsText.
    EXPECT_FALSE(h.screenSplitMode({{"MonitorID", 1}}, QString()));
    EXPECT_EQ(sets(kMaker).size(), setsBefore);
    // "ApplyAllMonitor" reaches every agent.
    const std::optional<QVariantMap> all = h.updateMonitorControl(command("ApplyAllMonitor", 0x10, "30"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->value("Value").toInt(), 30);
}

TEST_F(VcpCommandHandlersTest, HdrOnGsyncType2SkipsTheWrite)
{
    // Set on the simulated monitor directly, not through a handler, so the later check for an
    // empty list of sets sees handler writes alone.
    ASSERT_EQ(world->setVcp(kMaker, 0xE2, 2), dmrsim::kOk);
    const std::optional<QVariantMap> reply = handlers(2).updateMonitorControl(command("1", 0x10, "80"));
    ASSERT_TRUE(reply);
    // The requested 80 is dropped and the reply carries the 50 the monitor already holds.
    EXPECT_EQ(reply->value("Value").toInt(), 50);
    EXPECT_TRUE(sets(kMaker).empty());
    // Other G-SYNC classes write.
    EXPECT_EQ(handlers(1).updateMonitorControl(command("1", 0x10, "80"))->value("Value").toInt(), 80);
}

TEST_F(VcpCommandHandlersTest, GameSettingWritesAndTheirReplies)
{
    VcpCommandHandlers h = handlers();
    // The black stabilizer is written in steps of 0 to 20 and read back on 0 to 100.
    EXPECT_EQ(*h.updateGameSetting(command("1", 0xF9, "15")),
              (QVariantMap{{"MonitorID", 1}, {"Command", 0xF9}, {"Value", 75}}));
    // The command line reply names the value by setting instead of using "Value": 249 is 0xF9 and
    // 248 is 0xF8. The step 12 comes back as 12 * 5 = 60, just as 15 gives 75 above.
    EXPECT_EQ(*h.updateGameSettingForCommandLine(command("1", 0xF9, "12")),
              (QVariantMap{{"MonitorID", 1}, {"Command", 249}, {"currentBlackStabilizer", 60}}));
    EXPECT_EQ(*h.updateGameSettingForCommandLine(command("1", 0xF8, "0")),
              (QVariantMap{{"MonitorID", 1}, {"Command", 248}, {"currentFreeSync", 0}}));
    // Another code is written, but its reply carries no userInfo.
    EXPECT_EQ(*h.updateGameSettingForCommandLine(command("1", 46, "7")), QVariantMap());
    // 46 is 0x2E; the empty reply alone would not show whether the write took place.
    EXPECT_EQ(vcp(kMaker, 0x2E), 7);
}

TEST_F(VcpCommandHandlersTest, UnreadableFreeSyncIsReadThreeMoreTimesASecondApart)
{
    ASSERT_TRUE(world->responder(kMaker));
    nlohmann::json document = twoMonitors();
    // A write-only code fails each read, the one for the maximum included, which drives the
    // handler through all its retries.
    document["displays"][0]["vcp"]["F8"]["access"] = "wo";
    manager->uninitializeDDCCI();
    install(document);
    startManager();
    const milliseconds before = slept();
    const std::optional<QVariantMap> reply = handlers().updateGameSetting(command("1", 0xF8, "1"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("Value").toInt(), 65535);
    // The read for the maximum, the read-back and three re-reads; without a
    // maximum nothing is written.
    EXPECT_EQ(reads(0xF8), 5);
    // Three re-reads a second apart make at least 3000 ms; the bound is open above because other
    // waits may add to it.
    EXPECT_GE(slept() - before, milliseconds(3000));
}

TEST_F(VcpCommandHandlersTest, RawReadAndMissingSession)
{
    EXPECT_EQ(*handlers().getOpcodeValue(command("1", 0xF2, QVariant())),
              (QVariantMap{{"MonitorID", 1}, {"Command", 0xF2}, {"Value", 1}}));
    // Before the SDK start-up has finished nothing is written and nothing read.
    VcpCommandHandlers early(kMaker, 0, [] { return std::shared_ptr<MonitorControlManager>(); });
    // The frame count is compared after all three calls, so any traffic on the bus, reads
    // included, would fail the test.
    const std::size_t frames = world->responder(kMaker)->log().size();
    EXPECT_EQ(early.updateMonitorControl(command("1", 0x10, "20"))->value("Value").toInt(), 65535);
    EXPECT_EQ(early.getOpcodeValue(command("1", 0xF2, QVariant()))->value("Value").toInt(), 65535);
    EXPECT_EQ(early.autoPivotMode({{"MonitorID", 1}})->value("autoPivotMonitorStatus").toInt(), 65535);
    EXPECT_EQ(world->responder(kMaker)->log().size(), frames);
}

TEST_F(VcpCommandHandlersTest, PresetPictureModeWritesOnlyAChange)
{
    VcpCommandHandlers h = handlers();
    // 11 produces no write while 28 does, so the handler compares the request with the monitor's
    // present value first.
    h.applyPresetPictureMode({{"MonitorID", "1"}, {"Command", 21}, {"Value", 11}});
    EXPECT_TRUE(sets(kMaker).empty());
    h.applyPresetPictureMode({{"MonitorID", "2"}, {"Command", 21}, {"Value", 28}});
    EXPECT_TRUE(sets(kMaker).empty());
    h.applyPresetPictureMode({{"MonitorID", "1"}, {"Command", 21}, {"Value", 28}});
    // The whole list is compared, which proves exactly one write: code 21, that is 0x15, with the
    // value 28.
    EXPECT_EQ(sets(kMaker), (std::vector<std::pair<int, int>>{{0x15, 28}}));
}

TEST_F(VcpCommandHandlersTest, AutoPivotReadsOrientationAndCapability)
{
    std::optional<QVariantMap> reply = handlers().autoPivotMode({{"MonitorID", 1}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (QVariantMap{{"MonitorID", 1}, {"autoPivotMonitorStatus", 0}, {"isAutoPivotMonitor", 16469}}));

    nlohmann::json document = twoMonitors();
    // Without the code the monitor cannot answer for it, so the status ends as 65535 after five
    // reads.
    document["displays"][0]["vcp"].erase("85");
    manager->uninitializeDDCCI();
    install(document);
    startManager();
    const milliseconds before = slept();
    // The monitor is given as text this time and as a number above; this command accepts both.
    reply = handlers().autoPivotMode({{"MonitorID", "1"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("autoPivotMonitorStatus").toInt(), 65535);
    EXPECT_EQ(reads(0x85), 5);
    EXPECT_GE(slept() - before, milliseconds(1100));
}

TEST_F(VcpCommandHandlersTest, LayoutModeQueryAnswersWithTheRequestsText)
{
    VcpCommandHandlers h = handlers();
    // The reply repeats the MonitorID as the text it came as, unlike the commands above that
    // answer with a number.
    EXPECT_EQ(*h.screenSplitMode({{"MonitorID", "1"}}, QString()), (QVariantMap{{"MonitorID", "1"}, {"Value", ""}}));
    EXPECT_EQ(*h.screenSplitMode({{"MonitorID", "1"}}, "Quad"), (QVariantMap{{"MonitorID", "1"}, {"Value", "Quad"}}));
}

}  // namespace
}  // namespace agenttest
