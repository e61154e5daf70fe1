// Work that must not run on the interface thread (bridge reads, requests to
// the update server) runs on a thread of its own; its answer comes back on
// the thread of a context object. When that object goes first, the work is
// told to stop and waited for, so it never outlives what it reports to.
#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace dmrapp {

// The thread is told to stop and waited for when the application object
// goes: a request still under way must not outlive what Qt tears down then.
void stopWithApplication(QThread* thread);
// Ends the event loop the work waits in (a request under way then fails)
// and waits for the thread.
void stopAndWait(QThread* thread);
// Lets every piece of work under way finish and report, and what its reports
// start too: on a manual clock the sleeps of work still running would move
// the time a test is measuring.
void finishRunningWork();

template <typename Result>
QThread* offMainThread(QObject* context, std::function<Result()> work, std::function<void(const Result&)> done)
{
    auto answer = std::make_shared<Result>();
    QThread* thread = QThread::create([work = std::move(work), answer] { *answer = work(); });
    QObject::connect(thread, &QThread::finished, context, [answer, done = std::move(done)] { done(*answer); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(
        context, &QObject::destroyed, thread, [thread] { stopAndWait(thread); }, Qt::DirectConnection);
    stopWithApplication(thread);
    thread->start();
    return thread;
}

}  // namespace dmrapp
