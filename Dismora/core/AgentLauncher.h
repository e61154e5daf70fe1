#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QProcess;

// Starts the monitor agents, one process per display, straight from the
// agent binary with an argument list (no shell), and keeps track of them:
// an agent that ends on its own is reported, and every agent still running
// when the application asks is ended. Every agent also ends when this
// process ends in any other way (a crash, SIGKILL): it sees the pipe on its
// standard input reach its end, and gets SIGTERM as its parent-death signal.
class AgentLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t kProbeDisplay = 12345;

    explicit AgentLauncher(QString program, QObject* parent = nullptr);
    ~AgentLauncher() override;

    // The four launch arguments in their order.
    static QStringList arguments(const QString& gsyncClass, bool firstInit, std::uint32_t appPosDisplay,
                                 std::uint32_t display);

    // False (logged) when the agent cannot be started.
    bool launch(std::uint32_t display, const QStringList& arguments);
    bool launchProbe();

    // Agents still running: their displays, in launch order.
    QList<std::uint32_t> runningDisplays() const;
    QList<qint64> runningPids() const;

    // The agents running now were told to quit: their ends are expected,
    // never reported as deaths.
    void quitNoticeSent();
    // The agents were told to quit: those still running after graceMs on
    // the clock are terminated, then killed. Blocks the calling thread.
    void endAll(int graceMs);

    // The binary beside the application, else the installed one.
    static QString defaultProgram();
    QString program() const { return m_program; }

signals:
    // An agent ended while it was still expected to run.
    void agentDied(std::uint32_t display, int exitCode);

private:
    struct Agent {
        std::uint32_t display = 0;
        QProcess* process = nullptr;
        bool ending = false;
    };
    void finished(QProcess* process, int exitCode);

    QString m_program;
    QList<Agent> m_agents;
};
