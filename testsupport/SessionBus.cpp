#include "testsupport/SessionBus.h"

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace dmrtest {
namespace {

QProcess* g_bus = nullptr;

void stopBus()
{
    g_bus->terminate();
    g_bus->waitForFinished();
}

}  // namespace

bool ownSessionBus()
{
    static const bool started = [] {
        g_bus = new QProcess;
        // A program that is killed takes its bus with it as well.
        g_bus->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        g_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!g_bus->waitForStarted() || !g_bus->waitForReadyRead())
            return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus->readLine().trimmed().constData(), 1);
        std::atexit(stopBus);
        return true;
    }();
    return started && g_bus->state() == QProcess::Running;
}

}  // namespace dmrtest
