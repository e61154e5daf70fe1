#pragma once

#include <QProcess>
#include <QString>

namespace dmrtest {

// A session bus daemon of a test's own, so that the notices of one test's
// processes never reach another's. It dies with the test program even when
// that is killed, and is stopped and reaped when this object goes.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts the daemon, listening in socketDir when one is given, else in
    // the temporary folder (under the test launcher, the test's own), never
    // where the daemon's session configuration says: a daemon killed with
    // its test leaves its socket, and only the test's folder is removed
    // after it. False when it does not start or names no address.
    bool start(const QString& socketDir = QString());
    // The address clients connect to; empty before a successful start.
    const QString& address() const { return m_address; }
    bool running() const { return m_daemon.state() == QProcess::Running; }
    // Makes the bus this program's session bus and that of every process it
    // starts afterwards.
    void exportAddress() const;
    // Asks the daemon to end, kills it when it does not, and reaps it.
    void stop();

private:
    QProcess m_daemon;
    QString m_address;
};

// The test program's one session bus: started on first use and exported;
// stopped when the program ends. False when the daemon cannot be started.
bool ownSessionBus();

}  // namespace dmrtest
