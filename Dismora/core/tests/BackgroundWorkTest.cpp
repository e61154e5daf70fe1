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

}  // namespace
