#include "testsupport/SessionBus.h"

#include <QDir>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace dmrtest {
namespace {

constexpr int kWaitMs = 5000;

}  // namespace

SessionBus::~SessionBus()
{
    stop();
}

bool SessionBus::start(const QString& socketDir)
{
    QStringList arguments = {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")};
    arguments << QStringLiteral("--address=unix:dir=") + (socketDir.isEmpty() ? QDir::tempPath() : socketDir);
    // A program that is killed takes its bus with it as well.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_daemon.waitForStarted(kWaitMs))
        return false;
    // The address is one line; it may come in pieces.
    QByteArray line;
    while (!line.contains('\n') && m_daemon.waitForReadyRead(kWaitMs))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line.trimmed());
    if (m_address.isEmpty()) {
        stop();
        return false;
    }
    return true;
}

void SessionBus::exportAddress() const
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
}

void SessionBus::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kWaitMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished(kWaitMs);
    }
}

bool ownSessionBus()
{
    // Never destroyed: the daemon is stopped at exit, while Qt still stands.
    static SessionBus* const bus = new SessionBus;
    static const bool started = [] {
        if (!bus->start())
            return false;
        bus->exportAddress();
        std::atexit([] { bus->stop(); });
        return true;
    }();
    return started && bus->running();
}

}  // namespace dmrtest
