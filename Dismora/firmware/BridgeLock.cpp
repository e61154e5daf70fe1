/*
 * Serialises use of the bridge with a recursive mutex and keeps the updating thread's id under a
 * second, briefly held mutex. That lets a query learn of an update without waiting on the bridge
 * itself.
 */
#include "Dismora/firmware/BridgeLock.h"

#include <atomic>

namespace dmr::fw {
namespace {

std::recursive_mutex& bridgeMutex()
{
    static std::recursive_mutex m;
    return m;
}

std::mutex& ownerMutex()
{
    static std::mutex m;
    return m;
}

std::thread::id& updateOwner()
{
    static std::thread::id owner;
    return owner;
}

bool refusedForCaller()
{
    std::lock_guard<std::mutex> lock(ownerMutex());
    return updateOwner() != std::thread::id() && updateOwner() != std::this_thread::get_id();
}

}  // namespace

BridgeLock::Hold::Hold(Mode mode) : m_mode(mode)
{
    if (m_mode == Mode::Query && refusedForCaller())
        return;
    bridgeMutex().lock();
    m_owns = true;
    if (m_mode == Mode::Update) {
        std::lock_guard<std::mutex> lock(ownerMutex());
        // A nested update hold on the same thread finds the owner set and leaves m_startedUpdate
        // false, so only the outermost hold clears it.
        if (updateOwner() == std::thread::id()) {
            updateOwner() = std::this_thread::get_id();
            m_startedUpdate = true;
        }
    }
}

BridgeLock::Hold::~Hold()
{
    if (!m_owns)
        return;
    // Cleared before the bridge is unlocked; otherwise the next update could still find the old
    // owner and not record itself.
    if (m_startedUpdate) {
        std::lock_guard<std::mutex> lock(ownerMutex());
        updateOwner() = std::thread::id();
    }
    bridgeMutex().unlock();
}

bool BridgeLock::updateRunning()
{
    std::lock_guard<std::mutex> lock(ownerMutex());
    return updateOwner() != std::thread::id();
}

}  // namespace dmr::fw
