// Runs several threads that each take a lock, stay inside for a moment and
// let go, and tells whether two of them were ever inside at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

inline bool threadsOverlap(const std::vector<std::function<int()>>& locks,
                           const std::vector<std::function<int()>>& unlocks, int rounds = 40)
{
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < locks.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (locks[t]() != 0) {
                    failed = true;
                    return;
                }
                if (++inside > 1)
                    overlap = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
                if (unlocks[t]() != 0)
                    failed = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return overlap || failed;
}
