// Per-display bus locks shared by the threads of one process: exclusive
// between threads, re-entrant on the thread that holds a lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace dmrsim {

class BusLockTable {
public:
    void lock(std::uint32_t displayId);
    bool tryLock(std::uint32_t displayId);
    // False when the calling thread does not hold the lock; *released tells
    // whether this was the outermost unlock.
    bool unlock(std::uint32_t displayId, bool* released = nullptr);

private:
    struct Holder {
        std::thread::id owner;
        int depth = 0;
    };

    bool takeLocked(std::uint32_t displayId);

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::uint32_t, Holder> m_holders;
};

}  // namespace dmrsim
