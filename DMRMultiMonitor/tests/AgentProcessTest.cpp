// Real agents answer the main application's commands, quit together, end
// with the application that started them, probe the accessibility trust and
// live through faults and unplugged displays.
#include "DMRMultiMonitor/tests/AgentProcesses.h"
#include "shared/PlistFile.h"

#include <csignal>
#include <functional>

namespace agenttest {
namespace {

// Two agents share one notification centre, and the steps build on each other: brightness goes to
// 30, black stabilizer to 60 and free sync to 0, and later replies must show those values, so
// moving a write breaks checks further down. Where a command writes, vcp also looks at the
// monitor's own value, because a reply that merely echoed the request would prove nothing.
TEST_F(AgentProcesses, AnswerEveryCommandAndQuitTogether)
{
    const QVariantMap maker = startDisplayAgent(kMaker);
    const QVariantMap other = startDisplayAgent(kOther);
    EXPECT_EQ(maker.value("IsDDCCIFailed").toInt(), 0);
    EXPECT_EQ(maker.value("currentBrightnesss").toInt(), 50);
    EXPECT_EQ(maker.value("SupportedPictureModeList").toString(), "6145#$#0#$#3");
    // Another maker's monitor: the SDK start-up fails and says so.
    EXPECT_EQ(other.value("IsDDCCIFailed").toInt(), 1);
    // A failed start-up still produces a status, with 0 for brightness although this monitor holds
    // 50, as the vcp check further down shows.
    EXPECT_EQ(other.value("currentBrightnesss").toInt(), 0);
    EXPECT_EQ(other.value("SupportedPictureModeList").toString(), "0");

    inbox->clear();
    // One post must bring a reply from both agents. Command 16 is code 0x10 below; the value goes
    // out as text and comes back as a number, or as 65535 from the agent that cannot read its
    // monitor.
    center->post("updateMonitorControlCmd", QString(),
                 {{"MonitorID", "ApplyAllMonitor"}, {"Command", 16}, {"Value", "30"}});
    EXPECT_EQ(waitFor("updateMonitorControlResponse", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 16}, {"Value", 30}}));
    EXPECT_EQ(waitFor("updateMonitorControlResponse", kOther).value("Value").toInt(), 65535);
    EXPECT_EQ(vcp(kMaker, 0x10), 30);
    EXPECT_EQ(vcp(kOther, 0x10), 50);

    // A value the monitor cannot hold is not written.
    EXPECT_EQ(ask("updateMonitorControlCmd", {{"MonitorID", "1"}, {"Command", 18}, {"Value", "65546"}},
                  "updateMonitorControlResponse", kMaker)
                  .value("Value")
                  .toInt(),
              70);
    // 65546 is 65536 + 10, so a value cut to 16 bits would have arrived as a plausible 10.
    EXPECT_EQ(vcp(kMaker, 0x12), 70);

    EXPECT_EQ(ask("GetMonitorOpcodeValue", {{"MonitorID", "1"}, {"Command", 242}}, "GetMonitorOpcodeValueResponse",
                  kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 242}, {"Value", 1}}));
    EXPECT_EQ(ask("CmdUpdateMonitorGameSetting", {{"MonitorID", "1"}, {"Command", 249}, {"Value", "12"}},
                  "ResponseUpdateMonitorGameSetting", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 249}, {"Value", 60}}));
    // The CLI form reports the new state under currentFreeSync, where the plain form uses Value.
    EXPECT_EQ(ask("CmdUpdateMonitorGameSettingCLI", {{"MonitorID", "1"}, {"Command", 248}, {"Value", "0"}},
                  "ResponseUpdateMonitorGameSettingCLI", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 248}, {"currentFreeSync", 0}}));
    EXPECT_EQ(vcp(kMaker, 0xF9), 60);  // step 12 of 20, read back on 0 to 100
    EXPECT_EQ(vcp(kMaker, 0xF8), 0);

    const QVariantMap game = ask("CmdGetGameSettings", {{"MonitorID", "1"}}, "ResponseGetGameSettings", kMaker);
    EXPECT_EQ(game.value("currentBlackStabilizer").toInt(), 60);
    EXPECT_EQ(game.value("currentFreeSync").toInt(), 0);
    EXPECT_EQ(game.value("SupportedFreeSync").toInt(), 16469);

    const QVariantMap status = ask("GetMonitorStatusCmd", {{"MonitorID", "1"}}, "GetMonitorStatusResponse", kMaker);
    // Start-up reported 50, so 30 shows that the status follows the write made since.
    EXPECT_EQ(status.value("currentBrightnesss").toInt(), 30);
    EXPECT_EQ(status.value("currentSharpness").toInt(), 0);
    EXPECT_EQ(status.value("ModelID").toInt(), 16469);
    EXPECT_TRUE(status.value("IsProfileSupported").toBool());

    inbox->clear();
    center->post("screenSettingsForCLI", QString(), {{"MonitorID", "ApplyAllMonitor"}});
    EXPECT_EQ(waitFor("GetMonitorStatusResponseCLI", kMaker).value("IsFromCLI").toInt(), 1);
    EXPECT_EQ(waitFor("GetMonitorStatusResponseCLI", kOther).value("IsDDCCIFailed").toInt(), 1);

    const QVariantMap support = ask("ISDMRSupportrd", {{"MonitorID", "1"}}, "ResponseIsDMRSupported", kMaker);
    EXPECT_EQ(support.value("currentBlackStabilizer").toInt(), 60);
    EXPECT_EQ(support.value("IsDDCCIFailed").toInt(), 0);
    // The identifier is a number in this request and text in those above; the agent must match
    // either form.
    EXPECT_EQ(ask("IsAutoPivotSupported", {{"MonitorID", 1}}, "autoPivotMonitorResponse", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"autoPivotMonitorStatus", 0}, {"isAutoPivotMonitor", 16469}}));

    inbox->clear();
    center->post("CommandGetScrenSplitModeOfMonitor", QString(), {{"MonitorID", "1"}});
    // A timeout has to end the test here, since the next check indexes the first entry. This reply
    // carries MonitorID as text, not as a number.
    ASSERT_TRUE(spinUntil([&] { return !inbox->named("SendScreenSplitModeOfMonitor").empty(); }, kReplyMs));
    // A display without a stored layout was stored as "off" at start-up.
    EXPECT_EQ(inbox->named("SendScreenSplitModeOfMonitor")[0].userInfo,
              (QVariantMap{{"MonitorID", "1"}, {"Value", "off"}}));

    center->post("CmdApplicationPresetPictureMode", QString(), {{"MonitorID", "1"}, {"Command", 21}, {"Value", 28}});
    // No reply is awaited for this command, so the monitor is polled until code 0x15, decimal 21,
    // holds 28.
    EXPECT_TRUE(spinUntil([&] { return vcp(kMaker, 0x15) == 28; }, kReplyMs));

    // "GetMonitorStatusCmd" does not accept "ApplyAllMonitor": nobody answers.
    // Replies of one agent come in order, so once the request for display 1
    // is answered an answer to the first would have come before it.
    inbox->clear();
    center->post("GetMonitorStatusCmd", QString(), {{"MonitorID", "ApplyAllMonitor"}});
    center->post("GetMonitorStatusCmd", QString(), {{"MonitorID", "1"}});
    EXPECT_FALSE(waitFor("GetMonitorStatusResponse", kMaker).isEmpty());
    EXPECT_EQ(inbox->named("GetMonitorStatusResponse").size(), 1u);

    quitAll({});
}

// Selects another simulated world for its tests; the rest of the set-up comes from AgentProcesses.
class UsbAdapterAgent : public AgentProcesses {
protected:
    const char* worldFile() const override { return "usb-adapter.json"; }
};

// The second road: VCP through the monitor's USB adapter reaches every
// control the monitor names, not brightness alone.
TEST_F(UsbAdapterAgent, EveryControlTheMonitorNamesIsInReach)
{
    const QVariantMap status = startDisplayAgent(kMaker);
    EXPECT_EQ(status.value("IsDDCCIFailed").toInt(), 0);
    const struct {
        const char* key;
        int value;
    } read[] = {
        {"currentBrightnesss", 50}, {"currentContrast", 70},    {"currentSharpness", 50},
        {"currentPicModeIndex", 11}, {"currentResponseTime", 2}, {"currentFreeSync", 2},
        {"currentBlackStabilizer", 50}, {"BlurMotionReduction", 2}, {"ModelID", 16469},
    };
    for (const auto& r : read)
        EXPECT_EQ(status.value(r.key).toInt(), r.value) << r.key;
    EXPECT_EQ(status.value("SupportedPictureModeList").toString(), "6145#$#0#$#3");

    const struct {
        const char* command;
        const char* reply;
        int code;
        const char* value;
        // What both the reply and the monitor must show afterwards. It equals the value sent
        // except for 0xF9, where step 4 of 20 becomes 4 * 100 / 20 = 20.
        int held;
    } writes[] = {
        {"updateMonitorControlCmd", "updateMonitorControlResponse", 0x10, "73", 73},
        {"updateMonitorControlCmd", "updateMonitorControlResponse", 0x12, "40", 40},
        {"updateMonitorControlCmd", "updateMonitorControlResponse", 0xFA, "1", 1},
        {"CmdUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSetting", 0xF9, "4", 20},
        {"CmdUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSetting", 0xF8, "3", 3},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.code);
        const QVariantMap reply =
            ask(w.command, {{"MonitorID", "1"}, {"Command", w.code}, {"Value", w.value}}, w.reply, kMaker);
        EXPECT_EQ(reply.value("Value").toInt(), w.held);
        EXPECT_EQ(vcp(kMaker, static_cast<std::uint8_t>(w.code)), w.held);
    }
}

// The quit has to arrive while start-up is still retrying, so the agent is started with startAgent
// and not with startDisplayAgent, which hands back the start-up's result. The test only waits
// until the agent answers a request, then quits it.
TEST_F(AgentProcesses, QuitDuringTheSdkStartUpEndsTheAgentCleanly)
{
    // Another maker's monitor keeps the start-up retrying for seconds.
    const QString other = QString::number(kOther);
    // In the order main documents: G-SYNC class, first initialisation, application-position
    // display, and the agent's own display.
    QProcess* agent = startAgent({"0", "1", "2", other});
    bool listening = false;
    // A request posted before the agent listens brings no reply, so it is repeated, at most 40
    // times with 250 ms each, about 10 seconds in all. The first reply ends the loop.
    for (int attempt = 0; attempt < 40 && !listening; ++attempt) {
        inbox->clear();
        center->post("GetMonitorOpcodeValue", QString(), {{"MonitorID", other}, {"Command", 16}});
        listening = spinUntil([&] { return !inbox->named("GetMonitorOpcodeValueResponse").empty(); }, 250);
    }
    ASSERT_TRUE(listening);
    // Nothing has been read yet: the reply says the read failed.
    EXPECT_EQ(inbox->named("GetMonitorOpcodeValueResponse")[0].userInfo.value("Value").toInt(), 65535);
    quitAll({});
    EXPECT_EQ(agent->state(), QProcess::NotRunning);
}

// The test is the application here: its end closes the pipe on the agent's
// standard input and sends the parent-death signal. Either ends the agent as
// the quit notice does, its layout store whole; the terminal's Ctrl-C and
// hang-up are the application's to act on.
TEST_F(AgentProcesses, AnAgentEndsWithTheApplicationThatStartedIt)
{
    struct Case {
        const char* name;
        std::uint32_t display;
        std::function<void(QProcess&)> applicationGoes;
    };
    // The cases need different displays: each run is expected to add one layout to the same
    // settings file, and the size check below relies on that, 1 after the first run and 2 after
    // the second.
    const Case cases[] = {
        {"its standard input reaches its end", kMaker, [](QProcess& agent) { agent.closeWriteChannel(); }},
        {"its parent-death signal", 2,
         [](QProcess& agent) { ::kill(static_cast<pid_t>(agent.processId()), SIGTERM); }},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++runs;
        inbox->clear();
        const QString id = QString::number(c.display);
        QProcess* agent = startAgent({"0", "1", id, id});
        // By now the agent has stored the display's layout.
        ASSERT_FALSE(waitFor("UpdateScreenSplitView", c.display).isEmpty());
        ::kill(static_cast<pid_t>(agent->processId()), SIGINT);
        ::kill(static_cast<pid_t>(agent->processId()), SIGHUP);
        // The request is posted after SIGINT and SIGHUP, whose default action would end the
        // process, so a reply shows that the agent outlived them.
        EXPECT_FALSE(ask("ISDMRSupportrd", {{"MonitorID", id}}, "ResponseIsDMRSupported", c.display).isEmpty())
            << "a terminal's signal ended the agent";

        c.applicationGoes(*agent);
        EXPECT_TRUE(spinUntil([&] { return agent->state() == QProcess::NotRunning; }, 15000));
        // NormalExit tells a return from main apart from death by the signal: an unhandled SIGTERM
        // would be reported as CrashExit.
        EXPECT_EQ(agent->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(agent->exitCode(), 0);
        const QString settings = dir.filePath("config/Dismora/DMRMultiMonitor/Dismora2.plist");
        // The list must hold the layouts of all runs so far, so the second agent has to add its
        // entry without losing the first.
        EXPECT_EQ(PlistFile::getDataFromPath(settings, QStringLiteral("ScreenSplitMode")).toList().size(), runs);
    }
    EXPECT_EQ(runs, 2);
}

// Runs the probe once for each trust state, set before the process starts. The probe ends by
// itself, so quitAll is not needed. Failed expectations do not leave the loop, so trouble with one
// state still leaves the other tested.
TEST_F(AgentProcesses, ProbeReportsTrustAndEnds)
{
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        world->setAccessibilityTrusted(trusted);
        inbox->clear();
        QProcess* probe = startAgent({"12345", "12345", "12345", "12345"});
        const bool settled = spinUntil([&] { return !inbox->named("DMRAccessibilityPermissionStatus").empty(); },
                                       kReplyMs);
        EXPECT_TRUE(settled);
        // Without a message the index below would be out of range.
        if (!settled)
            continue;
        EXPECT_EQ(inbox->named("DMRAccessibilityPermissionStatus")[0].userInfo,
                  (QVariantMap{{"MonitorID", 12345}, {"Value", trusted ? "1" : "0"}}));
        EXPECT_TRUE(spinUntil([&] { return probe->state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(probe->exitCode(), 0);
    }
    // The probe must leave the monitor alone: no request may have reached this display in either
    // round.
    EXPECT_TRUE(world->responder(kMaker)->log().empty());
}

// On this road the agent keeps answering, but each reply shows the failure in its own way: a flag
// and a zero brightness in the status, 65535 for a control and -1 for free sync.
TEST_F(AgentProcesses, SecondRoadOpensNoSdk)
{
    world->setRoad(dmrsim::Road::I2cService);
    const QVariantMap status = startDisplayAgent(kMaker);
    EXPECT_EQ(status.value("IsDDCCIFailed").toInt(), 1);
    EXPECT_EQ(status.value("currentBrightnesss").toInt(), 0);
    EXPECT_EQ(ask("updateMonitorControlCmd", {{"MonitorID", "1"}, {"Command", 16}, {"Value", "20"}},
                  "updateMonitorControlResponse", kMaker)
                  .value("Value")
                  .toInt(),
              65535);
    EXPECT_EQ(ask("CmdGetGameSettings", {{"MonitorID", "1"}}, "ResponseGetGameSettings", kMaker)
                  .value("currentFreeSync")
                  .toInt(),
              -1);
    EXPECT_EQ(vcp(kMaker, 0x10), 50);
    // The unchanged 50 alone would not rule out reads; an empty log shows that the monitor
    // received no request at all.
    EXPECT_TRUE(world->responder(kMaker)->log().empty());
    quitAll({{"MonitorID", "ApplyAll"}});
}

// One agent goes through every stage in turn: three kinds of bad answer, refused writes, then an
// unplugged display. Each fault is cleared before the next stage so that a failure points to one
// cause, and the state check at the end shows that the process is still running.
TEST_F(AgentProcesses, FaultsAndAnUnpluggedDisplayNeverStopAnAgent)
{
    startDisplayAgent(kMaker);
    const dmrsim::FaultKind faults[] = {dmrsim::FaultKind::NoAnswer, dmrsim::FaultKind::BadChecksum,
                                        dmrsim::FaultKind::WrongOpcode};
    for (dmrsim::FaultKind kind : faults) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The monitor holds 50 throughout the loop, so a reply of 65535 shows that the bad answer
        // was rejected and not passed on as a reading.
        const auto result = world->addFault(kMaker, {kind, -1, 0x99});
        EXPECT_EQ(result, dmrsim::kOk);
        if (result != dmrsim::kOk)
            continue;
        EXPECT_EQ(ask("GetMonitorOpcodeValue", {{"MonitorID", "1"}, {"Command", 16}}, "GetMonitorOpcodeValueResponse",
                      kMaker)
                      .value("Value")
                      .toInt(),
                  65535);
        // A fault left in place would carry over to the next kind and blur the write check after
        // the loop.
        const auto cleared = world->clearFaults(kMaker);
        EXPECT_EQ(cleared, dmrsim::kOk);
        if (cleared != dmrsim::kOk)
            continue;
    }
    // A monitor that acknowledges nothing: nothing is written, and the
    // read-back fails too.
    ASSERT_EQ(world->addFault(kMaker, {dmrsim::FaultKind::WriteNak, -1, 0}), dmrsim::kOk);
    EXPECT_EQ(ask("updateMonitorControlCmd", {{"MonitorID", "1"}, {"Command", 16}, {"Value", "20"}},
                  "updateMonitorControlResponse", kMaker)
                  .value("Value")
                  .toInt(),
              65535);
    // The agent's own read-back fails here, so only vcp can confirm that the 20 did not arrive.
    EXPECT_EQ(vcp(kMaker, 0x10), 50);
    ASSERT_EQ(world->clearFaults(kMaker), dmrsim::kOk);

    ASSERT_EQ(world->setConnected(kMaker, false), dmrsim::kOk);
    const QVariantMap gone = ask("ISDMRSupportrd", {{"MonitorID", "1"}}, "ResponseIsDMRSupported", kMaker);
    // The session had started: what the display no longer answers reads as
    // unsupported, not as a DDC/CI failure.
    EXPECT_EQ(gone.value("IsDDCCIFailed").toInt(), 0);
    EXPECT_EQ(gone.value("currentBlackStabilizer").toInt(), 255);
    // With the display unplugged, a write is still answered, with the same 65535 as under a fault,
    // so the requester is not left waiting.
    EXPECT_EQ(ask("updateMonitorControlCmd", {{"MonitorID", "1"}, {"Command", 16}, {"Value", "20"}},
                  "updateMonitorControlResponse", kMaker)
                  .value("Value")
                  .toInt(),
              65535);
    ASSERT_EQ(world->setConnected(kMaker, true), dmrsim::kOk);
    EXPECT_EQ(agents.front()->state(), QProcess::Running);
    quitAll({});
}

}  // namespace
}  // namespace agenttest
