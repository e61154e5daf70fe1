#pragma once

// An agent lives as long as the application that started it, however that
// application ends. The application holds the only write end of the pipe on
// the agent's standard input: the kernel closes it when the application
// ends, even by SIGKILL, and the pipe then reaches its end. The application
// also arms SIGTERM as the agent's parent-death signal, for the moment before
// the pipe is watched. Either ends the agent as the quit notice does.
//
// An agent on a terminal or /dev/null follows nobody: its standard input is
// left alone.
#include <QObject>

class QSocketNotifier;

class OwnerWatch : public QObject {
    Q_OBJECT
public:
    explicit OwnerWatch(QObject* parent = nullptr);
    ~OwnerWatch() override;

    // Watches inputFd when it is a pipe or a socket; false (nothing watched)
    // otherwise. While it is watched, the terminal's Ctrl-C and hang-up are
    // the application's to act on: it ends the agent itself.
    bool watchInput(int inputFd);
    // SIGTERM ends the agent the same way. One watch per process.
    bool watchTermination();

signals:
    // Once; how: what told the agent, for its log.
    void ownerGone(const char* how);

private:
    void readInput();
    void tell(const char* how);

    int m_inputFd = -1;
    QSocketNotifier* m_input = nullptr;
    QSocketNotifier* m_termination = nullptr;
    bool m_told = false;
};
