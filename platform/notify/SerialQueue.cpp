/*
 * Runs queued operations on one worker thread that sleeps on m_wake until there is work or a stop
 * request. Waiting callers sleep on m_idle, signalled once nothing is pending or running.
 */
#include "platform/notify/SerialQueue.h"

namespace dmr {

// m_worker is the last member declared, so the mutex, conditions and flags exist before run() uses
// them.
SerialQueue::SerialQueue()
    : m_worker([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialQueue::add(Operation operation)
{
    if (!operation)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(std::move(operation));
    }
    m_wake.notify_one();
}

std::size_t SerialQueue::cancelAll()
{
    std::deque<Operation> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_pending);
        // If an operation is still running, run() wakes the waiters when it ends.
        if (!m_running)
            m_idle.notify_all();
    }
    // The dropped operations (and what they captured) go outside the lock.
    return dropped.size();
}

void SerialQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.empty() && !m_running; });
}

std::size_t SerialQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size() + (m_running ? 1 : 0);
}

void SerialQueue::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping)
            return;
        Operation operation = std::move(m_pending.front());
        m_pending.pop_front();
        m_running = true;
        lock.unlock();
        operation();
        // Destroys the captures outside the lock and before the operation counts as finished.
        operation = nullptr;
        lock.lock();
        m_running = false;
        if (m_pending.empty())
            m_idle.notify_all();
    }
}

}  // namespace dmr
