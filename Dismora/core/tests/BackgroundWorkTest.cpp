// Work off the interface thread: its answer reaches a living context on the
// main thread; when the context goes first, the work is stopped and waited
// for, and its answer reaches nobody.
#include "Dismora/core/BackgroundWork.h"
#include "testsupport/QtTestApp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(BackgroundWork, TheAnswerReachesTheContextOnTheMainThread)
{
    ensureQtApp();
    QObject context;
    int answer = 0;
    bool onMain = false;
    dmrapp::offMainThread<int>(
        &context, [] { return 42; },
        [&](const int& value) {
            answer = value;
            onMain = QThread::currentThread() == context.thread();
        });
    ASSERT_TRUE(spinUntil([&answer] { return answer != 0; }));
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(onMain);
}

TEST(BackgroundWork, AContextThatGoesFirstStopsTheWorkAndHearsNothing)
{
    ensureQtApp();
    auto context = std::make_unique<QObject>();
    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    bool answered = false;
    // Stands in for a request that waits in an event loop of its own thread
    // and would not end by itself.
    QPointer<QThread> thread = dmrapp::offMainThread<bool>(
        context.get(),
        [&] {
            QEventLoop loop;
            waiting = true;
            loop.exec();
            ended = true;
            return true;
        },
        [&answered](const bool&) { answered = true; });
    ASSERT_TRUE(spinUntil([&waiting] { return waiting.load(); }));
    context.reset();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(!thread || thread->isFinished());
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(BackgroundWork, StoppingDeliversTheCallTheWorkWaitsForOnTheApplication)
{
    ensureQtApp();
    auto context = std::make_unique<QObject>();
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    bool called = false;
    dmrapp::offMainThread<bool>(
        context.get(),
        [&] {
            started = true;
            while (!go)
                std::this_thread::yield();
            // As the service reads the monitor list's facts: a call it waits
            // for on the main thread, which may be stopping this very work.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&called] { called = true; }, Qt::BlockingQueuedConnection);
            return true;
        },
        [](const bool&) {});
    ASSERT_TRUE(spinUntil([&started] { return started.load(); }));
    go = true;
    context.reset();
    EXPECT_TRUE(called);
}

}  // namespace
