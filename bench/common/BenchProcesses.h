// The benchmarks' application object, event-loop helper and processor-time
// figures of real processes, read from /proc.
#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

class QCoreApplication;

namespace dmrbench {

// Made once on the main thread.
QCoreApplication& app();
// Runs the event loop until done() answers true or ms pass; returns done().
bool spinUntil(const std::function<bool()>& done, int ms);
// The state letter of a process ('Z' for one that ended and waits to be
// reaped), 0 when there is no such process.
char processState(qint64 pid);
// Processor time (user and system) of a process, in milliseconds.
double cpuMs(qint64 pid);
// The processes whose parent is parent.
QList<qint64> childrenOf(qint64 parent);
// Its children, their children and so on.
QList<qint64> descendantsOf(qint64 root);
// cpuMs of a process and of its children.
double treeCpuMs(qint64 root);
// Resident set of a process, in MiB.
double rssMb(qint64 pid);
// Proportional set of a process (each shared page divided among the
// processes that map it), in MiB.
double pssMb(qint64 pid);

}  // namespace dmrbench
