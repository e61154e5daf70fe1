// A world as scripts/run starts it (by default the run world,
// sim/worlds/firmware-update.json), as processes of a test's own: a session
// bus, the virtual world's daemon, the packages dmr-firmware-package makes for
// the world and the update server serving them when the world has one, and
// Dismora and DMRCLI with a private HOME and command-line port. Every process
// dies with the test program (parent-death signal) and is ended with the
// object.
#pragma once

#include "platform/core/tests/TempTree.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <linux/kcmp.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dmrtest {

inline const QString kRunWorld = QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/firmware-update.json");

// A process that ends with the test program, however that ends.
// This process's environment, for windows that no one looks at.
inline QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

inline std::unique_ptr<QProcess> childProcess(const QProcessEnvironment& env)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    return process;
}

inline bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

inline QList<int> descriptorsOf(qint64 pid)
{
    QList<int> fds;
    for (const QString& entry : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System))
        fds.append(entry.toInt());
    return fds;
}

inline QString targetOf(qint64 pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

// Whether two descriptors of two processes are one open file. kcmp says so
// exactly; where it is not allowed, the same socket or pipe inode says it.
inline bool sameOpenFile(qint64 pidA, int fdA, qint64 pidB, int fdB)
{
    const long same = ::syscall(SYS_kcmp, static_cast<pid_t>(pidA), static_cast<pid_t>(pidB), KCMP_FILE, fdA, fdB);
    if (same >= 0)
        return same == 0;
    const QString target = targetOf(pidA, fdA);
    return (target.startsWith(QLatin1String("socket:[")) || target.startsWith(QLatin1String("pipe:[")))
           && target == targetOf(pidB, fdB);
}

class RunWorldProcesses {
public:
    struct Result {
        int status = -1;
        QString out;
    };

    explicit RunWorldProcesses(TempTree& tree)
        : m_tree(tree)
    {
    }

    ~RunWorldProcesses()
    {
        stopDismora();
        for (auto* process : {m_server.get(), m_sim.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    // The bus, the world's daemon, its packages and update server, and the
    // environment every further process starts in. Asserts; a test checks
    // HasFatalFailure() afterwards.
    void start(const QProcessEnvironment& base, const QString& world = kRunWorld)
    {
        startBus(base);
        if (!::testing::Test::HasFatalFailure())
            startWorld(world);
    }

    // The bus and the environment only (scripts/run starts the rest itself).
    void startBus(const QProcessEnvironment& base)
    {
        ensureQtApp();
        ASSERT_TRUE(m_bus.start());
        const QString port = freeLoopbackPort();
        ASSERT_FALSE(port.isEmpty());
        env = base;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("HOME"), home());
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR",
                              "DISMORA_NOTIFICATIONS", "DISMORA_AGENT_PROGRAM", "DISMORA_UPDATE_SERVER"})
            env.remove(QLatin1String(v));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(m_tree.path("tmp")));
        env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), runtimeDir() + QStringLiteral("/sim.sock"));
        env.insert(QStringLiteral("DMR_CLI_PORT"), port);
        QDir().mkpath(runtimeDir());
        QDir().mkpath(QString::fromStdString(m_tree.path("tmp")));
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void startWorld(const QString& world = kRunWorld)
    {
        m_world = world;
        m_sim = childProcess(env);
        m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim->start(binary("dmr-sim"), {QStringLiteral("--world"), world, QStringLiteral("--socket"),
                                         env.value(QStringLiteral("DISMORA_SIM_SOCKET"))});
        ASSERT_TRUE(m_sim->waitForStarted());
        ASSERT_TRUE(spinUntil([this] { return QFile::exists(env.value(QStringLiteral("DISMORA_SIM_SOCKET"))); },
                              kStartMs));

        QFile file(world);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject sections = QJsonDocument::fromJson(file.readAll()).object();
        const bool served = sections.contains(QStringLiteral("updateServer"));
        if (!served && !sections.contains(QStringLiteral("firmwarePackages")))
            return;

        // The packages, made as scripts/run makes them (with the package key
        // tail it keeps in this HOME's settings).
        const QString packages = QString::fromStdString(m_tree.path("packages"));
        auto packager = childProcess(env);
        packager->setProcessChannelMode(QProcess::ForwardedChannels);
        packager->start(binary("dmr-firmware-package"), {QStringLiteral("--world"), world,
                                                         QStringLiteral("--into"), packages});
        ASSERT_TRUE(packager->waitForFinished(kStartMs));
        ASSERT_EQ(packager->exitCode(), 0);
        QDirIterator zips(packages, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(zips.hasNext()) << "no package made";
        package = zips.next();
        if (!served)
            return;

        startUpdateServer({});
    }

    // The world's update server on the served packages, with the further
    // arguments given; one started before is ended first.
    void startUpdateServer(const QStringList& further)
    {
        if (m_server) {
            m_server->kill();
            m_server->waitForFinished();
        }
        const QString packages = QString::fromStdString(m_tree.path("packages"));
        m_server = childProcess(env);
        m_server->start(binary("dmr-update-server"),
                        QStringList{QStringLiteral("--world"), m_world, QStringLiteral("--folder"), packages}
                            + further);
        ASSERT_TRUE(m_server->waitForStarted());
        QByteArray announced;
        ASSERT_TRUE(spinUntil([&] {
            announced += m_server->readAllStandardOutput();
            return announced.contains('\n');
        }, kStartMs));
        const QList<QByteArray> words = announced.split(' ');
        ASSERT_GE(words.size(), 3) << announced.toStdString();
        env.insert(QStringLiteral("DISMORA_UPDATE_SERVER"), QString::fromUtf8(words.at(2)));
    }

    void startDismora()
    {
        stopDismora();
        m_log.clear();
        m_dismora = childProcess(env);
        m_dismora->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(m_dismora.get(), &QProcess::readyRead, m_dismora.get(),
                         [this] { m_log += m_dismora->readAll(); });
        m_dismora->start(binary("Dismora"), {});
        ASSERT_TRUE(m_dismora->waitForStarted());
    }

    void stopDismora()
    {
        if (!m_dismora)
            return;
        if (m_dismora->state() != QProcess::NotRunning) {
            m_dismora->kill();
            m_dismora->waitForFinished();
        }
        for (qint64 pid : m_agents) {
            if (processAlive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        m_agents.clear();
    }

    qint64 updateServerPid() const { return m_server ? m_server->processId() : 0; }

    QProcess& dismora() { return *m_dismora; }
    qint64 dismoraPid() const { return m_dismora ? m_dismora->processId() : 0; }
    bool dismoraRuns() const { return m_dismora && m_dismora->state() != QProcess::NotRunning; }

    // What Dismora has written to its standard output and error so far.
    QByteArray log()
    {
        if (m_dismora)
            m_log += m_dismora->readAll();
        return m_log;
    }
    bool waitForLog(const QByteArray& text, int timeoutMs = kStartMs)
    {
        return spinUntil([&] { return log().contains(text); }, timeoutMs);
    }

    // Dismora has shown the start-up offer; its agents are remembered.
    bool waitForOffer()
    {
        if (!waitForLog("the firmware update offer is shown"))
            return false;
        rememberAgents();
        return true;
    }

    // The monitor agents Dismora runs now, kept to look for them after it ends.
    void rememberAgents()
    {
        for (qint64 pid : childrenNamed(dismoraPid(), "DMRMultiMonitor")) {
            if (!m_agents.contains(pid))
                m_agents.append(pid);
        }
    }
    const QList<qint64>& agents() const { return m_agents; }

    // Dismora and every agent it ran have ended within the bound.
    bool everythingEnded(int timeoutMs = kEndMs)
    {
        return spinUntil(
            [this] {
                if (dismoraRuns())
                    return false;
                return std::none_of(m_agents.begin(), m_agents.end(), processAlive);
            },
            timeoutMs);
    }

    Result cli(const QStringList& args, int timeoutMs = kStartMs)
    {
        auto tool = childProcess(env);
        tool->start(binary("DMRCLI"), args);
        EXPECT_TRUE(tool->waitForFinished(timeoutMs)) << args.join(u' ').toStdString();
        return {tool->exitCode(), QString::fromUtf8(tool->readAllStandardOutput())};
    }

    QString home() const { return QString::fromStdString(m_tree.root()); }
    QString runtimeDir() const { return QString::fromStdString(m_tree.path("runtime")); }
    static QString binary(const char* name) { return QStringLiteral(DMR_BINARY_DIR "/bin/") + QLatin1String(name); }

    // Real time: Dismora's start on a busy two-core machine, and the ending
    // that the quit promises within a few seconds (its agents have two).
    static constexpr int kStartMs = 90000;
    static constexpr int kEndMs = 10000;

    QProcessEnvironment env;
    // The first package made for the world; empty when it has none.
    QString package;

private:
    TempTree& m_tree;
    SessionBus m_bus;
    QString m_world;
    std::unique_ptr<QProcess> m_sim;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_dismora;
    QByteArray m_log;
    QList<qint64> m_agents;
};

}  // namespace dmrtest
