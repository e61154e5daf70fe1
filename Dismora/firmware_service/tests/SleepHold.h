// Holds every wait on a manual clock until released: a test stops a worker
// in the middle of its run, looks, and lets it go on.
#pragma once

#include "testsupport/QtTestApp.h"
#include "util/Clock.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace fwtest {

class SleepHold {
public:
    explicit SleepHold(std::shared_ptr<dmr::ManualClock> clock)
        : m_clock(std::move(clock))
    {
        m_clock->onSleep([this](dmr::Clock::Duration) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_released; });
        });
    }
    ~SleepHold()
    {
        release();
        m_clock->onSleep(nullptr);
    }

    // Turns the main thread's loop until a wait is held.
    bool waitUntilHeld()
    {
        return spinUntil(
            [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_held;
            },
            60000);
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    std::shared_ptr<dmr::ManualClock> m_clock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_released = false;
};

}  // namespace fwtest
