// Test fixture: the application delegate and its windows in this process,
// with real agent processes on the virtual world's daemon and a session bus
// of the test's own, so what the user does in a window reaches the monitor
// and the world's desktop through the real agents.
#pragma once

#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/tests/AppWorld.h"
#include "platform/core/tests/TempTree.h"
#include "platform/display/DisplayServices.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "sim/WorldAccess.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace dmrtest {

// Starts the world's daemon on a world file in the tree, on the tree's
// socket, and connects access to it once it answers.
inline void startWorldDaemon(TempTree& tree, const std::string& worldText, std::unique_ptr<QProcess>& sim,
                             std::shared_ptr<dmrsim::WorldAccess>& access)
{
    std::ofstream(tree.path("world.json")) << worldText;
    sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(QStringLiteral(DMR_BINARY_DIR "/bin/dmr-sim"),
               {QStringLiteral("--world"), QString::fromStdString(tree.path("world.json")), QStringLiteral("--socket"),
                QString::fromStdString(tree.path("sim.sock"))});
    ASSERT_TRUE(sim->waitForStarted());
    ASSERT_TRUE(spinUntil([&] {
        std::string error;
        access = dmrsim::WorldAccess::connect(&error);
        return access != nullptr;
    }));
}

// The application's first initialisation over the real agent binary, in the
// environment as it stands: its agents run and every monitor has answered
// whether it is supported.
inline void startApplication(std::unique_ptr<AppDelegate>& delegate, int timeoutMs)
{
    dmr::DisplayServices::setInstance(nullptr);
    // What the application installs before it builds its delegate.
    QString tablesError;
    ASSERT_TRUE(FirmwareServiceTables::installShipped(&tablesError)) << tablesError.toStdString();
    AppDelegate::Environment env;
    env.agentProgram = QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor");
    env.accessibilityTrusted = [] { return true; };
    env.applicationInstalled = [](const QString&) { return false; };
    delegate = std::make_unique<AppDelegate>(env);
    delegate->applicationDidFinishLaunching();
    AppDelegate* d = delegate.get();
    ASSERT_TRUE(spinUntil(
        [d] {
            if (d->readIsAppInitInProgress() || d->m_cObjMonitorListPtr.isEmpty())
                return false;
            for (const auto& r : d->m_cObjMonitorListPtr)
                if (r->m_eSupportedMenu == 0)
                    return false;
            return true;
        },
        timeoutMs));
}

// The notifications of one name among those a test recorded, in order.
inline QList<QVariantMap> postsNamed(const QList<QPair<QString, QVariantMap>>& posts, const char* name)
{
    QList<QVariantMap> out;
    for (const auto& p : posts) {
        if (p.first == QLatin1String(name))
            out.append(p.second);
    }
    return out;
}

// The user steps through a pop-up with the keyboard to title.
inline void choose(QComboBox* box, const QString& title)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < box->count() && box->currentText() != title; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), title);
}

class AgentsFixture : public ::testing::Test {
public:
    // Real processes come up at their own pace: a generous deadline.
    static constexpr int kTimeoutMs = 30000;

protected:
    void SetUp() override
    {
        ensureQtApp();
        // A post for display 1 must never reach the agent of display 1 of
        // another program running beside this one.
        ASSERT_TRUE(dmrtest::ownSessionBus());
        tree.setEnv("HOME", tree.root().c_str());
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
            tree.setEnv(v, nullptr);
        tree.setEnv("DISMORA_BACKEND", "sim");
        tree.setEnv("DISMORA_SIM_SOCKET", tree.path("sim.sock").c_str());
        tree.setEnv("QT_QPA_PLATFORM", "offscreen");
        dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
    }

    void TearDown() override
    {
        stopDelegate();
        dmr::DisplayServices::setInstance(nullptr);
        access.reset();
        if (sim) {
            sim->terminate();
            sim->waitForFinished();
        }
    }

    // Starts the world's daemon on these monitors and installed
    // applications, then the delegate with its agents.
    void start(const std::vector<MonitorSpec>& monitors, const nlohmann::json& applications = nlohmann::json::array(),
               const std::string& road = "sdk")
    {
        startWorldDaemon(tree, realMonitorWorldText(monitors, applications, road), sim, access);
        ASSERT_FALSE(HasFatalFailure());
        startDelegate();
    }

    // A delegate's first initialisation: its agents run and every monitor
    // has answered whether it is supported.
    void startDelegate() { startApplication(delegate, kTimeoutMs); }

    // Quits as the application does: the agents are told to end.
    void stopDelegate()
    {
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
    }

    int vcp(std::uint8_t code, std::uint32_t display = 1)
    {
        dmrsim::VcpValue value;
        return access->vcp(display, code, &value) == 0 ? value.current : -1;
    }

    DMRMainWindowController& window() { return DMRMainWindowController::sharedDMRMainWindowController(); }

    TempTree tree;
    std::unique_ptr<QProcess> sim;
    std::shared_ptr<dmrsim::WorldAccess> access;
    std::unique_ptr<AppDelegate> delegate;

};

}  // namespace dmrtest
