// The main application with real agent processes, a private session bus and
// the virtual world's daemon: the monitor list, the agents' arguments, the
// status of every monitor, re-initialisation on plug and unplug, and quit.
#include "Dismora/core/AgentLauncher.h"
#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/SessionInstance.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/tests/AgentsFixture.h"
#include "platform/core/Paths.h"
#include "platform/core/tests/TempTree.h"
#include "platform/display/DisplayServices.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "shared/PlistFile.h"
#include "sim/WorldAccess.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

using dmrtest::MonitorSpec;

// The build directory is joined into both paths when the test is compiled, so the agent and the
// application must be built there before these cases run.
const QString kAgent = QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor");
const QString kDismora = QStringLiteral(DMR_BINARY_DIR "/bin/Dismora");
// An upper limit for waits on real processes, not a fixed pause: a case goes on as soon as its
// condition holds.
constexpr int kTimeoutMs = 30000;

// Signal 0 delivers nothing and only asks whether the pid exists. A child that has ended but has
// not been reaped still exists, so false also means that somebody has collected it.
bool alive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Runs the delegate inside the test process, while the agents and the world's daemon are processes
// of their own. A case calls startWorld first and then startDelegate, since the delegate reads its
// displays from the world. Both return before the agents have answered, so results are awaited
// with spinUntil.
class DismoraProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        // The quit notices of this program's cases never reach the agents of
        // another program running beside it.
        ASSERT_TRUE(dmrtest::ownSessionBus());
        // The environment comes before any centre, world or process is made, because child
        // processes get a copy of it when they start and would miss a later change.
        tree.setEnv("HOME", tree.root().c_str());
        // The XDG variables outrank HOME, so a value from the developer's own session could lead
        // files out of the private tree.
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "DISMORA_NOTIFICATIONS"})
            tree.setEnv(v, nullptr);
        tree.setEnv("DISMORA_BACKEND", "sim");
        tree.setEnv("DISMORA_SIM_SOCKET", tree.path("sim.sock").c_str());
        tree.setEnv("DMR_PROBE_LOG", tree.path("probe.log").c_str());
        tree.setEnv("QT_QPA_PLATFORM", "offscreen");
        // A centre left by an earlier case is dropped first, so the observers below are hung on
        // one fetched under this case's environment.
        dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
        auto center = dmr::DistributedNotificationCenter::defaultCenter();
        for (const char* name : {"ISDMRSupportrd", "quitDMRMonitorManager", "GetMonitorStatusResponseCLI"}) {
            // The observers are registered under the address of recorder, which is the key
            // TearDown uses to remove them. Their lambda holds this fixture's pointer and must not
            // outlive it.
            center->observe(QString::fromLatin1(name), &recorder,
                            [this](const QString& n, const QString&, const QVariantMap& info) { posted.append({n, info}); });
        }
    }

    void TearDown() override
    {
        // The delegate goes first, while the centre, the display services and the world it works
        // with are still there.
        delegate.reset();
        dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(&recorder);
        dmr::DisplayServices::setInstance(nullptr);
        stopWorld();
    }

    // May be called again within a case, as the looping cases do: each call replaces the former
    // daemon and its connection.
    void startWorld(const std::vector<MonitorSpec>& monitors, const nlohmann::json& apps = nlohmann::json::array(),
                    const std::string& road = "sdk")
    {
        stopWorld();
        dmrtest::startWorldDaemon(tree, dmrtest::realMonitorWorldText(monitors, apps, road), sim, access);
        // Display services that belong to the former world must not be carried over to the next
        // delegate.
        dmr::DisplayServices::setInstance(nullptr);
    }

    // Does nothing harmful when no world runs, which startWorld relies on at its first call. The
    // connection is closed before the daemon is told to end, and the wait keeps the old daemon
    // from overlapping with the next one.
    void stopWorld()
    {
        access.reset();
        if (sim) {
            sim->terminate();
            sim->waitForFinished();
        }
        sim.reset();
    }

    void startDelegate()
    {
        // What the application installs before it builds its delegate.
        QString tablesError;
        ASSERT_TRUE(FirmwareServiceTables::installShipped(&tablesError)) << tablesError.toStdString();
        // The two answers are fixed here, so a case does not depend on the permissions or the
        // installed programs of the machine it runs on.
        AppDelegate::Environment env;
        env.agentProgram = kAgent;
        env.accessibilityTrusted = [] { return true; };
        env.applicationInstalled = [](const QString&) { return false; };
        delegate = std::make_unique<AppDelegate>(env);
        // Connected before the launch, so that an announcement made during it is counted as well.
        // The counter is not reset here; cases that wait on it more than once set it to 0
        // themselves.
        QObject::connect(delegate.get(), &AppDelegate::screenParameterChanged, [this] { ++reinits; });
        delegate->applicationDidFinishLaunching();
    }

    // The command lines of the agents running now (pid, four arguments).
    static QList<QPair<qint64, QStringList>> commandLines(const QList<qint64>& pids)
    {
        QList<QPair<qint64, QStringList>> out;
        for (qint64 pid : pids) {
            const QStringList args = dmrtest::argumentsOf(pid);
            // A process that has already gone yields no arguments and is skipped. 12345 is the
            // number the permission probe runs under, so the result can be shorter than the list
            // of pids.
            if (!args.isEmpty() && args.last() != QLatin1String("12345"))
                out.append({pid, args});
        }
        return out;
    }
    // Reads the arguments from the running processes themselves, whereas monitorAgents gives the
    // launcher's own record; the cases compare both with what they expect.
    QList<QPair<qint64, QStringList>> agentStarts() const { return commandLines(delegate->agents().runningPids()); }
    // The monitors whose agents run, the probe left out.
    QList<std::uint32_t> monitorAgents() const
    {
        QList<std::uint32_t> out = delegate->agents().runningDisplays();
        out.removeAll(AgentLauncher::kProbeDisplay);
        return out;
    }

    bool everyMonitorReported() const
    {
        // An empty list counts as not reported. Otherwise a wait would succeed at once, before the
        // delegate has found any monitor.
        if (delegate->m_cObjMonitorListPtr.isEmpty())
            return false;
        for (const auto& r : delegate->m_cObjMonitorListPtr) {
            // Both values have to be in: a monitor with brightness support but a menu value still
            // at 0 keeps the wait going.
            if (!r->m_bBrightnessSupported || r->m_eSupportedMenu == 0)
                return false;
        }
        return true;
    }

    QString tracker(const QString& file, const char* key) const
    {
        // Values are compared as text, so a count reads "0" and a flag reads "false".
        return PlistFile::getDataFromPath(file, QString::fromLatin1(key)).toString();
    }

    // Declared first and so destroyed last: the private HOME, the socket and the probe log lie in
    // it, and the members below may still use them.
    TempTree tree;
    std::unique_ptr<QProcess> sim;
    std::shared_ptr<dmrsim::WorldAccess> access;
    std::unique_ptr<AppDelegate> delegate;
    QObject recorder;
    // Kept in order of arrival, which matters where a case looks at the first entry.
    QList<QPair<QString, QVariantMap>> posted;
    int reinits = 0;
};

// The cases give display n the serial 10 + n and the brightness 40 + n, so a reading tells which
// monitor it came from. The vendor needs three capital letters, which are packed five bits each
// into the EDID: ZRT is 26, 18 and 20, giving 0x6A54.
MonitorSpec spec(std::uint32_t id, std::uint32_t serial, int brightness, std::string vendor = "ZRT")
{
    MonitorSpec m;
    m.id = id;
    m.serial = serial;
    m.brightness = brightness;
    m.vendor = std::move(vendor);
    m.name = m.vendor == "ZRT" ? "ZRT 27Q900" : "OTHER 24";
    return m;
}

// Uses EXPECT and continue rather than ASSERT inside the loop, so that one failing set of monitors
// does not hide the results of the others.
TEST_F(DismoraProcessTest, EveryMonitorGetsItsAgentAndItsStatus)
{
    struct Case {
        const char* name;
        std::vector<MonitorSpec> monitors;
        // Display IDs expected in the delegate's list, in order. In the last case display 3 has
        // the vendor ABC and is left out, which gives 1, 2, 4.
        QList<std::uint32_t> listed;
    };
    const std::vector<Case> cases = {
        {"one monitor", {spec(1, 11, 41)}, {1}},
        {"two monitors", {spec(1, 11, 41), spec(2, 12, 42)}, {1, 2}},
        {"four displays, one of another maker", {spec(1, 11, 41), spec(2, 12, 42), spec(3, 13, 43, "ABC"), spec(4, 14, 44)},
         {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notices of the previous round must go, because the check on the first notice below is
        // about this round's start.
        posted.clear();
        startWorld(c.monitors);
        startDelegate();
        const bool settled = spinUntil(
            [this] { return !delegate->readIsAppInitInProgress() && everyMonitorReported(); }, kTimeoutMs);
        EXPECT_TRUE(settled);
        if (!settled)
            continue;

        QList<std::uint32_t> listed;
        for (const auto& r : delegate->m_cObjMonitorListPtr)
            listed.append(r->m_cDisplayId);
        EXPECT_EQ(listed, c.listed);
        // Display 4 was made with brightness 44, so the value must have come from its own agent
        // and not from a neighbour's.
        for (const auto& r : delegate->m_cObjMonitorListPtr)
            EXPECT_EQ(r->m_dBrightness, 40 + r->m_cDisplayId) << r->m_cDisplayId;

        const auto starts = agentStarts();
        EXPECT_EQ(starts.size(), c.listed.size());
        // The lists are indexed side by side below, so unequal lengths must not get that far.
        if (starts.size() != c.listed.size())
            continue;
        // The last argument is the display ID. The second is "1" on a first launch;
        // UnplugAndPlugReplaceTheAgents sees "0" there after a re-initialisation.
        for (int i = 0; i < starts.size(); ++i)
            EXPECT_EQ(starts[i].second, (QStringList{"0", "1", "1", QString::number(c.listed[i])}));
        EXPECT_EQ(monitorAgents(), c.listed);

        EXPECT_EQ(tracker(IPCServerManager::launchTrackerFile(), "MESSAGE"), QStringLiteral("JSON_KEY_LAUNCHED_WITHOUT_POPUP"));
        EXPECT_EQ(tracker(IPCServerManager::clientCountTrackerFile(), "JSON_KEY_MESSAGE_TOTAL_CLIENT_COUNT"), QStringLiteral("0"));
        EXPECT_EQ(tracker(IPCServerManager::reInitTrackerFile(), "MESSAGE_APP_INITIALIZING"), QStringLiteral("false"));
        // This notice may come in after the monitors have reported, so it gets a wait of its own.
        // Its arrival also guarantees that posted has a first entry.
        const bool asked = spinUntil([this] {
            return std::any_of(posted.begin(), posted.end(), [](const auto& p) { return p.first == "ISDMRSupportrd"; });
        });
        EXPECT_TRUE(asked);
        if (!asked)
            continue;
        EXPECT_EQ(posted.first().first, QStringLiteral("quitDMRMonitorManager")) << "stray agents are told first";

        // Quit ends every agent.
        delegate->applicationWillTerminate();
        // Checked without waiting: the agents must be gone by the time applicationWillTerminate
        // returns.
        for (const auto& s : starts)
            EXPECT_FALSE(alive(s.first)) << s.first;
        // The next round stops this world, so its delegate must not live on into it.
        delegate.reset();
    }
}

TEST_F(DismoraProcessTest, MirroredDisplaysStartNoAgent)
{
    MonitorSpec mirrored = spec(2, 12, 42);
    mirrored.mirrorOf = 1;
    startWorld({spec(1, 11, 41), mirrored});
    startDelegate();
    // Mirror mode is the sign that the displays have been examined. Without this wait the two
    // empty lists below would pass before anything had happened.
    ASSERT_TRUE(spinUntil([this] { return delegate->fetchIsMirrorMode(); }, kTimeoutMs));
    EXPECT_TRUE(monitorAgents().isEmpty());
    EXPECT_TRUE(delegate->m_cObjMonitorListPtr.isEmpty());
}

TEST_F(DismoraProcessTest, UnplugAndPlugReplaceTheAgents)
{
    startWorld({spec(1, 11, 41), spec(2, 12, 42)});
    startDelegate();
    ASSERT_TRUE(spinUntil([this] { return everyMonitorReported(); }, kTimeoutMs));
    const auto first = agentStarts();
    ASSERT_EQ(first.size(), 2);

    // Only the world is changed; the delegate has to notice the unplugged display by itself.
    ASSERT_EQ(access->setConnected(2, false), dmrsim::kOk);
    ASSERT_TRUE(spinUntil([this] { return reinits >= 2; }, kTimeoutMs)) << "re-initialised once, announced twice";
    EXPECT_EQ(delegate->m_cObjMonitorListPtr.size(), 1);
    // Includes the agent of display 1, which stayed plugged in: a re-initialisation replaces every
    // agent, not just that of the missing monitor.
    for (const auto& s : first)
        EXPECT_FALSE(alive(s.first)) << "old agent " << s.first << " still runs";
    const auto second = agentStarts();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].second, (QStringList{"0", "0", "1", "1"}));
    EXPECT_EQ(tracker(IPCServerManager::reInitTrackerFile(), "MESSAGE_APP_INITIALIZING"), QStringLiteral("false"));
    // The new agent has to settle before the next change, so that the two re-initialisations do
    // not run into each other.
    ASSERT_TRUE(spinUntil([this] { return everyMonitorReported(); }, kTimeoutMs));

    // Without this the wait below could end at once, as the counter already stands at 2 and the
    // old one-monitor list has reported.
    reinits = 0;
    ASSERT_EQ(access->setConnected(2, true), dmrsim::kOk);
    ASSERT_TRUE(spinUntil([this] { return reinits >= 2 && everyMonitorReported(); }, kTimeoutMs));
    EXPECT_FALSE(alive(second[0].first));
    const auto third = agentStarts();
    ASSERT_EQ(third.size(), 2);
    EXPECT_EQ(third[0].second, (QStringList{"0", "0", "1", "1"}));
    EXPECT_EQ(third[1].second, (QStringList{"0", "0", "1", "2"}));
    // Display 2 was made with 42, so its status was read again after it came back.
    EXPECT_EQ(delegate->readDisplayInfoByID(2)->m_dBrightness, 42);
}

TEST_F(DismoraProcessTest, AReinitialisationEndsTheAgentsWithoutReportingThemDead)
{
    // The first road re-initialises on the interface thread, the second on
    // its queue while the event loop runs on.
    for (const char* road : {"sdk", "i2c-service"}) {
        SCOPED_TRACE(road);
        // Each road is judged by its own announcements, not by those of the round before.
        reinits = 0;
        startWorld({spec(1, 11, 41), spec(2, 12, 42)}, nlohmann::json::array(), road);
        startDelegate();
        const bool settled = spinUntil(
            [this] { return monitorAgents().size() == 2 && !delegate->readIsAppInitInProgress(); }, kTimeoutMs);
        EXPECT_TRUE(settled);
        if (!settled)
            continue;
        QList<std::uint32_t> died;
        // Connected once the agents have settled, so the list holds just the ends reported from
        // the unplugging on. Agents stopped on purpose must not show up in it.
        QObject::connect(&delegate->agents(), &AgentLauncher::agentDied,
                         [&died](std::uint32_t display, int) { died.append(display); });
        const auto result = access->setConnected(2, false);
        EXPECT_EQ(result, dmrsim::kOk);
        if (result != dmrsim::kOk)
            continue;
        // Waits for the announcement and for display 1 to be the sole monitor agent, since the
        // announcement alone does not show that the replacement is running.
        const bool reinitialised = spinUntil(
            [this] { return reinits >= 1 && monitorAgents() == QList<std::uint32_t>{1}; }, kTimeoutMs);
        EXPECT_TRUE(reinitialised);
        if (!reinitialised)
            continue;
        EXPECT_TRUE(died.isEmpty()) << died.size() << " agents reported dead";
        // Each tracker was rewritten several times; beside each lies its
        // lock, nothing else.
        const QDir support(QString::fromStdString(dmr::Paths::supportDir()));
        // The filter takes in any file whose name starts with DMR_App_, so a leftover copy with
        // another ending would lengthen the list and fail the comparison. Sorting by name puts
        // each tracker directly before its lock.
        EXPECT_EQ(support.entryList({QStringLiteral("DMR_App_*")}, QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{"DMR_App_Client_Count_Tracker_CLI.plist", "DMR_App_Client_Count_Tracker_CLI.plist.lock",
                               "DMR_App_Launch_Tracker_CLI.plist", "DMR_App_Launch_Tracker_CLI.plist.lock",
                               "DMR_App_ReInit_Tracker_CLI.plist", "DMR_App_ReInit_Tracker_CLI.plist.lock"}));
        delegate->applicationWillTerminate();
        delegate.reset();
    }
}

TEST_F(DismoraProcessTest, AnAgentThatDiesIsNoticed)
{
    startWorld({spec(1, 11, 41)});
    startDelegate();
    ASSERT_TRUE(spinUntil([this] { return everyMonitorReported(); }, kTimeoutMs));
    QList<std::uint32_t> died;
    // Connected before the kill, so the report cannot be missed. SIGKILL cannot be caught, which
    // means the agent has no chance to announce its own end.
    QObject::connect(&delegate->agents(), &AgentLauncher::agentDied, [&died](std::uint32_t display, int) { died.append(display); });
    const auto agents = agentStarts();
    ASSERT_EQ(agents.size(), 1);
    ::kill(static_cast<pid_t>(agents[0].first), SIGKILL);
    ASSERT_TRUE(spinUntil([&died] { return !died.isEmpty(); }, kTimeoutMs));
    // Exactly one report, carrying the display ID and not the pid.
    EXPECT_EQ(died, (QList<std::uint32_t>{1}));
    EXPECT_TRUE(monitorAgents().isEmpty());
}

// Runs the application itself as a separate process, so its agents are grandchildren of the test.
// What it does is seen through its exit state, its files, its child processes and the notices that
// reach the recorder.
class DismoraBinaryTest : public DismoraProcessTest {
protected:
    void startDismora(const QString& agent)
    {
        app = std::make_unique<QProcess>();
        app->setProcessChannelMode(QProcess::ForwardedChannels);
        // Copies the environment SetUp prepared, including the private HOME and the world's
        // socket, and adds just the choice of agent program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISMORA_AGENT_PROGRAM"), agent);
        app->setProcessEnvironment(env);
        app->start(kDismora, {});
        // Says merely that the process exists; initialisation is still ahead, so callers wait for
        // the effect they need.
        ASSERT_TRUE(app->waitForStarted());
    }
    // The application's agents: its children that run the agent binary.
    static QList<qint64> agentsOf(qint64 parent) { return dmrtest::childrenNamed(parent, "DMRMultiMonitor"); }
    std::unique_ptr<QProcess> app;
};

TEST_F(DismoraBinaryTest, ProbeAnsweringZeroEndsTheApplication)
{
    startWorld({spec(1, 11, 41)});
    startDismora(QStringLiteral(DMR_BINARY_DIR "/tests/dmr_refusing_probe"));
    ASSERT_TRUE(spinUntil([this] { return app->state() == QProcess::NotRunning; }, kTimeoutMs));
    // A normal exit means the application ended by itself rather than by a crash.
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    // The path is the one SetUp hands out in DMR_PROBE_LOG.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.path("probe.log")))) << "no monitor agent was started";
}

TEST_F(DismoraBinaryTest, ASecondStartRaisesTheFirstAndEnds)
{
    // This process is the session's first Dismora, wired as the program's
    // entry wires it.
    startWorld({spec(1, 11, 41)});
    startDelegate();
    SessionInstance first;
    ASSERT_EQ(first.claim(), SessionInstance::Claim::Owner);
    first.setRaiseHandler([this] { delegate->applicationShouldHandleReopen(); });
    // The first instance must have finished its own start-up, or its late tracker writes and
    // notices would be taken for the second one's.
    ASSERT_TRUE(spinUntil([this] { return everyMonitorReported(); }, kTimeoutMs));
    const auto agents = agentStarts();
    ASSERT_EQ(agents.size(), 1);
    QWidget* window = DMRMainWindowController::sharedDMRMainWindowController().window();
    // Hidden on purpose, so that a visible window later proves it was raised.
    window->hide();
    const QString launchTracker = IPCServerManager::launchTrackerFile();
    // An initialisation by either process would write this file again, so its absence later shows
    // that none took place. The removal also proves that the first start had written it.
    ASSERT_TRUE(QFile::remove(launchTracker));
    posted.clear();

    startDismora(kAgent);
    ASSERT_TRUE(spinUntil([this] { return app->state() == QProcess::NotRunning; }, kTimeoutMs));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    // The request is handled by this process's event loop, so it may take effect only after the
    // second process has ended.
    EXPECT_TRUE(spinUntil([window] { return window->isVisible(); })) << "the first one's window is raised";
    EXPECT_FALSE(QFile::exists(launchTracker)) << "the second one wrote no tracker";

    // A probe answer nobody here asked for (a second start that got this
    // far would send one) changes nothing either.
    dmr::DistributedNotificationCenter::defaultCenter()->post(
        QStringLiteral("DMRAccessibilityPermissionStatus"), QString(),
        {{QStringLiteral("MonitorID"), 12345}, {QStringLiteral("Value"), QStringLiteral("1")}});
    // The stray answer is not among the recorded names, so its delivery cannot be seen directly.
    // This marker is posted after it on the same centre, and once it arrives the checks that
    // nothing happened have something to stand on.
    dmr::DistributedNotificationCenter::defaultCenter()->post(QStringLiteral("GetMonitorStatusResponseCLI"), QString(),
                                                              {{QStringLiteral("MonitorID"), QStringLiteral("sentinel")}});
    ASSERT_TRUE(spinUntil([this] {
        return std::any_of(posted.begin(), posted.end(), [](const auto& p) {
            return p.second.value(QStringLiteral("MonitorID")).toString() == QLatin1String("sentinel");
        });
    }));
    for (const auto& p : std::as_const(posted))
        EXPECT_NE(p.first, QStringLiteral("quitDMRMonitorManager")) << "nothing told the agents to quit";
    EXPECT_FALSE(QFile::exists(launchTracker)) << "the stray answer started no initialisation";
    // Compares pids as well as arguments, so agents restarted with the same command line would
    // fail here.
    EXPECT_EQ(agentStarts(), agents) << "the first one keeps its agents";
    EXPECT_TRUE(alive(agents[0].first));
}

TEST_F(DismoraBinaryTest, TerminationEndsEveryAgent)
{
    startWorld({spec(1, 11, 41), spec(2, 12, 42)});
    startDismora(kAgent);
    // The probe may linger a moment beside the monitors' agents; only the
    // monitors' agents are counted.
    QList<QPair<qint64, QStringList>> lines;
    // The lambda fills lines anew at each try, so the list from the successful try is left for the
    // checks below.
    ASSERT_TRUE(spinUntil([this, &lines] {
        lines = commandLines(agentsOf(app->processId()));
        return lines.size() == 2;
    }, kTimeoutMs));
    // Child processes come in no promised order. The arguments differ only in the display ID, so
    // sorting by them puts display 1 before display 2.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    QList<qint64> agents;
    // The pids are kept from before the signal: once the application is gone, its agents can no
    // longer be found as its children.
    for (const auto& line : lines)
        agents.append(line.first);
    EXPECT_EQ(lines[0].second, (QStringList{"0", "1", "1", "1"}));
    EXPECT_EQ(lines[1].second, (QStringList{"0", "1", "1", "2"}));
    // Two status answers show the agents at work, so the signal meets a running application and
    // not one still starting.
    ASSERT_TRUE(spinUntil([this] {
        return std::count_if(posted.begin(), posted.end(), [](const auto& p) { return p.first == "GetMonitorStatusResponseCLI"; }) >= 2;
    }, kTimeoutMs));
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([this] { return app->state() == QProcess::NotRunning; }, kTimeoutMs));
    // Code 0 shows that the application handles SIGTERM and leaves in its regular way.
    EXPECT_EQ(app->exitCode(), 0);
    for (qint64 pid : agents)
        EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_TRUE(spinUntil([this] {
        return std::any_of(posted.begin(), posted.end(), [](const auto& p) {
            return p.first == "quitDMRMonitorManager" && p.second.value("MonitorID").toString() == "ApplyAll";
        });
    }, kTimeoutMs));
}

}  // namespace
