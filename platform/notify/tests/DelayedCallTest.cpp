#include "platform/notify/DelayedCall.h"
#include "platform/notify/tests/QtTestApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

using dmr::DelayedCall;

namespace {

class DelayedCallTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    void TearDown() override { DelayedCall::setTimeScale(1.0); }
};

TEST_F(DelayedCallTest, RunsOnTheMainLoopNoEarlierThanAsked)
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    QThread* firedOn = nullptr;
    // Scheduled from another thread, as the queues and workers do.
    std::thread([&] {
        DelayedCall::onMainLoop(60, [&] {
            firedAt = clock.elapsed();
            firedOn = QThread::currentThread();
        });
    }).join();
    ASSERT_TRUE(spinUntil([&] { return firedAt >= 0; }));
    EXPECT_GE(firedAt, 60);
    EXPECT_EQ(firedOn, qApp->thread());
}

TEST_F(DelayedCallTest, CallsKeepTheirOrderAndDieWithTheirContext)
{
    std::vector<int> order;
    auto* doomed = new QObject;
    QObject context;
    DelayedCall::after(30, &context, [&] { order.push_back(2); });
    DelayedCall::after(0, &context, [&] { order.push_back(1); });
    DelayedCall::after(0, doomed, [&] { order.push_back(99); });
    delete doomed;
    ASSERT_TRUE(spinUntil([&] { return order.size() >= 2; }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DelayedCallTest, TimeScaleShortensLongWaits)
{
    DelayedCall::setTimeScale(0.001);
    bool fired = false;
    DelayedCall::onMainLoop(5000, [&] { fired = true; });
    EXPECT_TRUE(spinUntil([&] { return fired; }, 2000));
}

}  // namespace
