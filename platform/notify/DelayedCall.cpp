#include "platform/notify/DelayedCall.h"

#include "util/Clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace dmr {

void DelayedCall::after(int ms, QObject* context, std::function<void()> call)
{
    if (!context || !call)
        return;
    QPointer<QObject> guard(context);
    // The clock's alarm may fire on any thread; the call itself always runs
    // from the context's own event loop, and not at all once it is gone.
    clock().setAlarmIn(std::chrono::milliseconds(std::max(0, ms)), [guard, call = std::move(call)]() mutable {
        QObject* target = guard.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [guard, call = std::move(call)] {
                if (guard)
                    call();
            },
            Qt::QueuedConnection);
    });
}

void DelayedCall::onMainLoop(int ms, std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning() << "Delayed call dropped: there is no application object";
        return;
    }
    after(ms, app, std::move(call));
}

}  // namespace dmr
