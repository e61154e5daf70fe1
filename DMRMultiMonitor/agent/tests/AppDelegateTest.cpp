// The agent process as the main application sees it: its start-up, the
// probe, the accessibility gate and the answers to every command, through a
// notification centre.
#include "DMRMultiMonitor/agent/AppDelegate.h"
#include "DMRMultiMonitor/agent/AppPositionStore.h"
#include "DMRMultiMonitor/agent/ScreenSplitController.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/core/Paths.h"
#include "platform/windows/SimWindowServices.h"
#include "shared/PlistFile.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"

#include <QCoreApplication>

#include <chrono>

namespace agenttest {
namespace {

// The inbox records just these names. Layout announcements are not among them, so the layout tests
// open an inbox of their own.
const QStringList kReplies = {"updateMonitorControlResponse", "GetMonitorOpcodeValueResponse",
                              "ResponseUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSettingCLI",
                              "ResponseGetGameSettings", "GetMonitorStatusResponse", "GetMonitorStatusResponseCLI",
                              "ResponseIsDMRSupported", "autoPivotMonitorResponse", "SendScreenSplitModeOfMonitor",
                              "DMRAccessibilityPermissionStatus"};

// Runs one agent against the two simulated monitors. Tests post commands to the centre as the main
// application would, then look at the recorded replies, the monitors' registers and the number of
// times the agent asked to end.
class AppDelegateTest : public AgentWorld {
protected:
    void SetUp() override
    {
        // The base class creates the notification centre that the inbox needs.
        AgentWorld::SetUp();
        inbox = std::make_unique<Inbox>(*center, kReplies);
    }
    void TearDown() override
    {
        // The agent goes first, while the centre, the world and the clock it works with are still
        // in place.
        agent.reset();
        inbox.reset();
        AgentWorld::TearDown();
    }

    // The third argument is the application-position display and the fourth the agent's own; most
    // tests give both the same number, and the last one tells them apart.
    void launch(const QStringList& arguments)
    {
        agent = std::make_unique<AppDelegate>(QStringList{"DMRMultiMonitor"} + arguments, center);
        // Ending is only counted, so the test process lives on and the agent object can still be
        // examined. It has to be set before the launch, which may already ask to end.
        agent->setTerminator([this] { ++terminated; });
        agent->applicationDidFinishLaunching();
    }
    void post(const QString& name, const QVariantMap& userInfo)
    {
        center->post(name, QString(), userInfo);
        // The first round delivers the command, the wait lets the work it started finish, and the
        // second round delivers the replies that work queued. Each post is therefore complete
        // before the next one is made.
        QCoreApplication::processEvents();
        if (agent)
            agent->waitForBackgroundWork();
        QCoreApplication::processEvents();
    }
    // Lets queued work finish and its notifications reach their observers.
    void settle()
    {
        if (agent)
            agent->waitForBackgroundWork();
        // Handling one event may queue another, so a single round could leave a notification
        // behind.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<Inbox> inbox;
    std::unique_ptr<AppDelegate> agent;
    int terminated = 0;
};

TEST_F(AppDelegateTest, EveryAgentPostsOneStartUpStatus)
{
    struct Case {
        std::uint32_t display;
        int failed;
        int brightness;
    };
    // The maker's monitor reports its brightness of 50. The other maker's monitor still gets a
    // status, but with the failure flag set and a brightness of 0.
    for (const Case& c : {Case{kMaker, 0, 50}, Case{kOther, 1, 0}}) {
        SCOPED_TRACE(c.display);
        inbox->clear();
        launch({"0", "1", QString::number(c.display), QString::number(c.display)});
        settle();
        const auto replies = inbox->named("GetMonitorStatusResponseCLI");
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1u)
            continue;
        const QVariantMap& status = replies[0].userInfo;
        EXPECT_EQ(status.value("MonitorID").toInt(), static_cast<int>(c.display));
        EXPECT_EQ(status.value("IsDDCCIFailed").toInt(), c.failed);
        EXPECT_EQ(status.value("currentBrightnesss").toInt(), c.brightness);
        // This mark belongs to statuses asked for by a command; the one sent at start-up goes
        // without it.
        EXPECT_FALSE(status.contains("IsFromCLI"));
        EXPECT_EQ(agent->isDDCCIInitialized(), c.failed == 0);
        // launch() builds the new agent before it releases the old one, so without this two agents
        // would exist together for a moment.
        agent.reset();
    }
    EXPECT_EQ(terminated, 0);
}

TEST_F(AppDelegateTest, ProbeReportsTrustAndEnds)
{
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        inbox->clear();
        terminated = 0;
        // Trust has to be set before the launch, since the agent reads it while starting.
        world->setAccessibilityTrusted(trusted);
        // The number 12345 in all four places makes this run a probe instead of an agent for a
        // display.
        launch({"12345", "12345", "12345", "12345"});
        // Checked before any events are processed: the probe asks to end from within its launch.
        EXPECT_EQ(terminated, 1);
        const bool arrived = inbox->waitFor("DMRAccessibilityPermissionStatus");
        EXPECT_TRUE(arrived);
        if (!arrived)
            continue;
        // The whole map is compared, so an extra key would fail too. The number is sent as an
        // integer, the trust as the text "1" or "0".
        EXPECT_EQ(inbox->named("DMRAccessibilityPermissionStatus")[0].userInfo,
                  (QVariantMap{{"MonitorID", 12345}, {"Value", trusted ? "1" : "0"}}));
        // A probe observes nothing and opens no session.
        post("updateMonitorControlCmd", {{"MonitorID", "12345"}, {"Command", 16}, {"Value", "5"}});
        settle();
        EXPECT_TRUE(inbox->named("updateMonitorControlResponse").empty());
        EXPECT_TRUE(inbox->named("GetMonitorStatusResponseCLI").empty());
        // An empty log means that not even a read was sent to the monitor.
        EXPECT_TRUE(world->responder(kMaker)->log().empty());
        agent.reset();
    }
}

TEST_F(AppDelegateTest, RefusedTrustEndsTheAgentBeforeItAnswers)
{
    world->setAccessibilityTrusted(false);
    launch({"0", "1", "1", "1"});
    // The terminator only counts, so the agent object is still there when the command below is
    // posted, and its silence is a real result.
    EXPECT_EQ(terminated, 1);
    post("ISDMRSupportrd", {{"MonitorID", "1"}});
    settle();
    EXPECT_TRUE(inbox->messages().empty());
    EXPECT_TRUE(world->responder(kMaker)->log().empty());
}

TEST_F(AppDelegateTest, AnswersEveryCommandForItsDisplay)
{
    launch({"0", "1", "1", "1"});
    settle();
    // Drops the start-up status, which would otherwise head the list of names compared below.
    inbox->clear();

    // The wildcard counts as this display, while the same command for display 2 must be ignored;
    // one reply is expected for the two posts.
    post("updateMonitorControlCmd", {{"MonitorID", "ApplyAllMonitor"}, {"Command", 16}, {"Value", "35"}});
    post("updateMonitorControlCmd", {{"MonitorID", "2"}, {"Command", 16}, {"Value", "36"}});
    post("GetMonitorOpcodeValue", {{"MonitorID", "1"}, {"Command", 242}});
    post("CmdUpdateMonitorGameSetting", {{"MonitorID", "1"}, {"Command", 249}, {"Value", "12"}});
    post("CmdUpdateMonitorGameSettingCLI", {{"MonitorID", "1"}, {"Command", 46}, {"Value", "3"}});
    post("CmdGetGameSettings", {{"MonitorID", "1"}});
    // The same request with the display's number and with the wildcard; the pair yields one reply.
    post("GetMonitorStatusCmd", {{"MonitorID", "1"}});
    post("GetMonitorStatusCmd", {{"MonitorID", "ApplyAllMonitor"}});
    post("screenSettingsForCLI", {{"MonitorID", "ApplyAllMonitor"}});
    post("ISDMRSupportrd", {{"MonitorID", "1"}});
    // The display number may come as an integer as well as a text.
    post("IsAutoPivotSupported", {{"MonitorID", 1}});
    // Sent once with a text and once with an integer, and a single reply is expected for both
    // together.
    post("CommandGetScrenSplitModeOfMonitor", {{"MonitorID", "1"}});
    post("CommandGetScrenSplitModeOfMonitor", {{"MonitorID", 1}});
    // This command has no reply, so its effect shows only in the monitor's register 0x15, which is
    // 21 in decimal.
    post("CmdApplicationPresetPictureMode", {{"MonitorID", "1"}, {"Command", 21}, {"Value", 28}});
    settle();

    std::vector<QString> names;
    for (const Inbox::Message& m : inbox->messages())
        names.push_back(m.name);
    const std::vector<QString> expected{"updateMonitorControlResponse", "GetMonitorOpcodeValueResponse",
                                        "ResponseUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSettingCLI",
                                        "ResponseGetGameSettings", "GetMonitorStatusResponse",
                                        "GetMonitorStatusResponseCLI", "ResponseIsDMRSupported",
                                        "autoPivotMonitorResponse", "SendScreenSplitModeOfMonitor"};
    // Compares order and number at once: fourteen posts give these ten replies, and a duplicate or
    // a reply to an ignored command would break the match.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(inbox->named("updateMonitorControlResponse")[0].userInfo.value("Value").toInt(), 35);
    // The command-line variant confirms with an empty map, so a receiver learns nothing but that
    // the command was handled.
    EXPECT_TRUE(inbox->named("ResponseUpdateMonitorGameSettingCLI")[0].userInfo.isEmpty());
    EXPECT_EQ(inbox->named("GetMonitorStatusResponseCLI")[0].userInfo.value("IsFromCLI").toInt(), 1);
    // A display without a stored layout was stored as "off" at start-up.
    EXPECT_EQ(inbox->named("SendScreenSplitModeOfMonitor")[0].userInfo,
              (QVariantMap{{"MonitorID", "1"}, {"Value", "off"}}));
    // The codes were posted in decimal: 16 is 0x10, 249 is 0xF9 and 46 is 0x2E.
    EXPECT_EQ(vcp(kMaker, 0x10), 35);
    EXPECT_EQ(vcp(kMaker, 0xF9), 60);  // step 12 of 20, read back on 0 to 100
    EXPECT_EQ(vcp(kMaker, 0x2E), 3);
    EXPECT_EQ(vcp(kMaker, 0x15), 28);

    EXPECT_EQ(terminated, 0);
    // Quitting needs no display number, and the second form with "ApplyAll" works as well. The
    // count reaches 2 because the counting terminator leaves the agent running.
    post("quitDMRMonitorManager", {});
    EXPECT_EQ(terminated, 1);
    post("quitDMRMonitorManager", {{"MonitorID", "ApplyAll"}});
    EXPECT_EQ(terminated, 2);
}

// A flood of writes costs one bus write per control, the last value, and a
// command that arrives after the writes sees them done.
TEST_F(AppDelegateTest, AFloodOfWritesWritesOnlyTheLastValueOfEachControl)
{
    launch({"0", "1", "1", "1"});
    settle();
    inbox->clear();
    // Start-up may have written to the monitor already, so only the requests after this point are
    // compared.
    const std::size_t setsBefore = sets(kMaker).size();
    for (int i = 0; i < 10000; ++i) {
        // Posts straight to the centre. The fixture's post() would process events and wait after
        // each one, so every write would be carried out and nothing could be merged.
        center->post("updateMonitorControlCmd", QString(),
                     {{"MonitorID", "1"}, {"Command", 16}, {"Value", QString::number(i % 100)}});
        if (i == 5000)
            center->post("updateMonitorControlCmd", QString(),
                         {{"MonitorID", "1"}, {"Command", 18}, {"Value", "33"}});
    }
    // A write for another display does not replace this display's.
    center->post("updateMonitorControlCmd", QString(), {{"MonitorID", "2"}, {"Command", 16}, {"Value", "7"}});
    // Posted last, so its answer must already contain both surviving values.
    center->post("screenSettingsForCLI", QString(), {{"MonitorID", "1"}});
    ASSERT_TRUE(inbox->waitFor("GetMonitorStatusResponseCLI"));
    settle();

    const std::vector<std::pair<int, int>> all = sets(kMaker);
    const std::vector<std::pair<int, int>> written(all.begin() + static_cast<std::ptrdiff_t>(setsBefore), all.end());
    // Contrast comes first because its only post was at i = 5000, while the brightness write that
    // survives is the last one, i = 9999, with 9999 % 100 = 99.
    EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{0x12, 33}, {0x10, 99}}));
    // Replies follow the writes carried out, not the commands posted: one for each control.
    EXPECT_EQ(inbox->named("updateMonitorControlResponse").size(), 2u);
    const auto status = inbox->named("GetMonitorStatusResponseCLI");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].userInfo.value("currentBrightnesss").toInt(), 99);
    EXPECT_EQ(status[0].userInfo.value("currentContrast").toInt(), 33);
}

TEST_F(AppDelegateTest, InstalledApplicationsAreAskedForUntilAListArrives)
{
    nlohmann::json document = twoMonitors();
    // None of these five entries counts as an installed application: four have a display name and
    // are passed over all the same, and the last has no display name.
    document["applications"] = nlohmann::json::array({
        {{"bundleIdentifier", "kr.ravelwork.Tilewright"}, {"displayName", "Tilewright"}},
        {{"bundleIdentifier", "com.QVTR.-.Twinhelm"}, {"displayName", "Twinhelm"}},
        {{"bundleIdentifier", "com.apple.launchpad.launcher"}, {"displayName", "Launchpad"}},
        {{"bundleIdentifier", "DMRMultiMonitor"}, {"displayName", "Agent"}},
        {{"bundleIdentifier", "org.example.Nameless"}},
    });
    install(document);
    // install() made a new centre, and the inbox from SetUp() listens to the earlier one.
    inbox = std::make_unique<Inbox>(*center, kReplies);
    launch({"0", "1", "1", "1"});
    // The SDK start-up's waits move the manual clock too: let them pass first.
    settle();
    EXPECT_FALSE(agent->hasInstalledApplications());

    // The same application is added twice on purpose: the agent keeps both entries, as the last
    // check shows.
    document["applications"].push_back({{"bundleIdentifier", "org.example.Editor"}, {"displayName", "Editor"}});
    document["applications"].push_back({{"bundleIdentifier", "org.example.Editor"}, {"displayName", "Editor"}});
    // Changes the running world in place, so the agent meets the new list at its next attempt
    // without a restart.
    world->setSections(document);
    // Stops one millisecond short of the retry. The next advance completes 1000 ms, which fixes
    // the interval from both sides.
    clock->advance(std::chrono::milliseconds(999));
    settle();
    EXPECT_FALSE(agent->hasInstalledApplications());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([this] { return agent->hasInstalledApplications(); }));
    // The agent's keys start with a capital, unlike those of the world document.
    const QVariantMap editor{{"DisplayName", "Editor"}, {"BundleIdentifier", "org.example.Editor"}};
    EXPECT_EQ(agent->getListOfInstalledApplications(), (QVariantList{editor, editor}));
}

}  // namespace
TEST_F(AppDelegateTest, ScreenSplitCommandsApplyTheLayoutOfTheirDisplay)
{
    // The second rectangle is the usable part of the screen: it starts 25 rows down and is 1415
    // high, which again ends at 1440.
    world->windowServer()->setScreens({{1, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}});
    dmr::WindowServices::setInstance(std::make_shared<dmr::SimWindowServices>(world->windowServer()));
    // The first name is also the command the test posts itself, so the test's own posts turn up in
    // this inbox.
    Inbox layoutPosts(*center, {"applyScreenSplitMode", "UpdateScreenSplitView"});
    launch({"0", "1", "1", "1"});
    settle();
    ASSERT_NE(agent->screenSplitController(), nullptr);
    // A display without a stored layout starts as "off", stored and announced.
    ASSERT_EQ(layoutPosts.named("UpdateScreenSplitView").size(), 1u);
    EXPECT_EQ(layoutPosts.named("UpdateScreenSplitView")[0].userInfo.value("Value").toString(), "off");
    // The saved mode is optional, so this tells a stored "off" from nothing stored at all.
    EXPECT_EQ(agent->screenSplitController()->savedMode(), std::optional<QString>("off"));
    layoutPosts.clear();

    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "Quad"}});
    // Neither the layout for display 2 nor the text with a path in it may replace "Quad". A layout
    // set for the agent's own display is not announced either, as the empty inbox shows.
    post("applyScreenSplitMode", {{"MonitorID", "2"}, {"Value", "Six_3_2"}});
    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "Quad/../../x"}});
    EXPECT_EQ(agent->screenSplitController()->mode(), "Quad");
    EXPECT_TRUE(layoutPosts.named("UpdateScreenSplitView").empty());

    layoutPosts.clear();
    // Here the wildcard is the value, not the display: the agent passes its current layout on to
    // every display by posting the command again.
    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "ApplyAllMonitor"}});
    settle();
    const auto wildcard = layoutPosts.named("applyScreenSplitMode");
    // Exactly two also shows that the agent does not answer its own re-post with another one.
    ASSERT_EQ(wildcard.size(), 2u);  // the command and the agent's one re-post
    EXPECT_EQ(wildcard[1].userInfo.value("MonitorID"), "ApplyAllMonitor");
    EXPECT_EQ(wildcard[1].userInfo.value("Value").toString(), "Quad");
    EXPECT_EQ(agent->screenSplitController()->savedMode(), std::optional<QString>("Quad"));
    const auto views = layoutPosts.named("UpdateScreenSplitView");
    // The re-post reaches this agent too, and as a command for every display it is announced,
    // under the agent's own number.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].userInfo.value("MonitorID"), "1");
    agent.reset();  // its layout holds on to the window services
    dmr::WindowServices::setInstance(nullptr);
}

TEST_F(AppDelegateTest, OnlyTheLayoutInForceIsStoredAndAnnounced)
{
    world->windowServer()->setScreens({{1, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}});
    dmr::WindowServices::setInstance(std::make_shared<dmr::SimWindowServices>(world->windowServer()));
    Inbox views(*center, {"UpdateScreenSplitView"});
    launch({"0", "1", "1", "1"});
    settle();
    ASSERT_NE(agent->screenSplitController(), nullptr);
    const QString defaults = QString::fromStdString(dmr::Paths::agentUserDefaultsFile());
    struct Case {
        const char* name;
        const char* monitor;
        const char* text;
        const char* inForce;      // what runs and is stored afterwards
        const char* announced;    // null: nothing is announced
    };
    // Each case starts from "Quad".
    const Case cases[] = {
        {"every display, the empty text", "ApplyAllMonitor", "", "off", "off"},
        {"every display, a layout", "ApplyAllMonitor", "Six_3_2", "Six_3_2", "Six_3_2"},
        {"every display, a layout in other case", "ApplyAllMonitor", "quad", "Quad", "Quad"},
        {"every display, a path", "ApplyAllMonitor", "Quad/../../x", "Quad", "Quad"},
        {"own display, the empty text", "1", "", "off", nullptr},
        {"own display, an unknown text", "1", "Triple", "Quad", nullptr},
        {"own display, the capitalised single layout", "1", "Off", "Off", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the common starting point. The inbox is cleared afterwards so that only the
        // case's own command is counted.
        post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "Quad"}});
        views.clear();
        post("applyScreenSplitMode", {{"MonitorID", c.monitor}, {"Value", c.text}});
        EXPECT_EQ(agent->screenSplitController()->mode(), c.inForce);
        // The running layout and the stored one are checked separately, as a refused text must
        // reach neither.
        EXPECT_EQ(agent->screenSplitController()->savedMode(), std::optional<QString>(c.inForce));
        const auto announced = views.named("UpdateScreenSplitView");
        if (c.announced) {
            EXPECT_EQ(announced.size(), 1u);
            if (announced.size() != 1u)
                continue;
            EXPECT_EQ(announced[0].userInfo, (QVariantMap{{"MonitorID", "1"}, {"Value", c.announced}}));
        } else {
            EXPECT_TRUE(announced.empty());
        }
    }
    // Ratios are kept under layout identifiers only.
    const QStringList ratioKeys = PlistFile::getDataFromPath(defaults, "ScreenSettings.1").toMap().keys();
    // Without any keys the loop below would prove nothing.
    ASSERT_FALSE(ratioKeys.isEmpty());
    for (const QString& key : ratioKeys)
        EXPECT_TRUE(dmr::LayoutModes::isAcceptedMode(key.toStdString())) << key.toStdString();
    agent.reset();
    dmr::WindowServices::setInstance(nullptr);
}

TEST_F(AppDelegateTest, LayoutCommandsBeforeTheEngineStartsAreAppliedWhenItStarts)
{
    nlohmann::json document = twoMonitors();
    // An empty list keeps the engine from starting, so the commands below arrive while there is no
    // split controller to apply them.
    document["applications"] = nlohmann::json::array();
    install(document);
    world->windowServer()->setScreens({{1, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}});
    dmr::WindowServices::setInstance(std::make_shared<dmr::SimWindowServices>(world->windowServer()));
    inbox = std::make_unique<Inbox>(*center, kReplies);
    Inbox views(*center, {"UpdateScreenSplitView"});
    launch({"0", "1", "1", "1"});
    settle();
    ASSERT_EQ(agent->screenSplitController(), nullptr) << "no installed applications yet";
    // The later command for the own display has to win over this one, and the one for display 2
    // must not be remembered in its place.
    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "TopTriple"}});
    post("applyScreenSplitMode", {{"MonitorID", "2"}, {"Value", "Eight_4_2"}});
    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "Quad"}});
    EXPECT_TRUE(views.named("UpdateScreenSplitView").empty());

    document["applications"].push_back({{"bundleIdentifier", "org.example.Editor"}, {"displayName", "Editor"}});
    world->setSections(document);
    // The retry that finds the new application is what starts the engine.
    clock->advance(std::chrono::milliseconds(AppDelegate::kInstalledApplicationsRetryMs));
    ASSERT_TRUE(spinUntil([this] { return agent->screenSplitController() != nullptr; }));
    settle();
    // "Quad" was posted after "TopTriple", so the last layout for this display is in force,
    // running as well as stored.
    EXPECT_EQ(agent->screenSplitController()->mode(), "Quad");
    EXPECT_EQ(agent->screenSplitController()->savedMode(), std::optional<QString>("Quad"));
    const auto announced = views.named("UpdateScreenSplitView");
    // A single announcement means that neither the default "off" nor the replaced "TopTriple" was
    // announced on the way.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].userInfo.value("Value").toString(), "Quad");
    agent.reset();
    dmr::WindowServices::setInstance(nullptr);
}

TEST_F(AppDelegateTest, LayoutInitResetsTheRatiosOfItsDisplayAndShowsTheGuidelineUntilADrag)
{
    launch({"0", "1", "1", "1"});
    settle();
    ASSERT_NE(agent->screenSplitController(), nullptr);
    post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", "DoubleBalanced"}});
    // This pointer belongs to the controller. It is used again after LayoutInit, which resets the
    // ratios of the same manager instead of replacing it.
    dmr::AlignmentManager* manager = agent->screenSplitController()->currentManager();
    const dmr::LayoutParameters moved{{"pivotRatio", 0.75}};
    manager->applyParameters(&moved);
    const QString defaults = QString::fromStdString(dmr::Paths::agentUserDefaultsFile());
    // The ratio is stored at once, under the display number, the layout and the name of the ratio.
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.1.DoubleBalanced.pivotRatio").toDouble(), 0.75);
    // Clears the flag first, so that its later value can only come from LayoutInit.
    agent->setInitialising(false);

    // The command for another display must leave this display's 0.75 alone; the next one brings
    // back 0.5, both in the manager and in the file.
    post("LayoutInit", {{"MonitorID", "2"}});
    EXPECT_EQ(manager->pivot("pivotRatio"), 0.75);
    post("LayoutInit", {{"MonitorID", "1"}});
    EXPECT_EQ(manager->pivot("pivotRatio"), 0.5);
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.1.DoubleBalanced.pivotRatio").toDouble(), 0.5);
    EXPECT_TRUE(agent->isInitialising());
    ASSERT_NE(agent->screenSplitController()->overlay(), nullptr);
    EXPECT_TRUE(agent->screenSplitController()->overlay()->isShowingGuideline());

    // The user's first drag ends the setting up, for the agent as for its layout.
    const auto server = world->windowServer();
    // A drag needs a move while the button is down, so the order of press, second move and release
    // matters.
    server->movePointer(1500, 900);
    server->pressPointer();
    server->movePointer(1600, 950);
    server->releasePointer();
    settle();
    EXPECT_FALSE(agent->isInitialising());
}

TEST_F(AppDelegateTest, ApplicationPositionsOpenOnlyWhenTheyFillTheStoredLayout)
{
    launch({"0", "1", "1", "1"});
    settle();
    ASSERT_NE(agent->screenSplitController(), nullptr);
    // With no positions at all there is nothing to fit into the layout, so the gate is open.
    EXPECT_TRUE(agent->canAppPosExecute()) << "no positions";
    struct Case {
        const char* positions;
        const char* mode;
        bool open;
    };
    // The texts split at "#$#" must match the number of areas in the layout. "None" counts as a
    // place: the first text has two, which fills "DoubleBalanced" but not the four of "Quad". Six
    // places fit "Six_3_2" and are too few for "Eight_4_2".
    const Case cases[] = {
        {"org.example.Editor#$#None", "DoubleBalanced", true},
        {"org.example.Editor#$#None", "Quad", false},
        {"org.example.Editor", "off", true},
        {"a#$#b#$#c", "TopTriple", true},
        {"a#$#b#$#c#$#d#$#e#$#f", "Six_3_2", true},
        {"a#$#b#$#c#$#d#$#e#$#f", "Eight_4_2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.positions) + " in " + c.mode);
        post("ApplicationPosition", {{"MonitorID", "1"}, {"Value", c.positions}});
        post("applyScreenSplitMode", {{"MonitorID", "1"}, {"Value", c.mode}});
        // The gate goes by the stored layout, so its answer means nothing unless this case's
        // layout was saved first.
        EXPECT_EQ(agent->screenSplitController()->savedMode(), std::optional<QString>(c.mode));
        if (agent->screenSplitController()->savedMode() != std::optional<QString>(c.mode))
            continue;
        EXPECT_EQ(agent->canAppPosExecute(), c.open);
    }
    // This list holds what was found at start-up, and the positions posted since then do not
    // change it.
    EXPECT_TRUE(agent->launchedAppPositions().isEmpty()) << "nothing stored at start-up";
}

TEST_F(AppDelegateTest, ApplicationPositionsAreStoredOncePerDisplayAndAnnounced)
{
    Inbox sent(*center, {"applicationPositionSender"});
    launch({"0", "1", "1", "1"});
    settle();
    // Positions an earlier run stored are announced at the start; only what
    // follows the posts below counts here.
    sent.clear();
    const QString plist = agent->plistPath();

    post("ApplicationPosition", {{"MonitorID", "1"}, {"Value", "org.example.Editor#$#None"}});
    post("ApplicationPosition", {{"MonitorID", "2"}, {"Value", "org.example.Other"}});
    // The post for display 2 leaves this agent's list as it was.
    EXPECT_EQ(agent->appPositionIdList(), (QStringList{"org.example.Editor", "None"}));
    // Makes the agent announce the stored positions, joined again with the same separator.
    post("NotifyToUpdateAppPosData", {{"MonitorID", "1"}});
    ASSERT_EQ(sent.named("applicationPositionSender").size(), 1u);
    EXPECT_EQ(sent.named("applicationPositionSender")[0].userInfo.value("Value").toString(),
              "org.example.Editor#$#None");

    // Empty texts replace the display's entry instead of piling up.
    post("ApplicationPosition", {{"MonitorID", "1"}, {"Value", ""}});
    post("ApplicationPosition", {{"MonitorID", "1"}, {"Value", ""}});
    // An empty text gives a list with one empty entry, which is not the same as an empty list.
    EXPECT_EQ(agent->appPositionIdList(), QStringList{""});
    EXPECT_EQ(PlistFile::getDataFromPath(plist, "ApplicationPositionLayerValue").toList().size(), 1);
    sent.clear();
    post("NotifyToUpdateAppPosData", {{"MonitorID", "1"}});
    // After the update the list has no entries at all, and with nothing to tell, nothing is sent.
    EXPECT_TRUE(agent->appPositionIdList().isEmpty());
    EXPECT_TRUE(sent.named("applicationPositionSender").empty());

    // Another display becomes the application-position display: this agent stays silent.
    post("NotifyToUpdateAppPosData", {{"MonitorID", "2"}});
    EXPECT_EQ(agent->appPosDisplayId(), 2u);
    EXPECT_TRUE(sent.named("applicationPositionSender").empty());
}


TEST_F(AppDelegateTest, PositionsOfItsOwnDisplayLeaveThoseOfTheApplicationPositionDisplayAlone)
{
    // The agent of the second display while the first one is the
    // application-position display: the user changes the second display's
    // layout, which clears that display's positions, or assigns some to it.
    launch({"0", "1", QString::number(kMaker), QString::number(kOther)});
    settle();
    // Opens the same file as the agent, so the test can plant an entry for display 1 and read back
    // what the agent wrote.
    const AppPositionStore store(agent->plistPath());
    const QString assigned = QStringLiteral("org.example.Editor#$#None");
    ASSERT_TRUE(store.save(kMaker, assigned));
    struct Case {
        const char* value;
        std::optional<QString> ownStored;
    };
    // An empty value must leave no entry for the agent's own display, while a text is stored as it
    // came.
    const Case cases[] = {{"", std::nullopt}, {"org.example.Other#$#None", QStringLiteral("org.example.Other#$#None")}};
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ++runs;
        post("ApplicationPosition", {{"MonitorID", QString::number(kOther)}, {"Value", c.value}});
        // Positions for its own display do not make that display the application-position display.
        EXPECT_EQ(agent->appPosDisplayId(), kMaker);
        // The entry planted for display 1 must survive both the clearing and the storing of
        // display 2's positions.
        EXPECT_EQ(store.read(kMaker), std::optional<QString>(assigned));
        EXPECT_EQ(store.read(kOther), c.ownStored);
    }
    // Guards against the loop ending before both cases have run.
    EXPECT_EQ(runs, 2);
}

}  // namespace agenttest
