// Dismora on the run world as scripts/run starts it, at the edges of its run:
// what its agents inherit of it, a start while the previous Dismora is
// quitting, and what DMRCLI answers from the first moment of a start.
#include "Dismora/tests/RunWorldProcesses.h"

#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

using dmrtest::RunWorldProcesses;
using dmrtest::descriptorsOf;
using dmrtest::offscreen;
using dmrtest::sameOpenFile;
using dmrtest::targetOf;

// Each test gets its own tree and a started world but no Dismora yet: the tests call startDismora
// themselves, since the moment of the start is part of what they check.
class StartProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.start(offscreen());
        // A fatal failure inside start() only returns from start(), so it is looked up here; gtest
        // then skips the test body.
        ASSERT_FALSE(HasFatalFailure());
    }

    TempTree tree;
    // Declared after tree because it is built from it: members are destroyed in reverse order, so
    // the tree outlives the world that uses it.
    RunWorldProcesses world{tree};
};

// A descriptor number means something only within its own process, so the files behind the numbers
// are compared, each of the agent's against each of Dismora's.
TEST_F(StartProcessTest, AnAgentHoldsNoDescriptorOfDismoraBeyondItsStandardStreams)
{
    world.startDismora();
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    // Without an agent the loops below would have nothing to compare and the test would pass
    // unproven; the check on dismoraFds guards the other side in the same way.
    ASSERT_FALSE(world.agents().isEmpty());
    // Dismora's own: not what it was given itself by this test (ctest's
    // log among them), which it passes on as any program does.
    QList<int> dismoraFds;
    for (int fd : descriptorsOf(world.dismoraPid())) {
        const QList<int> ours = descriptorsOf(::getpid());
        // Kept only if it matches none of the test's own descriptors, whatever number either side
        // has for it.
        if (std::none_of(ours.begin(), ours.end(),
                         [&](int mine) { return sameOpenFile(world.dismoraPid(), fd, ::getpid(), mine); }))
            dismoraFds.append(fd);
    }
    ASSERT_FALSE(dismoraFds.isEmpty());
    for (qint64 agent : world.agents()) {
        const QList<int> agentFds = descriptorsOf(agent);
        EXPECT_TRUE(agentFds.contains(0) && agentFds.contains(1) && agentFds.contains(2)) << agent;
        for (int fd : agentFds) {
            // The standard streams have to be present but may be shared with Dismora, so only 3
            // and up are compared.
            if (fd <= 2)
                continue;
            for (int theirs : dismoraFds) {
                EXPECT_FALSE(sameOpenFile(agent, fd, world.dismoraPid(), theirs))
                    << "agent " << agent << " fd " << fd << " is Dismora's fd " << theirs << " ("
                    << targetOf(agent, fd).toStdString() << ")";
            }
        }
    }
}

// The Dismoras of this world's HOME and port that have not ended, children
// of this test or not (DMRCLI's run starts one of its own).
QList<qint64> dismorasOf(const QProcessEnvironment& env)
{
    // Whole NAME=value entries are built here and compared for equality further down, so a longer
    // port that merely begins with this one does not match.
    const QByteArray home = "HOME=" + env.value(QStringLiteral("HOME")).toUtf8();
    const QByteArray port = "DMR_CLI_PORT=" + env.value(QStringLiteral("DMR_CLI_PORT")).toUtf8();
    QList<qint64> found;
    // Entries that are no process have no environ file and are skipped by the failed open, as is a
    // process that ended after the listing or whose environment may not be read.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!stat.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name stands in parentheses and may itself hold spaces or a parenthesis, so the last
        // ')' ends it and the state letter is two places on: in "412 (Dismora) S 1" that is index
        // 12 for ')' and 14 for 'S'.
        const int close = text.lastIndexOf(')');
        // State Z is a process that has ended but has not been collected by its parent; it counts
        // as ended. The size check covers a stat text that came back empty or cut short.
        if (!text.contains("(Dismora)") || close < 0 || text.size() <= close + 2 || text.at(close + 2) == 'Z')
            continue;
        const QList<QByteArray> variables = environment.readAll().split('\0');
        if (variables.contains(home) && variables.contains(port))
            found.append(entry.toLongLong());
    }
    return found;
}

TEST_F(StartProcessTest, AStartWhileTheLastDismoraQuitsEndsWithExactlyOneThatAnswers)
{
    enum class Quit { Exit, Term };
    struct Case {
        const char* name;
        Quit quit;
        int gapMs;     // between the quit and the new start
        bool withRun;  // started by DMRCLI -c run, else directly
    };
    const Case cases[] = {
        {"started at once", Quit::Exit, 0, false},
        {"started 0.1 s later", Quit::Exit, 100, false},
        {"started 0.3 s later", Quit::Exit, 300, false},
        {"DMRCLI -c run at once after -c exit", Quit::Exit, 0, true},
        {"DMRCLI -c run 0.3 s after SIGTERM", Quit::Term, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.startDismora();
        ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();

        if (c.quit == Quit::Exit) {
            const RunWorldProcesses::Result exit = world.cli({QStringLiteral("-c"), QStringLiteral("exit")});
            EXPECT_EQ(exit.out.toStdString(), "Dismora process terminated.\n");
        } else {
            ::kill(static_cast<pid_t>(world.dismoraPid()), SIGTERM);
        }
        const qint64 quitting = world.dismoraPid();
        QThread::msleep(static_cast<unsigned long>(c.gapMs));
        qint64 started = 0;
        // Started only in the rows without DMRCLI's run. In the others it stays an unstarted
        // QProcess, which is why reading its output and waiting for its end depend on withRun
        // below.
        auto next = dmrtest::childProcess(world.env);
        if (c.withRun) {
            // The quitting one is waited for, never taken for a launched one.
            const RunWorldProcesses::Result run = world.cli({QStringLiteral("-c"), QStringLiteral("run")});
            EXPECT_EQ(run.status, 0) << run.out.toStdString();
            EXPECT_TRUE(run.out.isEmpty() || run.out == QLatin1String("Application Launched.\n"))
                << run.out.toStdString();
            // DMRCLI started this one, so its pid has to be found through /proc. Exactly one is
            // demanded as soon as run returns: the old Dismora must be gone by then, or at most be
            // an uncollected zombie, which dismorasOf leaves out.
            const QList<qint64> running = dismorasOf(world.env);
            ASSERT_EQ(running.size(), 1);
            started = running.first();
            EXPECT_NE(started, quitting);
        } else {
            // Errors and normal output go into one stream, so that the readAll below can show both
            // when a check fails.
            next->setProcessChannelMode(QProcess::MergedChannels);
            next->start(RunWorldProcesses::binary("Dismora"), {});
            ASSERT_TRUE(next->waitForStarted());
            started = next->processId();
        }

        // The old one ends; the new one runs on, alone, and answers.
        EXPECT_TRUE(world.everythingEnded(RunWorldProcesses::kStartMs)) << world.log().toStdString();
        RunWorldProcesses::Result ping;
        EXPECT_TRUE(spinUntil(
            [&] {
                ping = world.cli({QStringLiteral("-c"), QStringLiteral("ping")});
                // Also ends the wait when the new Dismora has died, so that a failed start does
                // not use up the whole time limit. The comparison of ping.out below then reports
                // it.
                return ping.out == QLatin1String("Dismora is available.\n") || !dmrtest::processAlive(started);
            },
            RunWorldProcesses::kStartMs))
            << ping.out.toStdString();
        const std::string said = c.withRun ? std::string() : next->readAll().toStdString();
        EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n") << said;
        // Comparing the whole list catches both a second Dismora left running and a different one
        // having taken the place of the started one.
        EXPECT_EQ(dismorasOf(world.env), QList<qint64>{started}) << said;

        // The next row starts from nothing: this one and its agents end.
        const QList<qint64> agents = dmrtest::childrenNamed(started, "DMRMultiMonitor");
        ::kill(static_cast<pid_t>(started), SIGTERM);
        // Only a Dismora started directly is a child of this test that QProcess can wait for; one
        // started by DMRCLI is covered by the /proc check that follows.
        if (!c.withRun) {
            EXPECT_TRUE(next->waitForFinished(RunWorldProcesses::kEndMs));
        }
        EXPECT_TRUE(spinUntil([&] { return dismorasOf(world.env).isEmpty(); }, RunWorldProcesses::kEndMs));
        // The agents were listed before the signal because they are found as children of Dismora,
        // and lose that parent once it ends.
        EXPECT_TRUE(spinUntil([&] { return std::none_of(agents.begin(), agents.end(), dmrtest::processAlive); },
                              RunWorldProcesses::kEndMs));
    }
}

TEST_F(StartProcessTest, FromTheFirstMomentDMRCLISaysDismoraIsStartingOrGivesTheTrueAnswer)
{
    const QString starting = QStringLiteral("Dismora re-init operation is in progress.\n");
    const QStringList version{QStringLiteral("-c"), QStringLiteral("fwversion"), QStringLiteral("-o"),
                              QStringLiteral("get")};
    const QStringList supported{QStringLiteral("-c"), QStringLiteral("fwupdatesupported"),
                                QStringLiteral("-t"), QStringLiteral("1"),
                                QStringLiteral("-o"), QStringLiteral("get")};
    // There is no wait for the offer here, unlike in the other tests: the questions are to meet
    // Dismora while it is still coming up.
    world.startDismora();
    int startingAnswers = 0;
    bool versionKnown = false;
    bool supportKnown = false;
    // Both asked in turn until each has had its true answer.
    const bool answered = spinUntil(
        [&] {
            // While neither answer is known, the count of "starting" replies picks the question: 0
            // asks for the version, 1 for support, 2 for the version again. Once one is known only
            // the other is asked.
            const bool askVersion = !versionKnown && (supportKnown || startingAnswers % 2 == 0);
            const RunWorldProcesses::Result r = world.cli(askVersion ? version : supported);
            // Only this exact text, with exit status 3, is allowed to repeat. Any other output
            // counts as the final answer to its question, so an early wrong or unreachable reply
            // fails the test instead of being retried.
            if (r.out == starting) {
                ++startingAnswers;
                EXPECT_EQ(r.status, 3);
                return false;
            }
            if (askVersion) {
                // Set before the text is checked, so a wrong answer is reported once and not asked
                // for again.
                versionKnown = true;
                EXPECT_TRUE(r.out.startsWith(QStringLiteral("FW Version value is : ("))) << r.out.toStdString();
            } else {
                supportKnown = true;
                EXPECT_EQ(r.out.toStdString(), "This monitor supports firmware update.\n");
            }
            EXPECT_EQ(r.status, 0) << r.out.toStdString();
            return versionKnown && supportKnown;
        },
        RunWorldProcesses::kStartMs);
    EXPECT_TRUE(answered) << world.log().toStdString();
    EXPECT_TRUE(world.dismoraRuns());
}

}  // namespace
