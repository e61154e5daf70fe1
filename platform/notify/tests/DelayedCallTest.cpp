/*
 * Tests delayed calls and timers against a manually advanced clock, so no test sleeps. Each works
 * in two steps: advancing the clock makes alarms due, and drain() runs the event loop that
 * delivers them. Keeping the steps apart lets a test act between alarm and delivery.
 */
#include "platform/notify/ClockTimer.h"
#include "platform/notify/DelayedCall.h"
#include "testsupport/QtTestApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <thread>

using dmr::ClockTimer;
using dmr::DelayedCall;
using namespace std::chrono_literals;

namespace {

class ClockedTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    void drain() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // Must stay ahead of scoped, whose initialiser uses it; members are initialised in declaration
    // order.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped{clock};
};

TEST_F(ClockedTest, DelayedCallRunsOnTheMainLoopOnlyOnceTheClockHasMoved)
{
    bool fired = false;
    QThread* firedOn = nullptr;
    // Scheduled from another thread, as the queues and workers do.
    std::thread([&] {
        DelayedCall::onMainLoop(5000, [&] {
            fired = true;
            firedOn = QThread::currentThread();
        });
    }).join();
    // One millisecond short of the 5000 asked for; the next advance reaches it exactly.
    clock->advance(4999ms);
    drain();
    EXPECT_FALSE(fired);
    clock->advance(1ms);
    drain();
    EXPECT_TRUE(fired);
    EXPECT_EQ(firedOn, qApp->thread());
}

// Scheduled out of order on purpose: the 30 ms call comes first but must record its 2 after the 1
// of the 0 ms call.
TEST_F(ClockedTest, DelayedCallsKeepTheirOrderAndDieWithTheirContext)
{
    std::vector<int> order;
    auto* doomed = new QObject;
    QObject context;
    DelayedCall::after(30, &context, [&] { order.push_back(2); });
    DelayedCall::after(0, &context, [&] { order.push_back(1); });
    DelayedCall::after(0, doomed, [&] { order.push_back(99); });
    clock->advance(0ms);
    // Deleted after its alarm is due but before the loop runs, so 99 must not appear.
    delete doomed;
    clock->advance(30ms);
    drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ClockedTest, RepeatingTimerTicksOncePerIntervalAndStopsForGood)
{
    ClockTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    for (int i = 0; i < 3; ++i) {
        clock->advance(100ms);
        drain();
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    // Enough for ten more ticks if the timer were still running.
    clock->advance(1s);
    drain();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockedTest, SingleShotRestartPushesTheDeadlineBack)
{
    ClockTimer timer;
    timer.setSingleShot(true);
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(1000);
    clock->advance(900ms);
    // Restarting at 900 moves the deadline from 1000 to 1900. At 1800 there is still no tick, and
    // the last 100 ms bring exactly one.
    timer.start();
    clock->advance(900ms);
    drain();
    EXPECT_EQ(ticks, 0);
    clock->advance(100ms);
    drain();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockedTest, AnAlarmQueuedBeforeStopDoesNotFire)
{
    ClockTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    clock->advance(10ms);  // queued, not yet delivered
    // Stopping must also cancel a tick that is already waiting in the event loop.
    timer.stop();
    drain();
    EXPECT_EQ(ticks, 0);
}

}  // namespace
