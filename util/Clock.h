// The one clock of the suite. Every wait, time-out and timer goes through the
// process-wide clock, so that tests install a manual clock and run minutes of
// prescribed waits in virtual time instead of sleeping through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace dmr {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using AlarmId = std::uint64_t;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Blocks the calling thread for d (a manual clock moves its time instead).
    virtual void sleepFor(Duration d) = 0;
    // Calls due once, no earlier than deadline, on a thread of the clock's
    // choosing; callers hand the work to their own thread. Never 0.
    virtual AlarmId setAlarm(TimePoint deadline, std::function<void()> due) = 0;
    // After this returns the alarm will not fire; false if it already did.
    virtual bool cancelAlarm(AlarmId id) = 0;

    void sleepMs(std::int64_t ms) { sleepFor(std::chrono::milliseconds(ms)); }
    void sleepUs(std::int64_t us) { sleepFor(std::chrono::microseconds(us)); }
    AlarmId setAlarmIn(Duration d, std::function<void()> due) { return setAlarm(now() + d, std::move(due)); }
};

// Real time: nanosleep, and one alarm thread started on first use.
//
// With DISMORA_LOG_WAITS set (not empty) in the environment when the clock is
// made, every wait is also written to standard error as
// "waits[PID]: slept N us of M us": what it took, overshoot included, and what
// was asked. A benchmark timing a whole exchange across processes tells the
// prescribed waits from the work around them by these lines. Every library
// that holds a copy of the process clock reads the variable itself, so none
// of their waits is missed; without it a wait costs one test more.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    TimePoint now() const override;
    void sleepFor(Duration d) override;
    AlarmId setAlarm(TimePoint deadline, std::function<void()> due) override;
    bool cancelAlarm(AlarmId id) override;

private:
    struct Alarms;
    std::unique_ptr<Alarms> m_alarms;
    const bool m_logWaits;
};

// Virtual time that moves only when told: advance() and every sleepFor() move
// it forward and fire the alarms that fall due, in deadline order, on the
// thread that moved it. Thread-safe.
class ManualClock final : public Clock {
public:
    ManualClock();
    TimePoint now() const override;
    void sleepFor(Duration d) override;
    AlarmId setAlarm(TimePoint deadline, std::function<void()> due) override;
    bool cancelAlarm(AlarmId id) override;

    void advance(Duration d);
    // Everything slept so far, to compare with the waits a protocol prescribes.
    Duration slept() const;
    std::size_t pendingAlarms() const;
    // Called on the sleeping thread with each wait, before time moves, so that
    // a test sees where in an exchange the wait fell (or acts during it).
    void onSleep(std::function<void(Duration)> observer);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
    Duration m_slept{0};
    std::function<void(Duration)> m_onSleep;
    AlarmId m_nextId = 1;
    std::multimap<TimePoint, std::pair<AlarmId, std::function<void()>>> m_alarms;
};

// The process-wide clock; the system clock unless a test installed another.
Clock& clock();
std::shared_ptr<Clock> clockHandle();
// Installs c (nullptr: the system clock again) and returns the one it replaced.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> c);

// Installs a clock for a scope and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> c) : m_previous(setClock(std::move(c))) {}
    ~ScopedClock() { setClock(std::move(m_previous)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> m_previous;
};

}  // namespace dmr
