#include "platform/notify/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using dmr::SerialQueue;

namespace {

TEST(SerialQueueTest, RunsOneAtATimeInOrderOnOneWorkerThread)
{
    SerialQueue queue;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    for (int i = 0; i < 50; ++i) {
        queue.add([&, i] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            std::this_thread::yield();
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            --running;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(SerialQueueTest, CancelDropsPendingOperationsButLetsTheRunningOneFinish)
{
    SerialQueue queue;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> ran;
    queue.add([&] {
        started.set_value();
        released.wait();
        ran.push_back(1);
    });
    for (int i = 2; i <= 4; ++i)
        queue.add([&ran, i] { ran.push_back(i); });
    started.get_future().wait();
    EXPECT_EQ(queue.operationCount(), 4u);

    EXPECT_EQ(queue.cancelAll(), 3u);
    queue.add([&] { ran.push_back(5); });
    release.set_value();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, (std::vector<int>{1, 5}));
}

TEST(SerialQueueTest, DestroyingTheQueueWaitsForTheRunningOperationOnly)
{
    std::promise<void> started;
    std::atomic<bool> firstFinished{false};
    auto pendingRan = std::make_shared<std::atomic<bool>>(false);
    auto queue = std::make_unique<SerialQueue>();
    SerialQueue* raw = queue.get();
    queue->add([&, raw] {
        started.set_value();
        // Ends only once the destructor has dropped what was pending, however
        // late the destroying thread runs, so the second operation could
        // only run if the destructor failed to drop it.
        while (raw->operationCount() > 1)
            std::this_thread::yield();
        firstFinished = true;
    });
    queue->add([pendingRan] { *pendingRan = true; });
    started.get_future().wait();
    queue.reset();
    EXPECT_TRUE(firstFinished.load());
    EXPECT_FALSE(pendingRan->load());
}

}  // namespace
