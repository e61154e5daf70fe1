// Dismora on the run world as scripts/run starts it, ended the ways a user
// ends it: with the start-up firmware offer open (it opens by itself in every
// fresh start), a signal or the command line's exit ends Dismora and every
// agent; during a flash the exit is refused and said so, and a signal waits
// for the flash; a command-line update never shares the download folder
// with the start-up check: sent while the check holds it, it is refused as in
// progress, sent once the check has let go, it runs. And scripts/run as a
// newcomer meets it: Ctrl-C ends everything it started before the terminal is
// handed back, the terminal shows what concerns the user while its log keeps
// everything, a Dismora that ends at start is never said to run, a second run
// beside a served world starts nothing, and a world without an update server
// is asked nothing beyond the machine.
#include "Dismora/tests/RunWorldProcesses.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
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
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP at the session's end", SIGHUP},
        {"DMRCLI -c exit", 0},
    };
    // Each case is a fresh start, untouched until the offer shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.startDismora();
        ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
        ASSERT_FALSE(world.agents().isEmpty());
        if (c.signal) {
            ::kill(static_cast<pid_t>(world.dismoraPid()), c.signal);
        } else {
            const RunWorldProcesses::Result exit = world.cli(kExit);
            EXPECT_EQ(exit.out.toStdString(), "Dismora process terminated.\n");
            EXPECT_EQ(exit.status, 0);
        }
        EXPECT_TRUE(world.everythingEnded()) << world.log().toStdString();
        EXPECT_EQ(world.dismora().exitCode(), 0);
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

}  // namespace
