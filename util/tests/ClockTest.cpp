/*
 * Tests both clocks and the installing of a process-wide one. Manual clock callbacks run on the
 * test's own thread, so those tests need no locks and compare times exactly. System clock
 * callbacks run on the worker thread, so those tests share state under a mutex, wait on a
 * condition variable, and check elapsed times just as lower bounds, since a busy machine may be
 * late.
 */
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Alarms are set out of order at 300, 100 and 200 ms, and the last is cancelled. The sleep to 150
// ms fires the first one due, and the advance to 1150 ms fires the other.
TEST(ManualClock, SleepMovesTimeAndFiresAlarmsInDeadlineOrder)
{
    dmr::ManualClock c;
    const auto start = c.now();
    std::vector<std::pair<int, dmr::Clock::Duration>> fired;
    c.setAlarmIn(300ms, [&] { fired.push_back({3, c.now() - start}); });
    c.setAlarmIn(100ms, [&] { fired.push_back({1, c.now() - start}); });
    const auto cancelled = c.setAlarmIn(200ms, [&] { fired.push_back({2, c.now() - start}); });
    EXPECT_TRUE(c.cancelAlarm(cancelled));
    // The first cancel erased the entry, so the second finds nothing.
    EXPECT_FALSE(c.cancelAlarm(cancelled));

    c.sleepFor(150ms);
    ASSERT_EQ(fired.size(), 1u);
    // The callback read 100 ms, not 150: the clock stands at the alarm's deadline while it runs.
    EXPECT_EQ(fired[0], std::make_pair(1, dmr::Clock::Duration(100ms)));
    EXPECT_EQ(c.now() - start, 150ms);

    c.advance(1s);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1], std::make_pair(3, dmr::Clock::Duration(300ms)));
    // Only sleeps count as slept; advancing is the test's own doing.
    EXPECT_EQ(c.slept(), 150ms);
    EXPECT_EQ(c.pendingAlarms(), 0u);
}

TEST(ManualClock, TheSleepObserverSeesEachWaitBeforeTimeMoves)
{
    dmr::ManualClock c;
    const auto start = c.now();
    std::vector<std::pair<dmr::Clock::Duration, dmr::Clock::Duration>> seen;  // wait, time already passed
    c.onSleep([&](dmr::Clock::Duration d) { seen.emplace_back(d, c.now() - start); });
    c.sleepFor(40ms);
    c.sleepFor(0ms);
    c.advance(5ms);
    c.sleepFor(100ms);
    // The zero sleep returns before the observer is called, and advance does not call it at all.
    // The second wait therefore begins at 40 + 5 = 45 ms.
    EXPECT_EQ(seen, (std::vector<std::pair<dmr::Clock::Duration, dmr::Clock::Duration>>{{40ms, 0ms}, {100ms, 45ms}}));
}

TEST(ManualClock, AnAlarmMaySetTheNextOneWithinTheSameAdvance)
{
    dmr::ManualClock c;
    int ticks = 0;
    // A named std::function captured by reference, so that the callback can hand a copy of itself
    // to the next alarm.
    std::function<void()> tick = [&] {
        if (++ticks < 5)
            c.setAlarmIn(100ms, tick);
    };
    c.setAlarmIn(100ms, tick);
    c.advance(450ms);
    // Ticks fall at 100, 200, 300 and 400 ms; the fifth is set for 500 ms, past the target of 450.
    EXPECT_EQ(ticks, 4);
    c.advance(50ms);
    // The advance ends exactly on the fifth deadline, and a deadline equal to the target fires.
    EXPECT_EQ(ticks, 5);
}

TEST(ManualClock, NegativeAndZeroWaitsDoNothing)
{
    dmr::ManualClock c;
    const auto start = c.now();
    c.sleepFor(-5ms);
    c.sleepFor(0ms);
    c.advance(-1s);
    EXPECT_EQ(c.now(), start);
    EXPECT_EQ(c.slept(), 0ms);
}

TEST(ProcessClock, ScopedClockInstallsAndRestores)
{
    auto manual = std::make_shared<dmr::ManualClock>();
    // Kept as an address to compare identity with; it does not own the clock.
    dmr::Clock* before = &dmr::clock();
    {
        dmr::ScopedClock scoped(manual);
        EXPECT_EQ(&dmr::clock(), manual.get());
        dmr::clock().sleepMs(40);
        EXPECT_EQ(manual->slept(), 40ms);
    }
    EXPECT_EQ(&dmr::clock(), before);
    // setClock returns the clock it replaced, which shows that the scope's end had put the earlier
    // one back. The system clock is installed from here on.
    EXPECT_EQ(dmr::setClock(nullptr).get(), before);
}

TEST(SystemClock, AlarmsFireInDeadlineOrderNoEarlierThanTheirDeadlineAndCancelledOnesNever)
{
    dmr::SystemClock c;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    std::vector<dmr::Clock::Duration> firedAt;
    bool released = false;
    const auto start = c.now();
    const auto record = [&](int which) {
        // which is captured by value because the parameter is gone by the time the alarm runs.
        return [&, which] {
            std::lock_guard<std::mutex> lock(m);
            firedAt.push_back(c.now() - start);
            order.push_back(which);
            cv.notify_all();
        };
    };
    // The first alarm holds the alarm thread until every other one is set, so
    // that however late this thread runs, the later deadlines are known to
    // the clock before any of them falls due: they must then fire in
    // deadline order, not in the order they were set.
    c.setAlarm(start, [&] {
        std::unique_lock<std::mutex> lock(m);
        // Waiting gives up m, so this thread can set released. The predicate also covers a release
        // that comes before the wait begins.
        cv.wait(lock, [&] { return released; });
    });
    const auto third = c.setAlarm(start + 30ms, record(3));
    c.setAlarm(start + 10ms, record(1));
    const auto never = c.setAlarm(start + 20ms, record(99));
    EXPECT_TRUE(c.cancelAlarm(never));
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> lock(m);
    // Five seconds bounds a failing run; a passing one goes on as soon as both callbacks have
    // recorded. The lock then stays held for the reads below.
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return order.size() == 2u; }));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    const std::vector<dmr::Clock::Duration> deadlines{10ms, 30ms};
    ASSERT_EQ(firedAt.size(), deadlines.size());
    for (std::size_t i = 0; i < deadlines.size(); ++i)
        EXPECT_GE(firedAt[i], deadlines[i]) << "alarm " << order[i];
    // The alarm left the map before its callback ran, so this is false even if the worker has not
    // yet returned from it. Holding m here cannot deadlock, as callbacks run without the clock's
    // own mutex.
    EXPECT_FALSE(c.cancelAlarm(third)) << "an alarm that fired cannot be cancelled";
}

// Cancelling does not wake the worker, which may still be waiting for the hour to pass. Setting
// the next alarm must wake it and make it take up the 1 ms deadline instead.
TEST(SystemClock, CancellingTheAlarmItWaitsForLeavesTheOthersFiring)
{
    dmr::SystemClock c;
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
    const auto later = c.setAlarmIn(1h, [] {});
    // The worker now waits for the hour-long alarm's deadline.
    c.sleepFor(20ms);
    EXPECT_TRUE(c.cancelAlarm(later));
    c.setAlarmIn(1ms, [&] {
        std::lock_guard<std::mutex> lock(m);
        fired = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return fired; }));
}

TEST(SystemClock, SleepBlocksAtLeastTheWait)
{
    dmr::SystemClock c;
    const auto start = c.now();
    c.sleepFor(5ms);
    EXPECT_GE(c.now() - start, 5ms);
}

// Standard error of this process, kept in a file while the object lives.
class StderrCapture {
public:
    StderrCapture()
        : m_path(std::string(::testing::TempDir()) + "clock-stderr-" + std::to_string(::getpid()))
        , m_saved(::dup(STDERR_FILENO))
    {
        // Flushed before the switch, so that text buffered earlier goes to the original standard
        // error and not into the file.
        std::fflush(stderr);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture()
    {
        // Flushed while the descriptor still leads to the file, so that captured text does not
        // spill onto the restored standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::remove(m_path.c_str());
    }
    std::string text() const
    {
        std::fflush(stderr);
        // Read through a separate stream, which starts at the beginning and leaves the capturing
        // descriptor's write position alone.
        std::ifstream in(m_path);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::string m_path;
    int m_saved;
};

TEST(SystemClock, EveryWaitIsLoggedWithWhatItTookOnlyWhenTheEnvironmentAsks)
{
    // Unset and empty both mean no logging; a non-empty value turns it on.
    const struct {
        const char* value;
        bool logged;
    } cases[] = {{nullptr, false}, {"", false}, {"1", true}};
    const std::regex line("waits\\[(\\d+)\\]: slept (\\d+) us of (\\d+) us");
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("DISMORA_LOG_WAITS", c.value, 1);
        else
            ::unsetenv("DISMORA_LOG_WAITS");
        std::string text;
        {
            // The constructor reads the variable, so it has to be set before this line; changing
            // it later would not affect this clock.
            dmr::SystemClock clock;
            StderrCapture capture;
            clock.sleepFor(2ms);
            clock.sleepFor(1ms);
            text = capture.text();
        }
        ::unsetenv("DISMORA_LOG_WAITS");
        // Each match holds iterators into text, so text must stay unchanged for as long as lines
        // is used.
        std::vector<std::smatch> lines;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            lines.push_back(*it);
        if (!c.logged) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(lines.size(), 2u) << text;
            const long long asked[] = {2000, 1000};
            for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
                EXPECT_EQ(std::stoll(lines[i][1]), ::getpid());
                // Groups are the process id, the time taken and the time asked. The 2 ms sleep
                // must report 2000 asked and at least 2000 taken.
                EXPECT_GE(std::stoll(lines[i][2]), asked[i]);
                EXPECT_EQ(std::stoll(lines[i][3]), asked[i]);
            }
        }
        ++ran;
    }
    EXPECT_EQ(ran, static_cast<int>(std::size(cases)));
}

}  // namespace
