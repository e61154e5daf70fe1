/*
 * Keeps an owner and a nesting depth for each held display under one mutex, so a thread can take
 * its own lock again while others wait or are refused.
 */
#include "sim/BusLockTable.h"

namespace dmrsim {

bool BusLockTable::takeLocked(std::uint32_t displayId)
{
    Holder& h = m_holders[displayId];
    // A new entry starts at depth 0 and is taken whatever its owner field says.
    if (h.depth > 0 && h.owner != std::this_thread::get_id())
        return false;
    h.owner = std::this_thread::get_id();
    ++h.depth;
    return true;
}

void BusLockTable::lock(std::uint32_t displayId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [&] { return takeLocked(displayId); });
}

bool BusLockTable::tryLock(std::uint32_t displayId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return takeLocked(displayId);
}

bool BusLockTable::unlock(std::uint32_t displayId, bool* released)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_holders.find(displayId);
    if (it == m_holders.end() || it->second.depth == 0 || it->second.owner != std::this_thread::get_id())
        return false;
    const bool last = --it->second.depth == 0;
    if (released)
        *released = last;
    if (last) {
        m_holders.erase(it);
        // Waiters for different displays share this condition, so waking just one could pick the
        // wrong one.
        m_released.notify_all();
    }
    return true;
}

}  // namespace dmrsim
