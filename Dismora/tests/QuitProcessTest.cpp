// Dismora on the run world as scripts/run starts it, ended the ways a user
// ends it: with the start-up firmware offer open (it opens by itself in every
// fresh start), a signal or the command line's exit ends Dismora and every
// agent; during a flash the exit is refused and said so, and a signal waits
// for the flash; a command-line update never shares the download folder
// with the start-up check: sent while the check holds it, it is refused as in
// progress, sent once the check has let go, it runs; Ctrl-C of scripts/run
// ends everything it started.
#include "Dismora/tests/RunWorldProcesses.h"

#include <QRegularExpression>

#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using dmrtest::RunWorldProcesses;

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

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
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
    int runs = 0;
    // Each case is a fresh start, untouched until the offer shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++runs;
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
    EXPECT_EQ(runs, 4);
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
    EXPECT_NE(exit.status, 0);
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

// Ctrl-C in a terminal signals the whole foreground process group: the
// script, the world, its update server, Dismora and the agents.
TEST(RunScriptProcessTest, CtrlCWhileTheOfferShowsEndsEverythingItStarted)
{
    TempTree tree;
    RunWorldProcesses session(tree);
    session.startBus(offscreen());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QProcess run;
    run.setProcessEnvironment(session.env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    run.start(QStringLiteral(DMR_SOURCE_DIR "/scripts/run"), {QStringLiteral("--prebuilt"), QStringLiteral(DMR_BINARY_DIR)});
    ASSERT_TRUE(run.waitForStarted());
    const pid_t group = static_cast<pid_t>(run.processId());
    QByteArray said;
    const bool offered = spinUntil([&] {
        said += run.readAll();
        return said.contains("the firmware update offer is shown");
    }, RunWorldProcesses::kStartMs);
    if (!offered)
        ::kill(-group, SIGKILL);
    ASSERT_TRUE(offered) << said.toStdString();

    ::kill(-group, SIGINT);
    EXPECT_TRUE(spinUntil([&] {
        said += run.readAll();
        return run.state() == QProcess::NotRunning;
    }, RunWorldProcesses::kEndMs + 5000)) << said.toStdString();
    said += run.readAll();
    EXPECT_TRUE(said.contains("scripts/run: stopped (Ctrl-C); everything it started has ended.")) << said.toStdString();
    EXPECT_FALSE(said.contains("the virtual world ended")) << said.toStdString();
    EXPECT_NE(run.exitCode(), 0);
    // Nothing of the group is left: not the world, not Dismora, no agent.
    EXPECT_TRUE(spinUntil([group] { return ::kill(-group, 0) != 0; }, RunWorldProcesses::kEndMs));
    ::kill(-group, SIGKILL);
}

}  // namespace
