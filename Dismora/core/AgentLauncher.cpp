#include "Dismora/core/AgentLauncher.h"

#include "util/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAgents, "dismora.agents")

namespace {

constexpr int kPollMs = 10;
constexpr int kKillGraceMs = 1000;

}  // namespace

AgentLauncher::AgentLauncher(QString program, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
{
}

AgentLauncher::~AgentLauncher()
{
    for (Agent& a : m_agents) {
        a.ending = true;
        a.process->disconnect(this);
        if (a.process->state() != QProcess::NotRunning) {
            a.process->kill();
            a.process->waitForFinished();
        }
    }
}

QString AgentLauncher::defaultProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/DMRMultiMonitor");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("DMRMultiMonitor");
}

QStringList AgentLauncher::arguments(const QString& gsyncClass, bool firstInit, std::uint32_t appPosDisplay,
                                     std::uint32_t display)
{
    return {gsyncClass, firstInit ? QStringLiteral("1") : QStringLiteral("0"),
            QString::asprintf("%d", static_cast<int>(appPosDisplay)), QString::asprintf("%d", static_cast<int>(display))};
}

bool AgentLauncher::launch(std::uint32_t display, const QStringList& arguments)
{
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The agent ends with this process, however this process ends: this
    // process holds the only write end of the pipe on the agent's standard
    // input (close-on-exec, so no other child keeps it), which reaches its
    // end when this process is gone. The parent-death signal ends what does
    // not watch the pipe yet or never does; it follows the thread that starts
    // the process, here the main thread, which lives as long as the process.
    process->setInputChannelMode(QProcess::ManagedInputChannel);
    process->setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Gone before the signal was armed: it will never come.
        if (::getppid() != parent)
            ::_exit(1);
    });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus) { finished(process, exitCode); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished(process, -1);
    });
    m_agents.append({display, process, false});
    process->start();
    if (!process->waitForStarted()) {
        qCWarning(lcAgents) << "the agent for display" << display << "cannot be started:" << process->errorString();
        return false;
    }
    qCInfo(lcAgents) << "agent for display" << display << "runs as" << process->processId() << arguments;
    return true;
}

bool AgentLauncher::launchProbe()
{
    const QString probe = QString::number(kProbeDisplay);
    return launch(kProbeDisplay, {probe, probe, probe, probe});
}

void AgentLauncher::finished(QProcess* process, int exitCode)
{
    for (int i = 0; i < m_agents.size(); ++i) {
        if (m_agents[i].process != process)
            continue;
        const Agent agent = m_agents.takeAt(i);
        // The probe ends by design once it has answered.
        if (!agent.ending && agent.display != kProbeDisplay) {
            qCWarning(lcAgents) << "the agent for display" << agent.display << "ended on its own, exit code" << exitCode;
            emit agentDied(agent.display, exitCode);
        }
        process->deleteLater();
        return;
    }
}

QList<std::uint32_t> AgentLauncher::runningDisplays() const
{
    QList<std::uint32_t> out;
    for (const Agent& a : m_agents) {
        if (a.process->state() != QProcess::NotRunning)
            out.append(a.display);
    }
    return out;
}

QList<qint64> AgentLauncher::runningPids() const
{
    QList<qint64> out;
    for (const Agent& a : m_agents) {
        if (a.process->state() != QProcess::NotRunning)
            out.append(a.process->processId());
    }
    return out;
}

namespace {

// Waits on the clock until none of the processes runs or ms have passed.
bool waitEnded(const QList<QProcess*>& processes, int ms)
{
    auto anyRunning = [&processes] {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning && !p->waitForFinished(0))
                return true;
        }
        return false;
    };
    const auto deadline = dmr::clock().now() + std::chrono::milliseconds(ms);
    while (anyRunning() && dmr::clock().now() < deadline)
        dmr::clock().sleepMs(kPollMs);
    return !anyRunning();
}

}  // namespace

void AgentLauncher::quitNoticeSent()
{
    for (Agent& a : m_agents)
        a.ending = true;
}

void AgentLauncher::endAll(int graceMs)
{
    quitNoticeSent();
    QList<QProcess*> ending;
    for (const Agent& a : m_agents)
        ending.append(a.process);
    if (waitEnded(ending, graceMs))
        return;
    QList<QProcess*> stubborn;
    for (QProcess* p : ending) {
        if (p->state() == QProcess::NotRunning)
            continue;
        qCWarning(lcAgents) << "agent" << p->processId() << "did not quit when told; terminating it";
        p->terminate();
        stubborn.append(p);
    }
    if (waitEnded(stubborn, kKillGraceMs))
        return;
    for (QProcess* p : stubborn) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->kill();
        // A killed process ends at once; this only collects it.
        p->waitForFinished();
    }
}
