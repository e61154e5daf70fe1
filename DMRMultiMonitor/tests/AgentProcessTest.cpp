// Real DMRMultiMonitor processes on a virtual world of two monitors (one of
// the maker, one not), each test on a session bus and a world of its own, spoken
// to as the main application speaks to them.
#include "DMRMultiMonitor/agent/tests/Inbox.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "sim/SimServer.h"
#include "sim/World.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace agenttest {
namespace {

constexpr std::uint32_t kMaker = 1;
constexpr std::uint32_t kOther = 2;
// Waits here are real: the agents' SDK and engine sleep in real time.
constexpr int kReplyMs = 20000;

const QStringList kReplies = {"updateMonitorControlResponse", "GetMonitorOpcodeValueResponse",
                              "ResponseUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSettingCLI",
                              "ResponseGetGameSettings", "GetMonitorStatusResponse", "GetMonitorStatusResponseCLI",
                              "ResponseIsDMRSupported", "autoPivotMonitorResponse", "SendScreenSplitModeOfMonitor",
                              "DMRAccessibilityPermissionStatus"};

class AgentProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startBus();
        std::string error;
        world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/two-monitors.json", &error);
        ASSERT_TRUE(world) << error;
        socket = dir.filePath("sim.sock").toStdString();
        server = std::make_unique<dmrsim::SimServer>(world, socket);
        ASSERT_EQ(server->start(&error), dmrsim::kOk) << error;
        serverThread = std::thread([this] { server->run(); });
        ensureQtApp();
        center = std::make_shared<dmr::DBusNotificationCenter>();
        inbox = std::make_unique<Inbox>(*center, kReplies);
    }

    void TearDown() override
    {
        for (const std::unique_ptr<QProcess>& agent : agents) {
            if (agent->state() != QProcess::NotRunning) {
                agent->kill();
                agent->waitForFinished(5000);
            }
        }
        inbox.reset();
        center.reset();
        if (server) {
            server->stop();
            serverThread.join();
        }
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    // A session bus of this test alone: every agent hears every notification,
    // so parallel tests must not share one.
    void startBus()
    {
        bus.start(QStringLiteral("dbus-daemon"),
                  {"--session", "--nofork", "--print-address=1", "--address=unix:dir=" + dir.path()});
        ASSERT_TRUE(bus.waitForStarted(5000));
        QByteArray address;
        while (!address.contains('\n') && bus.waitForReadyRead(5000))
            address += bus.readAllStandardOutput();
        address = address.trimmed();
        ASSERT_FALSE(address.isEmpty());
        busAddress = QString::fromUtf8(address);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    }

    QProcess* startAgent(const QStringList& arguments)
    {
        auto agent = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISMORA_BACKEND", "sim");
        env.insert("DISMORA_SIM_SOCKET", QString::fromStdString(socket));
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        agent->setProcessEnvironment(env);
        agent->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent->setStandardOutputFile(QProcess::nullDevice());
        agent->start(QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor"), arguments);
        EXPECT_TRUE(agent->waitForStarted(5000));
        agents.push_back(std::move(agent));
        return agents.back().get();
    }

    // Starts the agent of a display and waits for its unsolicited status.
    QVariantMap startDisplayAgent(std::uint32_t display)
    {
        const QString id = QString::number(display);
        startAgent({"0", "1", "1", id});
        const QVariantMap status = waitFor("GetMonitorStatusResponseCLI", display);
        EXPECT_FALSE(status.isEmpty()) << "no start-up status from display " << display;
        return status;
    }

    QVariantMap waitFor(const QString& name, std::uint32_t display)
    {
        QVariantMap found;
        spinUntil(
            [&] {
                for (const Inbox::Message& m : inbox->named(name)) {
                    if (m.userInfo.value("MonitorID").toUInt() == display) {
                        found = m.userInfo;
                        return true;
                    }
                }
                return false;
            },
            kReplyMs);
        return found;
    }

    QVariantMap ask(const QString& command, const QVariantMap& userInfo, const QString& reply, std::uint32_t display)
    {
        inbox->clear();
        EXPECT_TRUE(center->post(command, QString(), userInfo));
        return waitFor(reply, display);
    }

    std::uint16_t vcp(std::uint32_t display, std::uint8_t code) const
    {
        dmrsim::VcpValue value;
        EXPECT_EQ(world->vcp(display, code, &value), dmrsim::kOk);
        return value.current;
    }

    void quitAll(const QVariantMap& userInfo)
    {
        center->post("quitDMRMonitorManager", QString(), userInfo);
        for (const std::unique_ptr<QProcess>& agent : agents) {
            EXPECT_TRUE(spinUntil([&] { return agent->state() == QProcess::NotRunning; }, 15000));
            EXPECT_EQ(agent->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(agent->exitCode(), 0);
        }
    }

    QTemporaryDir dir;
    QProcess bus;
    QString busAddress;
    std::shared_ptr<dmrsim::World> world;
    std::string socket;
    std::unique_ptr<dmrsim::SimServer> server;
    std::thread serverThread;
    std::shared_ptr<dmr::DBusNotificationCenter> center;
    std::unique_ptr<Inbox> inbox;
    std::vector<std::unique_ptr<QProcess>> agents;
};

TEST_F(AgentProcesses, AnswerEveryCommandAndQuitTogether)
{
    const QVariantMap maker = startDisplayAgent(kMaker);
    const QVariantMap other = startDisplayAgent(kOther);
    EXPECT_EQ(maker.value("IsDDCCIFailed").toInt(), 0);
    EXPECT_EQ(maker.value("currentBrightnesss").toInt(), 50);
    EXPECT_EQ(maker.value("SupportedPictureModeList").toString(), "6145#$#0#$#3");
    // Another maker's monitor: the SDK start-up fails and says so.
    EXPECT_EQ(other.value("IsDDCCIFailed").toInt(), 1);
    EXPECT_EQ(other.value("currentBrightnesss").toInt(), 0);
    EXPECT_EQ(other.value("SupportedPictureModeList").toString(), "0");

    inbox->clear();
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
    EXPECT_EQ(vcp(kMaker, 0x12), 70);

    EXPECT_EQ(ask("GetMonitorOpcodeValue", {{"MonitorID", "1"}, {"Command", 242}}, "GetMonitorOpcodeValueResponse",
                  kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 242}, {"Value", 1}}));
    EXPECT_EQ(ask("CmdUpdateMonitorGameSetting", {{"MonitorID", "1"}, {"Command", 249}, {"Value", "12"}},
                  "ResponseUpdateMonitorGameSetting", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 249}, {"Value", 12}}));
    EXPECT_EQ(ask("CmdUpdateMonitorGameSettingCLI", {{"MonitorID", "1"}, {"Command", 248}, {"Value", "0"}},
                  "ResponseUpdateMonitorGameSettingCLI", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"Command", 248}, {"currentFreeSync", 0}}));
    EXPECT_EQ(vcp(kMaker, 0xF9), 12);
    EXPECT_EQ(vcp(kMaker, 0xF8), 0);

    const QVariantMap game = ask("CmdGetGameSettings", {{"MonitorID", "1"}}, "ResponseGetGameSettings", kMaker);
    EXPECT_EQ(game.value("currentBlackStabilizer").toInt(), 12);
    EXPECT_EQ(game.value("currentFreeSync").toInt(), 0);
    EXPECT_EQ(game.value("SupportedFreeSync").toInt(), 16469);

    const QVariantMap status = ask("GetMonitorStatusCmd", {{"MonitorID", "1"}}, "GetMonitorStatusResponse", kMaker);
    EXPECT_EQ(status.value("currentBrightnesss").toInt(), 30);
    EXPECT_EQ(status.value("currentSharpness").toInt(), 0);
    EXPECT_EQ(status.value("ModelID").toInt(), 16469);
    EXPECT_TRUE(status.value("IsProfileSupported").toBool());

    inbox->clear();
    center->post("screenSettingsForCLI", QString(), {{"MonitorID", "ApplyAllMonitor"}});
    EXPECT_EQ(waitFor("GetMonitorStatusResponseCLI", kMaker).value("IsFromCLI").toInt(), 1);
    EXPECT_EQ(waitFor("GetMonitorStatusResponseCLI", kOther).value("IsDDCCIFailed").toInt(), 1);

    const QVariantMap support = ask("ISDMRSupportrd", {{"MonitorID", "1"}}, "ResponseIsDMRSupported", kMaker);
    EXPECT_EQ(support.value("currentBlackStabilizer").toInt(), 12);
    EXPECT_EQ(support.value("IsDDCCIFailed").toInt(), 0);
    EXPECT_EQ(ask("IsAutoPivotSupported", {{"MonitorID", 1}}, "autoPivotMonitorResponse", kMaker),
              (QVariantMap{{"MonitorID", 1}, {"autoPivotMonitorStatus", 0}, {"isAutoPivotMonitor", 16469}}));

    inbox->clear();
    center->post("CommandGetScrenSplitModeOfMonitor", QString(), {{"MonitorID", "1"}});
    ASSERT_TRUE(spinUntil([&] { return !inbox->named("SendScreenSplitModeOfMonitor").empty(); }, kReplyMs));
    EXPECT_EQ(inbox->named("SendScreenSplitModeOfMonitor")[0].userInfo, (QVariantMap{{"MonitorID", "1"}, {"Value", ""}}));

    center->post("CmdApplicationPresetPictureMode", QString(), {{"MonitorID", "1"}, {"Command", 21}, {"Value", 28}});
    EXPECT_TRUE(spinUntil([&] { return vcp(kMaker, 0x15) == 28; }, kReplyMs));

    // "GetMonitorStatusCmd" does not accept "ApplyAllMonitor": nobody answers.
    inbox->clear();
    center->post("GetMonitorStatusCmd", QString(), {{"MonitorID", "ApplyAllMonitor"}});
    spinUntil([] { return false; }, 1500);
    EXPECT_TRUE(inbox->named("GetMonitorStatusResponse").empty());

    quitAll({});
}

TEST_F(AgentProcesses, ProbeReportsTrustAndEnds)
{
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        world->setAccessibilityTrusted(trusted);
        inbox->clear();
        QProcess* probe = startAgent({"12345", "12345", "12345", "12345"});
        ASSERT_TRUE(spinUntil([&] { return !inbox->named("DMRAccessibilityPermissionStatus").empty(); }, kReplyMs));
        EXPECT_EQ(inbox->named("DMRAccessibilityPermissionStatus")[0].userInfo,
                  (QVariantMap{{"MonitorID", 12345}, {"Value", trusted ? "1" : "0"}}));
        EXPECT_TRUE(spinUntil([&] { return probe->state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(probe->exitCode(), 0);
    }
    EXPECT_TRUE(world->responder(kMaker)->log().empty());
}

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
    EXPECT_TRUE(world->responder(kMaker)->log().empty());
    quitAll({{"MonitorID", "ApplyAll"}});
}

TEST_F(AgentProcesses, FaultsAndAnUnpluggedDisplayNeverStopAnAgent)
{
    startDisplayAgent(kMaker);
    const dmrsim::FaultKind faults[] = {dmrsim::FaultKind::NoAnswer, dmrsim::FaultKind::BadChecksum,
                                        dmrsim::FaultKind::WrongOpcode};
    for (dmrsim::FaultKind kind : faults) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_EQ(world->addFault(kMaker, {kind, -1, 0x99}), dmrsim::kOk);
        EXPECT_EQ(ask("GetMonitorOpcodeValue", {{"MonitorID", "1"}, {"Command", 16}}, "GetMonitorOpcodeValueResponse",
                      kMaker)
                      .value("Value")
                      .toInt(),
                  65535);
        ASSERT_EQ(world->clearFaults(kMaker), dmrsim::kOk);
    }
    // A monitor that acknowledges nothing: nothing is written, and the
    // read-back fails too.
    ASSERT_EQ(world->addFault(kMaker, {dmrsim::FaultKind::WriteNak, -1, 0}), dmrsim::kOk);
    EXPECT_EQ(ask("updateMonitorControlCmd", {{"MonitorID", "1"}, {"Command", 16}, {"Value", "20"}},
                  "updateMonitorControlResponse", kMaker)
                  .value("Value")
                  .toInt(),
              65535);
    EXPECT_EQ(vcp(kMaker, 0x10), 50);
    ASSERT_EQ(world->clearFaults(kMaker), dmrsim::kOk);

    ASSERT_EQ(world->setConnected(kMaker, false), dmrsim::kOk);
    const QVariantMap gone = ask("ISDMRSupportrd", {{"MonitorID", "1"}}, "ResponseIsDMRSupported", kMaker);
    EXPECT_EQ(gone.value("IsDDCCIFailed").toInt(), 1);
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
