#include "platform/notify/DelayedCall.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace dmr {
namespace {

std::atomic<double> g_timeScale{1.0};

}  // namespace

void DelayedCall::after(int ms, QObject* context, std::function<void()> call)
{
    if (!context || !call)
        return;
    const double scaled = std::min<double>(INT_MAX, std::max(0, ms) * timeScale());
    const int delay = static_cast<int>(std::lround(scaled));
    // A timer belongs to the thread whose loop runs it, so it is started there;
    // a precise timer, since coarse ones may fire a little early.
    auto start = [delay, context, call = std::move(call)] {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, call);
    };
    if (QThread::currentThread() == context->thread())
        start();
    else
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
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

void DelayedCall::setTimeScale(double factor)
{
    g_timeScale = factor < 0 ? 0.0 : factor;
}

double DelayedCall::timeScale()
{
    return g_timeScale;
}

}  // namespace dmr
