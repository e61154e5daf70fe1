// Real DMRMultiMonitor processes on the shipped world of two monitors of the
// maker and another maker's beside them, each test on a session bus and a
// world of its own, spoken to as the main application speaks to them.
#pragma once

#include "DMRMultiMonitor/agent/tests/Inbox.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "testsupport/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace agenttest {

constexpr std::uint32_t kMaker = 1;
constexpr std::uint32_t kOther = 3;  // another maker's
// Waits here are real: the agents' SDK and engine sleep in real time.
constexpr int kReplyMs = 20000;

const QStringList kReplies = {"updateMonitorControlResponse", "GetMonitorOpcodeValueResponse",
                              "ResponseUpdateMonitorGameSetting", "ResponseUpdateMonitorGameSettingCLI",
                              "ResponseGetGameSettings", "GetMonitorStatusResponse", "GetMonitorStatusResponseCLI",
                              "ResponseIsDMRSupported", "autoPivotMonitorResponse", "SendScreenSplitModeOfMonitor",
                              "DMRAccessibilityPermissionStatus", "UpdateScreenSplitView", "applicationPositionSender"};

class AgentProcesses : public ::testing::Test {
protected:
    // The shipped world the agents run on.
    virtual const char* worldFile() const { return "two-monitors.json"; }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startBus();
        std::string error;
        world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/" + worldFile(), &error);
        ASSERT_TRUE(world) << error;
        socket = dir.filePath("sim.sock").toStdString();
        server = std::make_unique<dmrsim::SimServer>(world, socket);
        ASSERT_EQ(server->start(&error), dmrsim::kOk) << error;
        serverThread = std::thread([this] { server->run(); });
        ensureQtApp();
        // A connection of this test's own: the process-wide session
        // connection would stay bound to the first test's bus after it ended.
        static int tests = 0;
        connectionName = QStringLiteral("dmr-agent-test-%1").arg(++tests);
        center = std::make_shared<dmr::DBusNotificationCenter>(
            QDBusConnection::connectToBus(bus.address(), connectionName));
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
        QDBusConnection::disconnectFromBus(connectionName);
        if (server) {
            server->stop();
            serverThread.join();
        }
        bus.stop();
    }

    // A session bus of this test alone: every agent hears every notification,
    // so parallel tests must not share one. It is not made the program's
    // session bus, which Qt binds once: the test's own connection and each
    // agent's environment name it.
    void startBus() { ASSERT_TRUE(bus.start(dir.path())); }

    QProcess* startAgent(const QStringList& arguments)
    {
        auto agent = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISMORA_BACKEND", "sim");
        env.insert("DISMORA_SIM_SOCKET", QString::fromStdString(socket));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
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
    dmrtest::SessionBus bus;
    std::shared_ptr<dmrsim::World> world;
    std::string socket;
    std::unique_ptr<dmrsim::SimServer> server;
    std::thread serverThread;
    QString connectionName;
    std::shared_ptr<dmr::DBusNotificationCenter> center;
    std::unique_ptr<Inbox> inbox;
    std::vector<std::unique_ptr<QProcess>> agents;
};

}  // namespace agenttest
