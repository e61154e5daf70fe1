#include "Dismora/core/BackgroundWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>

namespace dmrapp {
namespace {

// Touched on the main thread only: threads are started and deleted there.
QList<QPointer<QThread>>& runningThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

void waitDelivering(QThread* thread)
{
    // Work may wait for a call it has queued to the application object (the
    // facts of the monitor list are read there): deliver those meanwhile.
    QCoreApplication* app = QCoreApplication::instance();
    while (!thread->wait(QDeadlineTimer(10))) {
        if (app)
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    }
}

void stopRunningThreads()
{
    for (const QPointer<QThread>& thread : runningThreads()) {
        if (thread)
            stopAndWait(thread);
    }
    runningThreads().clear();
}

}  // namespace

void stopAndWait(QThread* thread)
{
    thread->quit();
    waitDelivering(thread);
}

void finishRunningWork()
{
    QList<QPointer<QThread>>& threads = runningThreads();
    for (threads.removeAll(nullptr); !threads.isEmpty(); threads.removeAll(nullptr)) {
        if (const QPointer<QThread> thread = threads.takeFirst())
            waitDelivering(thread);
        // Its report, which may start further work.
        QCoreApplication::processEvents();
    }
}

void stopWithApplication(QThread* thread)
{
    static const bool registered = [] {
        qAddPostRoutine(stopRunningThreads);
        return true;
    }();
    Q_UNUSED(registered);
    QList<QPointer<QThread>>& threads = runningThreads();
    threads.removeAll(nullptr);
    threads.append(thread);
}

}  // namespace dmrapp
