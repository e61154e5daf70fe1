// The suite as processes, for end-to-end tests: a private session bus, a
// private HOME and command-line port, and the virtual world's daemon on a
// world file, with the environment every further process (Dismora, DMRCLI)
// is started in.
#pragma once

#include "platform/core/tests/TempTree.h"
#include "sim/WorldAccess.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

class SuiteProcesses : public ::testing::Test {
protected:
    // Starts the bus and the daemon on worldFile; a test asserts on
    // HasFatalFailure() afterwards.
    void startSuite(const QString& worldFile)
    {
        ensureQtApp();
        ASSERT_TRUE(bus.start());
        const QString port = freeLoopbackPort();
        ASSERT_FALSE(port.isEmpty());

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("HOME"), QString::fromStdString(tree.root()));
        for (const char* v :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "DISMORA_NOTIFICATIONS"})
            env.remove(QLatin1String(v));
        env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), QString::fromStdString(tree.path("sim.sock")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DMR_CLI_PORT"), port);
        tree.setEnv("DISMORA_SIM_SOCKET", tree.path("sim.sock").c_str());

        sim.setProcessEnvironment(env);
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(DMR_BINARY_DIR "/bin/dmr-sim"),
                  {QStringLiteral("--world"), worldFile, QStringLiteral("--socket"),
                   QString::fromStdString(tree.path("sim.sock"))});
        ASSERT_TRUE(sim.waitForStarted());
        ASSERT_TRUE(spinUntil([this] {
            std::string error;
            access = dmrsim::WorldAccess::connect(&error);
            return access != nullptr;
        }));
    }

    // Starts Dismora in the suite's environment; its log goes to errorLog
    // when one is named, else to the test's own standard error.
    void startDismora(const QString& errorLog = QString())
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(errorLog.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
        if (!errorLog.isEmpty())
            app.setStandardErrorFile(errorLog);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start(QStringLiteral(DMR_BINARY_DIR "/bin/Dismora"), {});
        ASSERT_TRUE(app.waitForStarted());
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            app.waitForFinished();
        }
        access.reset();
        sim.terminate();
        sim.waitForFinished();
        bus.stop();
    }

    TempTree tree;
    dmrtest::SessionBus bus;
    QProcess sim;
    QProcess app;
    QProcessEnvironment env;
    std::shared_ptr<dmrsim::WorldAccess> access;
};
