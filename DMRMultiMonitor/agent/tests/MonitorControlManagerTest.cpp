// The agent's door to the SDK, on virtual monitors.
#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"

#include <chrono>
#include <functional>

namespace agenttest {
namespace {

using std::chrono::milliseconds;

class MonitorControlManagerTest : public AgentWorld {
protected:
    // Length of the virtual monitor's own log. Comparing it before and after a call shows whether
    // that call reached the bus.
    std::size_t frames(std::uint32_t display) const { return world->responder(display)->log().size(); }
    // Time slept on the test clock, as a running total. Tests take the difference around a call to
    // measure its waits.
    milliseconds slept() const { return std::chrono::duration_cast<milliseconds>(clock->slept()); }
};

TEST_F(MonitorControlManagerTest, StartUpClassifiesTheMonitor)
{
    struct Case {
        const char* what;
        std::uint32_t display;
        bool started;
        std::uint32_t code;
        MonitorControlManager::AppInitializedStatus status;
        bool retried;
    };
    // The two failures differ in code and status: a monitor of another maker is an initialisation
    // failure, an unknown display a communication failure. Both are retried before the manager
    // gives up.
    const Case cases[] = {
        {"the maker's monitor", kMaker, true, MonitorControlManager::kInitStarted,
         MonitorControlManager::kSessionStarted, false},
        {"another maker's monitor", kOther, false, MonitorControlManager::kInitNotMaker,
         MonitorControlManager::kInitialisationFailure, true},
        {"no such display", 99, false, MonitorControlManager::kInitNoDevice,
         MonitorControlManager::kCommunicationFailure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorControlManager manager;
        const milliseconds before = slept();
        EXPECT_EQ(manager.initializeMonitorControlManager(c.display), c.started);
        EXPECT_EQ(manager.initErrorCode(), c.code);
        EXPECT_EQ(manager.appInitializedStatus(), c.status);
        // Six attempts, each failed one followed by 500 ms.
        if (c.retried) {
            // Six attempts at 500 ms make at least 3000 ms. Since the wait also follows the last
            // failed attempt, five pauses (2500 ms) would not pass.
            EXPECT_GE(slept() - before, milliseconds(6 * 500));
        } else {
            EXPECT_LT(slept() - before, milliseconds(500));
        }
        // Each pass closes its session, even a failed one, because the next pass starts a new
        // manager on the same SDK engine.
        manager.uninitializeDDCCI();
    }
}

// DDCCIAppInit is called directly here, so the result is that of a single attempt without the
// retry loop around it.
TEST_F(MonitorControlManagerTest, AnAlreadyOpenSessionCountsAsStarted)
{
    MonitorControlManager manager;
    ASSERT_TRUE(manager.initializeMonitorControlManager(kMaker));
    // A second start-up without closing the first: the SDK answers 29.
    EXPECT_EQ(manager.DDCCIAppInit(kMaker), MonitorControlManager::kInitStarted);
    manager.uninitializeDDCCI();
}

TEST_F(MonitorControlManagerTest, MirrorSetAndSecondRoadNeverTouchTheSdk)
{
    {
        // The other display mirrors the maker's monitor for this block. The refusal must come
        // before the first attempt: no frame is logged and none of the 500 ms pauses is spent.
        // Setting the mirror back to 0 leaves the road as the only obstacle in the second half.
        ASSERT_EQ(world->setMirror(kOther, kMaker), dmrsim::kOk);
        MonitorControlManager manager;
        EXPECT_FALSE(manager.initializeMonitorControlManager(kMaker));
        EXPECT_EQ(frames(kMaker), 0u);
        EXPECT_EQ(slept(), milliseconds(0));
        ASSERT_EQ(world->setMirror(kOther, 0), dmrsim::kOk);
    }
    world->setRoad(dmrsim::Road::I2cService);
    MonitorControlManager manager;
    EXPECT_FALSE(manager.initializeMonitorControlManager(kMaker));
    EXPECT_EQ(manager.appInitializedStatus(), MonitorControlManager::kCommunicationFailure);
    // Starts as true so that the false below proves the call wrote to it.
    bool ok = true;
    EXPECT_EQ(manager.getMonitorOpCodeValue(0x10, &ok), 0xFFFF);
    EXPECT_FALSE(ok);
    // The failure values differ by getter: the raw read gives 0xFFFF while getContrast gives 0. A
    // caller that must tell a failure from a real 0 has to pass the flag.
    EXPECT_EQ(manager.getContrast(), 0);
    EXPECT_NE(manager.setMonitorProperty(0x10, 20), 0u);
    EXPECT_EQ(frames(kMaker), 0u);
    // The brightness still has its starting value, so the refused write of 20 had no effect.
    EXPECT_EQ(vcp(kMaker, 0x10), 50);
}

TEST_F(MonitorControlManagerTest, WritesOnlyValuesTheMonitorCanHold)
{
    MonitorControlManager manager;
    ASSERT_TRUE(manager.initializeMonitorControlManager(kMaker));
    struct Case {
        std::uint8_t code;
        std::int64_t value;
        bool written;
    };
    // The refused values are those that would change if cut to 16 bits: 65546 would become 10,
    // 65536 would become 0 and -1 would become 65535. The first would look like an ordinary
    // brightness. The limits 0 and 65535 are themselves accepted.
    const Case cases[] = {{0x10, 65546, false}, {0x10, -1, false}, {0x10, 65536, false},
                          {0x10, 40, true},     {0x45, 65535, true}, {0x45, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::size_t setsBefore = sets(kMaker).size();
        const std::uint16_t before = vcp(kMaker, c.code);
        const std::uint32_t result = manager.setMonitorProperty(c.code, c.value);
        if (c.written) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(vcp(kMaker, c.code), c.value);
        } else {
            EXPECT_NE(result, 0u);
            // A refused value must fail before anything is sent, so neither the count of set
            // requests nor the control's value may move.
            EXPECT_EQ(sets(kMaker).size(), setsBefore);
            EXPECT_EQ(vcp(kMaker, c.code), before);
        }
    }
    manager.uninitializeDDCCI();
}

TEST_F(MonitorControlManagerTest, GettersTellAFailedReadFromAValue)
{
    // The default monitor is changed in three places: brightness (10) is gone, while EF and A1 get
    // values with known bits. The document is installed before the session starts, so start-up
    // already meets the changed monitor.
    nlohmann::json document = twoMonitors();
    document["displays"][0]["vcp"].erase("10");
    document["displays"][0]["vcp"]["EF"] = {{"current", 0x8050}, {"max", 0x40}};
    document["displays"][0]["vcp"]["A1"] = {{"current", 0x1000}, {"max", 0xFFFF}};
    install(document);
    MonitorControlManager manager;
    ASSERT_TRUE(manager.initializeMonitorControlManager(kMaker));
    bool ok = true;
    EXPECT_EQ(manager.getBrightness(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(manager.getMonitorOpCodeValue(0x10, &ok), 0xFFFF);
    EXPECT_FALSE(ok);
    // The flag is false from the failed reads above, so this also shows that a successful read
    // sets it back to true.
    EXPECT_EQ(manager.getContrast(&ok), 70);
    EXPECT_TRUE(ok);
    EXPECT_EQ(manager.getMonitorID(), 0x8050);
    // 0x40 has only bit 6 set, so the answer comes from the maximum of EF and not from its current
    // value 0x8050.
    EXPECT_EQ(manager.getMonitorFWSupported(), 1);  // bit 6 of the maximum
    EXPECT_EQ(manager.getMultimonitorFwSupported(), 1);
    manager.uninitializeDDCCI();
}

// The list joins the group masks in decimal with "#$#". With 3 in code 4F there are three groups.
// With 0x8003, which is 32771, bit 15 is set, so code 45 is read too and its 7 becomes the fourth.
// Bit 15 stays in the printed third mask.
TEST_F(MonitorControlManagerTest, PictureModeListReadsThreeOrFourGroups)
{
    struct Case {
        const char* what;
        nlohmann::json group3;
        bool group2Readable;
        std::string list;
        bool ok;
    };
    // The first and last rows give the same text, because an unreadable group is written as 0 just
    // like an empty one. Only the ok flag tells them apart.
    const Case cases[] = {
        {"three groups", {{"current", 3}, {"max", 65535}}, true, "6145#$#0#$#3", true},
        {"bit 15 adds the fourth", {{"current", 0x8003}, {"max", 65535}}, true, "6145#$#0#$#32771#$#7", true},
        // A group that cannot be read offers no mode; it never repeats the previous mask.
        {"second group unreadable", {{"current", 3}, {"max", 65535}}, false, "6145#$#0#$#3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json document = twoMonitors();
        document["displays"][0]["vcp"]["4F"] = c.group3;
        document["displays"][0]["vcp"]["45"] = {{"current", 7}, {"max", 65535}};
        if (!c.group2Readable)
            document["displays"][0]["vcp"].erase("4E");
        install(document);
        MonitorControlManager manager;
        const bool started = manager.initializeMonitorControlManager(kMaker);
        EXPECT_TRUE(started);
        // A failed start skips to the next case instead of ending the test, so one bad row does
        // not hide the others.
        if (!started)
            continue;
        const milliseconds before = slept();
        // Starts as the opposite of the expected result, so a call that left the flag alone would
        // fail the check.
        bool ok = !c.ok;
        EXPECT_EQ(manager.getSupportedPictureModeList(&ok), c.list);
        EXPECT_EQ(ok, c.ok);
        // Building the list takes at least 400 ms of waits on the test clock.
        EXPECT_GE(slept() - before, milliseconds(400));
        manager.uninitializeDDCCI();
    }
}

// The product number in the EDID decides whether a write to 0x15 is followed by a wait of 2000 ms.
// The row with 24011 makes the write fail and still expects the wait, so an early return on error
// would break it. 0x1234 is a model that does not wait.
TEST_F(MonitorControlManagerTest, PictureModeWriteWaitsOnListedModelsEvenWhenItFails)
{
    struct Case {
        std::uint16_t product;
        bool writeFails;
        bool waits;
    };
    const Case cases[] = {{24001, false, true}, {24011, true, true}, {0x1234, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        nlohmann::json document = twoMonitors();
        document["displays"][0]["edid"] = edidHex("ZRT", c.product);
        install(document);
        MonitorControlManager manager;
        const bool started = manager.initializeMonitorControlManager(kMaker);
        EXPECT_TRUE(started);
        if (!started)
            continue;
        if (c.writeFails) {
            // The fault is added after start-up, so it meets the write under test and not the
            // opening of the session.
            const auto result = world->addFault(kMaker, {dmrsim::FaultKind::WriteNak, -1, 0});
            EXPECT_EQ(result, dmrsim::kOk);
            if (result != dmrsim::kOk)
                continue;
        }
        const milliseconds before = slept();
        const std::uint32_t result = manager.setMonitorProperty(0x15, 1);
        EXPECT_EQ(result != 0, c.writeFails);
        if (c.waits) {
            EXPECT_GE(slept() - before, milliseconds(2000));
        } else {
            EXPECT_LT(slept() - before, milliseconds(2000));
        }
        // Removed before closing, so the fault cannot disturb the end of the session.
        world->clearFaults(kMaker);
        manager.uninitializeDDCCI();
    }
}


TEST_F(MonitorControlManagerTest, EachSessionSeesTheWorldAsItStandsWhenItStarts)
{
    // One manager through sessions that start on a changed world, as the
    // agent's own retries and restarts do.
    struct Step {
        const char* what;
        std::function<void(dmrsim::World&)> change;
        std::uint32_t display;
        bool started;
    };
    // Two rows change nothing in the world and only open another display. The order matters: a
    // successful start follows each refused one, which shows that a refusal leaves nothing behind
    // in the reused manager.
    const Step steps[] = {
        {"the maker's monitor", [](dmrsim::World&) {}, kMaker, true},
        {"the second road", [](dmrsim::World& w) { w.setRoad(dmrsim::Road::I2cService); }, kMaker, false},
        {"the SDK road again", [](dmrsim::World& w) { w.setRoad(dmrsim::Road::Sdk); }, kMaker, true},
        {"another maker's monitor in its place", [](dmrsim::World&) {}, kOther, false},
        {"the maker's monitor back", [](dmrsim::World&) {}, kMaker, true},
    };
    // 31 differs from the default 50, so the value read in a started session must come from this
    // monitor as it stands now.
    ASSERT_EQ(world->setVcp(kMaker, 0x10, 31), dmrsim::kOk);
    MonitorControlManager manager;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(*world);
        // Taken before the start, so that frames sent by the start-up itself would count too.
        const std::size_t framesBefore = frames(s.display);
        EXPECT_EQ(manager.initializeMonitorControlManager(s.display), s.started);
        bool ok = !s.started;
        const std::uint16_t brightness = manager.getBrightness(&ok);
        EXPECT_EQ(ok, s.started);
        if (s.started) {
            EXPECT_EQ(brightness, 31);
        } else if (manager.appInitializedStatus() == MonitorControlManager::kCommunicationFailure) {
            EXPECT_EQ(frames(s.display), framesBefore) << "the second road never reaches the bus";
        }
        manager.uninitializeDDCCI();
    }
}

// The session is opened once, before the loop, and no start-up follows a replug. Reads and writes
// must therefore recover within the same session.
TEST_F(MonitorControlManagerTest, AMonitorUnpluggedAndPluggedInASessionIsReadAgain)
{
    MonitorControlManager manager;
    ASSERT_TRUE(manager.initializeMonitorControlManager(kMaker));
    ASSERT_EQ(world->setVcp(kMaker, 0x10, 44), dmrsim::kOk);
    struct Step {
        bool connected;
        bool ok;
    };
    // Begins and ends plugged in and loses the monitor twice, so recovery is tested more than
    // once. The first row is the plain working case.
    const Step steps[] = {{true, true}, {false, false}, {true, true}, {false, false}, {true, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.connected ? "plugged" : "unplugged");
        world->setConnected(kMaker, s.connected);
        bool ok = !s.ok;
        const std::uint16_t brightness = manager.getBrightness(&ok);
        EXPECT_EQ(ok, s.ok);
        // A failed read gives 0 and not the last good 44, so no old value is handed on.
        EXPECT_EQ(brightness, s.ok ? 44 : 0);
        EXPECT_EQ(manager.setMonitorProperty(0x12, 60) == 0, s.ok);
    }
    EXPECT_EQ(vcp(kMaker, 0x12), 60);
    manager.uninitializeDDCCI();
}

}  // namespace
}  // namespace agenttest
