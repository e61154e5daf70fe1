/*
 * Reads process figures from /proc and runs the Qt event loop while a benchmark waits. The state,
 * processor-time and child queries share one parser of the stat line, and the two memory figures
 * share one search for a named line. Nothing is cached, so each call sees the process as it is
 * then, and a process that has gone gives zero or an empty list.
 */
#include "bench/common/BenchProcesses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace dmrbench {

namespace {

// The fields of /proc/PID/stat after the command name, which may hold spaces.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // Cutting after the last ')' keeps a name like "a) b" from shifting the fields: "42 (a) b) S
    // 7" gives f[0] = "S" and f[1] = "7".
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// A "Name:   N kB" line of a /proc file, in MiB.
double kbLine(const QString& path, const QByteArray& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).simplified().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

}  // namespace

QCoreApplication& app()
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "dmr_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met during the last pass of events counts even when the
    // deadline has passed; done() must bear repeated calls.
    return done();
}

char processState(qint64 pid)
{
    const QList<QByteArray> f = statFields(pid);
    return f.isEmpty() || f[0].isEmpty() ? 0 : f[0][0];
}

double cpuMs(qint64 pid)
{
    const QList<QByteArray> f = statFields(pid);
    // Indexes 11 and 12 are user and system time in clock ticks: at 100 ticks a second, 150 + 50
    // ticks give 2000 ms.
    if (f.size() < 13)
        return 0;
    return (f[11].toDouble() + f[12].toDouble()) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> out;
    // Names that are not numbers convert to 0, and /proc/0/stat does not exist, so they drop out
    // as empty field lists.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QList<QByteArray> f = statFields(entry.toLongLong());
        if (f.size() > 1 && f[1].toLongLong() == parent)
            out.append(entry.toLongLong());
    }
    return out;
}

QList<qint64> descendantsOf(qint64 root)
{
    QList<qint64> out = childrenOf(root);
    // The list grows while it is walked: size() is read again on each pass, so appended children
    // get their own turn.
    for (int i = 0; i < out.size(); ++i)
        out.append(childrenOf(out[i]));
    return out;
}

double treeCpuMs(qint64 root)
{
    double total = cpuMs(root);
    for (qint64 child : childrenOf(root))
        total += cpuMs(child);
    return total;
}

double rssMb(qint64 pid)
{
    return kbLine(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
}

double pssMb(qint64 pid)
{
    return kbLine(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

}  // namespace dmrbench
