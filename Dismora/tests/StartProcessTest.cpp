// Dismora on the run world as scripts/run starts it, at the edges of its run:
// what its agents inherit of it, a start while the previous Dismora is
// quitting, and what DMRCLI answers from the first moment of a start.
#include "Dismora/tests/RunWorldProcesses.h"

#include <QThread>

#include <cerrno>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using dmrtest::RunWorldProcesses;
using dmrtest::offscreen;

QList<int> descriptorsOf(qint64 pid)
{
    QList<int> fds;
    for (const QString& entry : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System))
        fds.append(entry.toInt());
    return fds;
}

QString targetOf(qint64 pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

// Whether two descriptors of two processes are one open file. kcmp says so
// exactly; where it is not allowed, the same socket or pipe inode says it.
bool sameOpenFile(qint64 pidA, int fdA, qint64 pidB, int fdB)
{
    const long same = ::syscall(SYS_kcmp, static_cast<pid_t>(pidA), static_cast<pid_t>(pidB), KCMP_FILE, fdA, fdB);
    if (same >= 0)
        return same == 0;
    const QString target = targetOf(pidA, fdA);
    return (target.startsWith(QLatin1String("socket:[")) || target.startsWith(QLatin1String("pipe:[")))
           && target == targetOf(pidB, fdB);
}

class StartProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.start(offscreen());
        ASSERT_FALSE(HasFatalFailure());
    }

    TempTree tree;
    RunWorldProcesses world{tree};
};

TEST_F(StartProcessTest, AnAgentHoldsNoDescriptorOfDismoraBeyondItsStandardStreams)
{
    world.startDismora();
    ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();
    ASSERT_FALSE(world.agents().isEmpty());
    // Dismora's own: not what it was given itself by this test (ctest's
    // log among them), which it passes on as any program does.
    QList<int> dismoraFds;
    for (int fd : descriptorsOf(world.dismoraPid())) {
        const QList<int> ours = descriptorsOf(::getpid());
        if (std::none_of(ours.begin(), ours.end(),
                         [&](int mine) { return sameOpenFile(world.dismoraPid(), fd, ::getpid(), mine); }))
            dismoraFds.append(fd);
    }
    ASSERT_FALSE(dismoraFds.isEmpty());
    for (qint64 agent : world.agents()) {
        const QList<int> agentFds = descriptorsOf(agent);
        EXPECT_TRUE(agentFds.contains(0) && agentFds.contains(1) && agentFds.contains(2)) << agent;
        for (int fd : agentFds) {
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

TEST_F(StartProcessTest, AStartWhileTheLastDismoraQuitsEndsWithExactlyOneThatAnswers)
{
    struct Case {
        const char* name;
        int gapMs;  // between the exit's answer and the new start
    };
    const Case cases[] = {
        {"started at once", 0},
        {"started 0.1 s later", 100},
        {"started 0.3 s later", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.startDismora();
        ASSERT_TRUE(world.waitForOffer()) << world.log().toStdString();

        const RunWorldProcesses::Result exit = world.cli({QStringLiteral("-c"), QStringLiteral("exit")});
        EXPECT_EQ(exit.out.toStdString(), "Dismora process terminated.\n");
        QThread::msleep(static_cast<unsigned long>(c.gapMs));
        auto next = dmrtest::childProcess(world.env);
        next->setProcessChannelMode(QProcess::MergedChannels);
        next->start(RunWorldProcesses::binary("Dismora"), {});
        ASSERT_TRUE(next->waitForStarted());

        // The old one ends; the new one runs on, alone, and answers.
        EXPECT_TRUE(world.everythingEnded(RunWorldProcesses::kStartMs)) << world.log().toStdString();
        RunWorldProcesses::Result ping;
        EXPECT_TRUE(spinUntil(
            [&] {
                ping = world.cli({QStringLiteral("-c"), QStringLiteral("ping")});
                return ping.out == QLatin1String("Dismora is available.\n") || next->state() == QProcess::NotRunning;
            },
            RunWorldProcesses::kStartMs))
            << ping.out.toStdString();
        EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n") << next->readAll().toStdString();
        EXPECT_EQ(next->state(), QProcess::Running) << next->readAll().toStdString();
        EXPECT_EQ(dmrtest::childrenNamed(::getpid(), "Dismora"), QList<qint64>{next->processId()});

        // The next row starts from nothing: this one and its agents end.
        const QList<qint64> agents = dmrtest::childrenNamed(next->processId(), "DMRMultiMonitor");
        next->terminate();
        EXPECT_TRUE(next->waitForFinished(RunWorldProcesses::kEndMs));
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
    world.startDismora();
    int startingAnswers = 0;
    bool versionKnown = false;
    bool supportKnown = false;
    // Both asked in turn until each has had its true answer.
    const bool answered = spinUntil(
        [&] {
            const bool askVersion = !versionKnown && (supportKnown || startingAnswers % 2 == 0);
            const RunWorldProcesses::Result r = world.cli(askVersion ? version : supported);
            if (r.out == starting) {
                ++startingAnswers;
                EXPECT_EQ(r.status, 3);
                return false;
            }
            if (askVersion) {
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
