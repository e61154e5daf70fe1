#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dmr {

// Runs operations one at a time, in the order they were added, on a worker
// thread of its own. Pending operations can be cancelled; the running one
// always finishes. Destroying the queue cancels what is pending and waits for
// the running operation.
class SerialQueue {
public:
    using Operation = std::function<void()>;

    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void add(Operation operation);
    // Drops every operation that has not started; returns how many.
    std::size_t cancelAll();
    // Blocks until nothing is pending or running. Not from an operation.
    void waitUntilAllOperationsAreFinished();
    // Pending plus running.
    std::size_t operationCount() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Operation> m_pending;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace dmr
