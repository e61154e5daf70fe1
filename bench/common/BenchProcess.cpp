#include "bench/common/BenchProcess.h"

#include "bench/common/BenchProcesses.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace dmrbench {

namespace {

// Gone: reaped here (the benchmark is the subreaper of orphans), or ended
// and left to a parent of its own, or no longer in /proc at all.
bool gone(qint64 pid)
{
    const pid_t id = static_cast<pid_t>(pid);
    if (::waitpid(id, nullptr, WNOHANG) == id)
        return true;
    const char state = processState(pid);
    if (state != 'Z')
        return state == 0;
    ::waitpid(id, nullptr, WNOHANG);
    return true;
}

bool waitGone(qint64 pid, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!gone(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

}  // namespace

BenchProcess::BenchProcess()
{
    // The helpers of a process that ended become the benchmark's children,
    // so that end() can reap them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

BenchProcess::~BenchProcess()
{
    end();
}

void BenchProcess::end(int graceMs)
{
    if (state() == QProcess::NotRunning)
        return;
    const QList<qint64> descendants = descendantsOf(processId());
    terminate();
    if (!waitForFinished(graceMs)) {
        kill();
        waitForFinished(graceMs);
    }
    for (qint64 pid : descendants) {
        if (gone(pid))
            continue;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!waitGone(pid, graceMs)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            waitGone(pid, graceMs);
        }
    }
}

}  // namespace dmrbench
