// Dismora on the run world as scripts/run starts it, ended the ways a user
// ends it: with the start-up firmware offer open (it opens by itself in every
// fresh start), a signal or the command line's exit ends Dismora and every
// agent; killed or crashed, it takes every child it started with it; during a flash the exit is refused and said so, and a signal waits
// for the flash; a command-line update never shares the download folder
// with the start-up check: sent while the check holds it, it is refused as in
// progress, sent once the check has let go, it runs. And scripts/run as a
// newcomer meets it: Ctrl-C ends everything it started before the terminal is
// handed back, the terminal shows what concerns the user while its log keeps
// everything, a Dismora that ends at start is never said to run, a second run
// beside a served world starts nothing, and a world without an update server
// is asked nothing beyond the machine.
#include "Dismora/tests/RunWorldProcesses.h"
#include "shared/PlistFile.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using dmrtest::RunWorldProcesses;
using dmrtest::offscreen;

const QStringList kExit{QStringLiteral("-c"), QStringLiteral("exit")};

// Stopped by a signal, as /proc tells.
bool stopped(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// The processes of a process group, as /proc tells.
QList<qint64> groupMembers(pid_t group)
{
    QList<qint64> members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 && pgrp == group)
            members.append(entry.toLongLong());
    }
    return members;
}

class QuitProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.start(offscreen());
        ASSERT_FALSE(HasFatalFailure());
    }

    // The package folders in the download folder: each complete (its
    // descriptor unpacked), none left half-unpacked.
    QStringList incompletePackageFolders() const
    {
        QStringList incomplete;
        const QDir folder(world.home() + QStringLiteral("/Documents/DMR"));
        for (const QFileInfo& e : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!QFileInfo(e.filePath() + QStringLiteral("/images.txt")).isFile())
                incomplete.append(e.fileName());
        }
        return incomplete;
    }

    static QStringList supported()
    {
        return {QStringLiteral("-c"), QStringLiteral("fwupdatesupported"), QStringLiteral("-t"), QStringLiteral("1"),
                QStringLiteral("-o"), QStringLiteral("get")};
    }
    static inline const QString kSupported = QStringLiteral("This monitor supports firmware update.\n");

    QStringList fwUpdate() const
    {
        return {QStringLiteral("-c"), QStringLiteral("fwupdate"), QStringLiteral("-p"), world.package};
    }

    TempTree tree;
    RunWorldProcesses world{tree};
};

TEST_F(QuitProcessTest, WithTheStartUpOfferOpenEveryWayOfQuittingEndsDismoraAndItsAgents)
{
    struct Case {
        const char* name;
        int signal;  // 0: DMRCLI -c exit
        int exits;   // calls of DMRCLI -c exit made at once
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 0},
        {"SIGINT", SIGINT, 0},
        {"SIGHUP at the session's end", SIGHUP, 0},
        {"DMRCLI -c exit", 0, 1},
        {"two DMRCLI -c exit at once", 0, 2},
    };
    // What an exit may truly say when another one is under way: Dismora
    // ended (whichever of them it heard), or the other one held the port.
    const std::set<std::pair<std::string, int>> trueAnswers = {
        {"Dismora process terminated.\n", 0},
        {"Only one instance of command line interface is allowed. Please wait until the current execution is "
         "completed.\n",
         3},
    };
    // Each case is a fresh start, untouched until the offer shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.startDismora();
        ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
        ASSERT_FALSE(world.agents().isEmpty());
        if (c.signal)
            ::kill(static_cast<pid_t>(world.dismoraPid()), c.signal);
        std::vector<std::unique_ptr<QProcess>> exits;
        for (int i = 0; i < c.exits; ++i) {
            exits.push_back(dmrtest::childProcess(world.env));
            exits.back()->start(RunWorldProcesses::binary("DMRCLI"), kExit);
        }
        int terminated = 0;
        for (const auto& exit : exits) {
            EXPECT_TRUE(exit->waitForFinished(RunWorldProcesses::kStartMs));
            const std::pair<std::string, int> said{exit->readAllStandardOutput().toStdString(), exit->exitCode()};
            EXPECT_EQ(trueAnswers.count(said), 1u) << said.first << " (exit status " << said.second << ")";
            terminated += said.second == 0;
        }
        if (c.exits > 0) {
            EXPECT_GE(terminated, 1);
        }
        EXPECT_TRUE(world.everythingEnded()) << world.log().toStdString();
        EXPECT_EQ(world.dismora().exitCode(), 0);
    }
}

// Ended by no quit at all, Dismora leaves nothing behind: every child it
// started for itself ends within a few seconds, the monitor agents as on the
// quit notice with their stores whole, and a probe that watches nothing (a
// program that only sleeps) through its parent-death signal.
TEST(KilledDismoraProcessTest, EveryChildItStartedEndsWithIt)
{
    // The abort leaves no core file behind.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    struct Case {
        const char* name;
        int signal;
        const char* agentProgram;  // null: the shipped agent
        const char* child;
        int children;  // the start-up probe left out
    };
    const Case cases[] = {
        {"SIGKILL", SIGKILL, nullptr, "DMRMultiMonitor", 2},
        {"an abort", SIGABRT, nullptr, "DMRMultiMonitor", 2},
        {"SIGKILL, its probe a program that watches nothing", SIGKILL, "/bin/sleep", "sleep", 1},
    };
    TempTree tree;
    RunWorldProcesses world{tree};
    world.start(offscreen(), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/two-monitors.json"));
    ASSERT_FALSE(HasFatalFailure());
    const QString agentSettings = world.home() + QStringLiteral("/.config/Dismora/DMRMultiMonitor/Dismora2.plist");
    auto storedLayouts = [&] {
        return PlistFile::getDataFromPath(agentSettings, QStringLiteral("ScreenSplitMode")).toList().size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.agentProgram)
            world.env.insert(QStringLiteral("DISMORA_AGENT_PROGRAM"), QLatin1String(c.agentProgram));
        else
            world.env.remove(QStringLiteral("DISMORA_AGENT_PROGRAM"));
        world.startDismora();
        QList<qint64> children;
        const bool started = spinUntil(
            [&] {
                children.clear();
                for (qint64 pid : dmrtest::childrenNamed(world.dismoraPid(), c.child)) {
                    if (c.agentProgram || dmrtest::argumentsOf(pid).value(3) != QLatin1String("12345"))
                        children.append(pid);
                }
                // Each monitor's agent has stored its layout by then.
                return children.size() == c.children && (c.agentProgram || storedLayouts() == 2);
            },
            RunWorldProcesses::kStartMs);
        struct EndAll {
            const QList<qint64>& pids;
            ~EndAll()
            {
                for (qint64 pid : pids)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        } endAll{children};
        EXPECT_TRUE(started) << children.size() << " children\n" << world.log().toStdString();
        if (!started)
            continue;

        ::kill(static_cast<pid_t>(world.dismoraPid()), c.signal);
        EXPECT_TRUE(spinUntil([&] { return !world.dismoraRuns(); }, RunWorldProcesses::kEndMs));
        EXPECT_EQ(world.dismora().exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(spinUntil([&] { return std::none_of(children.begin(), children.end(), dmrtest::processAlive); },
                              RunWorldProcesses::kEndMs))
            << world.log().toStdString();
        EXPECT_EQ(storedLayouts(), 2);
    }
}

TEST_F(QuitProcessTest, DuringAFlashExitIsRefusedAndASignalWaitsForTheFlashToEnd)
{
    world.startDismora();
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    // A command-line update whose client goes once the flash moves: the
    // flash runs on without it.
    auto update = dmrtest::childProcess(world.env);
    update->start(RunWorldProcesses::binary("DMRCLI"), fwUpdate());
    QByteArray progress;
    ASSERT_TRUE(spinUntil([&] {
        progress += update->readAllStandardOutput();
        return progress.contains("%");
    }, RunWorldProcesses::kStartMs)) << progress.toStdString() << world.log().toStdString();
    update->kill();
    update->waitForFinished();

    const RunWorldProcesses::Result exit = world.cli(kExit);
    EXPECT_EQ(exit.out.toStdString(), "Monitor software update is in progress.\n");
    EXPECT_EQ(exit.status, 3);
    EXPECT_TRUE(world.dismoraRuns());

    ::kill(static_cast<pid_t>(world.dismoraPid()), SIGTERM);
    EXPECT_TRUE(world.waitForLog("a firmware update runs; Dismora quits once it has ended"));
    EXPECT_TRUE(world.everythingEnded(RunWorldProcesses::kStartMs)) << world.log().toStdString();
    EXPECT_TRUE(world.log().contains("the firmware update has ended; Dismora quits")) << world.log().toStdString();

    // The flash was completed: a fresh Dismora reads the new version.
    world.startDismora();
    RunWorldProcesses::Result version;
    EXPECT_TRUE(spinUntil([&] {
        version = world.cli({QStringLiteral("-c"), QStringLiteral("fwversion"), QStringLiteral("-o"),
                             QStringLiteral("get")});
        return version.out.startsWith(QStringLiteral("FW Version value is : ("));
    }, RunWorldProcesses::kStartMs)) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains(QStringLiteral("4.06"))) << version.out.toStdString();
}

// The start-up check holds the download folder from before its first
// request, for the newest firmware version, until it has ended: an update
// server that stalls at that request keeps it there.
TEST_F(QuitProcessTest, AnUpdateSentWhileTheStartUpCheckHoldsTheFolderIsRefusedAsInProgress)
{
    world.startUpdateServer({QStringLiteral("--stop-at"), QStringLiteral("FWLatestVersion.txt")});
    ASSERT_FALSE(HasFatalFailure());
    const auto server = static_cast<pid_t>(world.updateServerPid());
    ASSERT_GT(server, 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    world.startDismora();
    ASSERT_TRUE(spinUntil([&] { return world.cli(supported()).out == kSupported; }, RunWorldProcesses::kStartMs))
        << world.log().toStdString();
    ASSERT_TRUE(spinUntil([server] { return stopped(server); }, RunWorldProcesses::kStartMs))
        << "the start-up check asked nothing" << world.log().toStdString();
    const RunWorldProcesses::Result update = world.cli(fwUpdate(), RunWorldProcesses::kStartMs);
    EXPECT_EQ(update.out.toStdString(), "Monitor software update is in progress.\n") << world.log().toStdString();
    EXPECT_EQ(update.status, 3);

    // Answered, the check goes on and ends as ever.
    ::kill(server, SIGCONT);
    EXPECT_TRUE(world.waitForOffer()) << world.log().toStdString();
    EXPECT_EQ(incompletePackageFolders(), QStringList());
}

TEST_F(QuitProcessTest, AnUpdateSentOnceTheStartUpCheckHasLetGoOfTheFolderCompletes)
{
    world.startDismora();
    // The offer shows once the check has ended.
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    const RunWorldProcesses::Result update = world.cli(fwUpdate(), RunWorldProcesses::kStartMs);
    EXPECT_TRUE(update.out.contains(QStringLiteral("Monitor software update successfully completed.")))
        << update.out.toStdString() << world.log().toStdString();
    EXPECT_EQ(update.status, 0);
    EXPECT_EQ(incompletePackageFolders(), QStringList());
}

// scripts/run as a terminal starts it, --prebuilt on this build: in a process
// group of its own that dies with the test. What it says is what the
// terminal shows.
class RunScript {
public:
    ~RunScript()
    {
        if (m_group > 0)
            ::kill(-m_group, SIGKILL);
    }

    void start(const QProcessEnvironment& env, const QStringList& args = {})
    {
        m_run.setProcessEnvironment(env);
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_run.start(QStringLiteral(DMR_SOURCE_DIR "/scripts/run"),
                    QStringList{QStringLiteral("--prebuilt"), QStringLiteral(DMR_BINARY_DIR)} + args);
        ASSERT_TRUE(m_run.waitForStarted());
        m_group = static_cast<pid_t>(m_run.processId());
    }

    bool saysWithin(const QByteArray& text, int timeoutMs)
    {
        return spinUntil([&] { return said().contains(text); }, timeoutMs);
    }

    // Waits for the log file it named to hold the text.
    bool logsWithin(const QByteArray& text, int timeoutMs)
    {
        return spinUntil([&] { return log().contains(text); }, timeoutMs);
    }

    // Ctrl-C in a terminal signals the whole foreground process group: the
    // script and everything it started.
    void ctrlC() { ::kill(-m_group, SIGINT); }

    bool endsWithin(int timeoutMs)
    {
        const bool ended = spinUntil([&] { return m_run.state() == QProcess::NotRunning; }, timeoutMs);
        said();
        return ended;
    }

    // Nothing of its group runs any more: not the world, its bus, Dismora
    // or an agent.
    bool groupGone() const { return ::kill(-m_group, 0) != 0 && errno == ESRCH; }

    const QByteArray& said()
    {
        m_said += m_run.readAll();
        return m_said;
    }

    QByteArray log()
    {
        static const QRegularExpression kNamed(
            QStringLiteral("Log of this run \\(the output of every process\\): (\\S+)\n"));
        const QRegularExpressionMatch named = kNamed.match(QString::fromUtf8(said()));
        if (!named.hasMatch())
            return {};
        QFile file(named.captured(1));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int exitCode() const { return m_run.exitCode(); }
    qint64 pid() const { return m_group; }

private:
    QProcess m_run;
    pid_t m_group = 0;
    QByteArray m_said;
};

const QStringList kDefaultWorld{QStringLiteral("--world"), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json")};

class RunScriptProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.startBus(offscreen());
        ASSERT_FALSE(HasFatalFailure());
    }

    // Ctrl-C ends the run; the terminal is handed back only once all it
    // started has ended, and it has said so by then.
    void expectCtrlCEndsEverything(RunScript& run)
    {
        run.ctrlC();
        ASSERT_TRUE(run.endsWithin(RunWorldProcesses::kEndMs + 5000)) << run.said().toStdString();
        EXPECT_TRUE(run.groupGone());
        EXPECT_TRUE(run.said().endsWith("scripts/run: stopped (Ctrl-C); everything it started has ended.\n"))
            << run.said().toStdString();
        EXPECT_FALSE(run.said().contains("the virtual world ended")) << run.said().toStdString();
        EXPECT_NE(run.exitCode(), 0);
    }

    // A run of the run world, up to its firmware update offer.
    void startToTheOffer(RunScript& run)
    {
        run.start(session.env);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run.logsWithin("the firmware update offer is shown", RunWorldProcesses::kStartMs))
            << run.said().toStdString() << run.log().toStdString();
    }

    TempTree tree;
    RunWorldProcesses session{tree};
};

TEST_F(RunScriptProcessTest, CtrlCWhileTheOfferShowsEndsEverythingItStarted)
{
    struct Case {
        const char* name;
        bool sessionBus;  // false: the script runs a private bus of its own
    };
    const Case cases[] = {
        {"in a desktop session with its bus", true},
        {"without a session bus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = session.env;
        if (!c.sessionBus)
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        RunScript run;
        run.start(env);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run.logsWithin("the firmware update offer is shown", RunWorldProcesses::kStartMs))
            << run.said().toStdString() << run.log().toStdString();
        expectCtrlCEndsEverything(run);
    }
}

TEST_F(RunScriptProcessTest, TheTerminalShowsWhatConcernsTheUserAndTheLogHoldsEverything)
{
    RunScript run;
    run.start(session.env);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.logsWithin("the firmware update offer is shown", RunWorldProcesses::kStartMs))
        << run.said().toStdString() << run.log().toStdString();
    expectCtrlCEndsEverything(run);

    const QByteArray shown = run.said();
    const QByteArray log = run.log();
    for (const char* line : {"Virtual world firmware-update.json is running", "Update server: http://127.0.0.1:",
                             "Firmware package (for DMRCLI -c fwupdate -p): ", "Dismora is running", "dmr-sim: stopped",
                             "scripts/run: stopped (Ctrl-C)"})
        EXPECT_TRUE(shown.contains(line)) << line << "\n" << shown.toStdString();
    // Dismora's and the agents' information and the engines' trace.
    for (const char* line : {"dismora.fwchain: the firmware update offer is shown", "dismora.app: Created the IPC",
                             "DMRMultiMonitor[", "TL:: "}) {
        EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_FALSE(shown.contains(line)) << line << "\n" << shown.toStdString();
    }
    int lines = 0;
    for (const QByteArray& line : shown.split('\n')) {
        ++lines;
        EXPECT_TRUE(log.contains(line)) << "shown but not logged: " << line.toStdString();
    }
    EXPECT_GT(lines, 5);
    EXPECT_FALSE(shown.contains('\x1e') || log.contains('\x1e'));
}

// What the script opens for itself (the terminal kept for its last words, a
// pipe of bash's own) stays with it: none of the processes it started, the
// agents Dismora started among them, holds one beyond its standard streams.
// What the script was given itself it passes on, as any program does.
TEST_F(RunScriptProcessTest, NothingTheScriptOpensForItselfReachesWhatItStarts)
{
    RunScript run;
    startToTheOffer(run);
    ASSERT_FALSE(HasFatalFailure());
    QList<int> scriptOwn;
    for (int fd : dmrtest::descriptorsOf(run.pid())) {
        const QList<int> ours = dmrtest::descriptorsOf(::getpid());
        if (fd > 2 && std::none_of(ours.begin(), ours.end(), [&](int mine) {
                return dmrtest::sameOpenFile(run.pid(), fd, ::getpid(), mine);
            }))
            scriptOwn.append(fd);
    }
    int agents = 0;
    int started = 0;
    for (qint64 member : groupMembers(static_cast<pid_t>(run.pid()))) {
        if (member == run.pid())
            continue;
        ++started;
        QFile name(QStringLiteral("/proc/%1/comm").arg(member));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "DMRMultiMonitor")
            ++agents;
        for (int fd : dmrtest::descriptorsOf(member)) {
            for (int theirs : scriptOwn) {
                EXPECT_FALSE(fd > 2 && dmrtest::sameOpenFile(member, fd, run.pid(), theirs))
                    << dmrtest::argumentsOf(member).join(u' ').toStdString() << " (" << member << ") fd " << fd
                    << " is the script's fd " << theirs << " (" << dmrtest::targetOf(member, fd).toStdString() << ")";
            }
        }
    }
    // The world, the update server, Dismora, its agent and the terminal's two
    // filters (the session's bus is the test's).
    EXPECT_GE(started, 6);
    EXPECT_GE(agents, 1);
    expectCtrlCEndsEverything(run);
}

// Ctrl-C during a flash: the script says that Dismora finishes the update
// first and for how long it waits, then that the update has ended, and only
// then that everything it started has ended.
TEST_F(RunScriptProcessTest, CtrlCDuringAFlashWaitsForItAndSaysSo)
{
    RunScript run;
    startToTheOffer(run);
    ASSERT_FALSE(HasFatalFailure());
    const QRegularExpressionMatch package =
        QRegularExpression(QStringLiteral("Firmware package \\(for DMRCLI -c fwupdate -p\\): (\\S+)\n"))
            .match(QString::fromUtf8(run.said()));
    ASSERT_TRUE(package.hasMatch()) << run.said().toStdString();
    auto update = dmrtest::childProcess(session.env);
    update->start(RunWorldProcesses::binary("DMRCLI"),
                  {QStringLiteral("-c"), QStringLiteral("fwupdate"), QStringLiteral("-p"), package.captured(1)});
    QByteArray progress;
    ASSERT_TRUE(spinUntil([&] {
        progress += update->readAllStandardOutput();
        return progress.contains("%");
    }, RunWorldProcesses::kStartMs)) << progress.toStdString() << run.log().toStdString();

    run.ctrlC();
    ASSERT_TRUE(run.endsWithin(RunWorldProcesses::kStartMs + RunWorldProcesses::kEndMs)) << run.said().toStdString();
    EXPECT_TRUE(run.groupGone());
    const QByteArray said = run.said();
    qsizetype at = 0;
    for (const char* line : {"a firmware update runs; Dismora quits once it has ended\n",
                             "scripts/run: waiting at most 180 seconds for the firmware update to end.\n",
                             "scripts/run: the firmware update has ended.\n",
                             "scripts/run: stopped (Ctrl-C); everything it started has ended.\n"}) {
        const qsizetype found = said.indexOf(line, at);
        EXPECT_GE(found, at) << "not said in its turn: " << line << said.toStdString();
        at = std::max(at, found);
    }
    EXPECT_FALSE(said.contains("cut short")) << said.toStdString();
    update->waitForFinished();
}

TEST_F(RunScriptProcessTest, ADismoraThatEndsAtStartIsSaidToHaveEndedNeverToRun)
{
    QProcessEnvironment env = session.env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplugin"));
    RunScript run;
    run.start(env, kDefaultWorld);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.endsWithin(RunWorldProcesses::kStartMs)) << run.said().toStdString();
    EXPECT_TRUE(run.groupGone());
    EXPECT_TRUE(run.said().contains("Could not find the Qt platform plugin \"nosuchplugin\""))
        << run.said().toStdString();
    EXPECT_TRUE(run.said().contains("scripts/run: Dismora ended at start (status 134)")) << run.said().toStdString();
    EXPECT_FALSE(run.said().contains("Dismora is running")) << run.said().toStdString();
    EXPECT_EQ(run.exitCode(), 134);
}

TEST_F(RunScriptProcessTest, ASecondRunWhileAWorldIsServedSaysSoAndStartsNothing)
{
    RunScript first;
    first.start(session.env, kDefaultWorld);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(first.saysWithin("Press Ctrl-C to stop.", RunWorldProcesses::kStartMs)) << first.said().toStdString();

    RunScript second;
    second.start(session.env, kDefaultWorld);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(second.endsWithin(RunWorldProcesses::kEndMs)) << second.said().toStdString();
    EXPECT_EQ(second.said().toStdString(), "scripts/run: another virtual world is running on "
                                               + session.env.value(QStringLiteral("DISMORA_SIM_SOCKET")).toStdString()
                                               + "; stop it (Ctrl-C in its terminal) first.\n");
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.groupGone());

    // The first run goes on, its log untouched.
    EXPECT_TRUE(first.log().contains("Dismora is running")) << first.log().toStdString();
    const RunWorldProcesses::Result ping = session.cli({QStringLiteral("-c"), QStringLiteral("ping")});
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n");
    expectCtrlCEndsEverything(first);
}

TEST_F(RunScriptProcessTest, AWorldWithoutAnUpdateServerIsAskedNothingBeyondTheMachine)
{
    RunScript run;
    run.start(session.env, kDefaultWorld);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.saysWithin("Press Ctrl-C to stop.", RunWorldProcesses::kStartMs)) << run.said().toStdString();
    EXPECT_TRUE(run.said().contains("The world default.json has no update server")) << run.said().toStdString();

    // This HOME's settings name no server, so Dismora asks the one its
    // environment names, and that is a port of this machine.
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("Dismora is running \\(pid (\\d+)\\)"))
                                            .match(QString::fromUtf8(run.said()));
    ASSERT_TRUE(pid.hasMatch()) << run.said().toStdString();
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid.captured(1)));
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    const QList<QByteArray> variables = environment.readAll().split('\0');
    QStringList servers;
    for (const QByteArray& v : variables) {
        if (v.startsWith("DISMORA_UPDATE_SERVER="))
            servers.append(QString::fromUtf8(v.mid(int(qstrlen("DISMORA_UPDATE_SERVER=")))));
    }
    ASSERT_EQ(servers.size(), 1);
    const QUrl server(servers.first());
    EXPECT_TRUE(QHostAddress(server.host()).isLoopback()) << servers.first().toStdString();
    expectCtrlCEndsEverything(run);
}

// What the script has said of the world before Dismora starts, the terminal
// does not show again as Dismora's warnings: those lines stay in the log. The
// bridge world has neither an update server nor applications.
TEST_F(RunScriptProcessTest, WhatTheScriptHasSaidOfTheWorldTheLogAloneRepeats)
{
    struct Case {
        const char* said;
        const char* logged;
    };
    const Case cases[] = {
        {"The world nxp-bridge.json has no update server: ", "dismora.fwdownload: Upgrade Error: "},
        {"The world nxp-bridge.json has no applications: ", "dismora.applists: no installed applications found"},
    };
    RunScript run;
    run.start(session.env, {QStringLiteral("--world"), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/nxp-bridge.json")});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.saysWithin("Press Ctrl-C to stop.", RunWorldProcesses::kStartMs)) << run.said().toStdString();
    for (const Case& c : cases)
        EXPECT_TRUE(run.logsWithin(c.logged, RunWorldProcesses::kStartMs)) << c.logged << run.log().toStdString();
    // All that was said, once the run has ended.
    expectCtrlCEndsEverything(run);
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ++rows;
        EXPECT_TRUE(run.said().contains(c.said)) << run.said().toStdString();
        EXPECT_FALSE(run.said().contains(c.logged)) << run.said().toStdString();
    }
    EXPECT_EQ(rows, 2);
}

}  // namespace
