/*
 * Supplies time, blocking waits and one-shot alarms in a real and a virtual form, and holds the
 * process-wide pointer that decides which one callers get. The real clock's first setAlarm starts
 * a worker thread, which waits for the earliest deadline and runs its callback. The manual clock
 * has no thread: sleepFor ends in advance, which steps time from deadline to deadline and runs
 * callbacks on the calling thread. In both, a mutex guards the alarm map and is released before a
 * callback runs, so a callback may set or cancel alarms.
 */
#include "util/Clock.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <unistd.h>

namespace dmr {

struct SystemClock::Alarms {
    std::mutex mutex;
    std::condition_variable wake;
    // Sorted by deadline, so begin() is the next alarm due; equal deadlines keep the order in
    // which they were set.
    std::multimap<TimePoint, std::pair<AlarmId, std::function<void()>>> pending;
    AlarmId nextId = 1;
    bool stopping = false;
    std::thread worker;

    // Looks at the map afresh after every wake, so an earlier alarm, a cancellation or a spurious
    // wake needs no handling of its own.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (pending.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto first = pending.begin();
            // A copy: the alarm may be cancelled, and its entry freed, while this waits.
            const TimePoint deadline = first->first;
            if (std::chrono::steady_clock::now() < deadline) {
                wake.wait_until(lock, deadline);
                continue;
            }
            // Taken out and erased before the lock is dropped: from here on cancelAlarm no longer
            // finds the alarm and returns false, even while the callback is still running.
            std::function<void()> due = std::move(first->second.second);
            pending.erase(first);
            lock.unlock();
            due();
            lock.lock();
        }
    }
};

SystemClock::SystemClock()
    : m_alarms(std::make_unique<Alarms>())
    , m_logWaits([] {
        const char* value = std::getenv("DISMORA_LOG_WAITS");
        return value != nullptr && *value != '\0';
    }())
{
}

// The worker holds a plain pointer to the Alarms, so it is joined before they are freed. A
// callback in progress is waited for; alarms still pending are dropped.
SystemClock::~SystemClock()
{
    {
        std::lock_guard<std::mutex> lock(m_alarms->mutex);
        // Set under the mutex, so that the worker cannot test the flag, miss the notification and
        // then wait for good.
        m_alarms->stopping = true;
    }
    m_alarms->wake.notify_all();
    if (m_alarms->worker.joinable())
        m_alarms->worker.join();
}

Clock::TimePoint SystemClock::now() const
{
    return std::chrono::steady_clock::now();
}

void SystemClock::sleepFor(Duration d)
{
    if (d <= Duration::zero())
        return;
    const TimePoint start = m_logWaits ? now() : TimePoint();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1.5 s becomes
    // 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
    // A signal ends nanosleep early with the time left in remaining, so the next round sleeps just
    // the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    if (m_logWaits) {
        const auto us = [](Duration span) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
        };
        std::fprintf(stderr, "waits[%d]: slept %lld us of %lld us\n", static_cast<int>(::getpid()), us(now() - start),
                     us(d));
    }
}

Clock::AlarmId SystemClock::setAlarm(TimePoint deadline, std::function<void()> due)
{
    std::lock_guard<std::mutex> lock(m_alarms->mutex);
    if (!m_alarms->worker.joinable())
        m_alarms->worker = std::thread([alarms = m_alarms.get()] { alarms->run(); });
    const AlarmId id = m_alarms->nextId++;
    m_alarms->pending.emplace(deadline, std::make_pair(id, std::move(due)));
    m_alarms->wake.notify_all();
    return id;
}

bool SystemClock::cancelAlarm(AlarmId id)
{
    std::lock_guard<std::mutex> lock(m_alarms->mutex);
    for (auto it = m_alarms->pending.begin(); it != m_alarms->pending.end(); ++it) {
        if (it->second.first == id) {
            m_alarms->pending.erase(it);
            return true;
        }
    }
    return false;
}

// Virtual time starts well away from the epoch so that code subtracting
// durations from "now" never goes below it.
ManualClock::ManualClock() : m_now(TimePoint(std::chrono::hours(24))) {}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void ManualClock::sleepFor(Duration d)
{
    if (d <= Duration::zero())
        return;
    std::function<void(Duration)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slept += d;
        // Copied out so that it runs unlocked; an observer calling now() would otherwise lock the
        // same mutex twice.
        observer = m_onSleep;
    }
    if (observer)
        observer(d);
    advance(d);
}

void ManualClock::advance(Duration d)
{
    if (d < Duration::zero())
        return;
    TimePoint target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Fixed once for the whole call, so an alarm set by a callback also fires in this call if
        // its deadline is not past target.
        target = m_now + d;
    }
    // Alarms run unlocked, one at a time, with the clock standing at their
    // deadline, so that an alarm may set the next one or read the time.
    for (;;) {
        std::function<void()> due;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto first = m_alarms.begin();
            if (first == m_alarms.end() || first->first > target) {
                // A callback may itself have slept or advanced beyond target; time must not go
                // back.
                if (m_now < target)
                    m_now = target;
                return;
            }
            if (m_now < first->first)
                m_now = first->first;
            // An alarm whose deadline has already passed also gets here, and fires at the current
            // time.
            due = std::move(first->second.second);
            m_alarms.erase(first);
        }
        due();
    }
}

Clock::AlarmId ManualClock::setAlarm(TimePoint deadline, std::function<void()> due)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AlarmId id = m_nextId++;
    m_alarms.emplace(deadline, std::make_pair(id, std::move(due)));
    return id;
}

bool ManualClock::cancelAlarm(AlarmId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_alarms.begin(); it != m_alarms.end(); ++it) {
        if (it->second.first == id) {
            m_alarms.erase(it);
            return true;
        }
    }
    return false;
}

void ManualClock::onSleep(std::function<void(Duration)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onSleep = std::move(observer);
}

Clock::Duration ManualClock::slept() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slept;
}

std::size_t ManualClock::pendingAlarms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alarms.size();
}

namespace {

std::mutex g_clockMutex;

std::shared_ptr<Clock>& systemClock()
{
    static std::shared_ptr<Clock> system = std::make_shared<SystemClock>();
    return system;
}

std::shared_ptr<Clock>& currentClock()
{
    static std::shared_ptr<Clock> current = systemClock();
    return current;
}

}  // namespace

std::shared_ptr<Clock> clockHandle()
{
    // The returned copy shares ownership, so this clock stays alive even if setClock replaces it,
    // unlike the plain reference from clock().
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return currentClock();
}

Clock& clock()
{
    // The installed clock outlives every caller that uses it: tests swap
    // clocks only between cases, never while a wait is under way.
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return *currentClock();
}

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> c)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    std::shared_ptr<Clock> previous = currentClock();
    // A null c brings back the same SystemClock object as before, not a new one, so its pending
    // alarms and worker carry on.
    currentClock() = c ? std::move(c) : systemClock();
    return previous;
}

}  // namespace dmr
