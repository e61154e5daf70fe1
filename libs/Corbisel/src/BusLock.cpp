/*
 * Grants a bus in two stages: the in-process gate first, then flock() on the device node against
 * other processes. Instances with the same path string share one Gate, so they wait for each
 * other, or re-enter, as a single lock. Each successful lock() needs one unlock() from the same
 * thread, and the last of them closes the descriptor and wakes a waiter.
 */
#include "BusLock.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "Corbisel/Corbisel.h"

namespace Corbisel {

struct BusLock::Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    std::thread::id owner;
    unsigned depth = 0;
    int fd = -1;  // carries the flock while held
};

std::shared_ptr<BusLock::Gate> BusLock::gateFor(const std::string& devicePath)
{
    static std::mutex registryMutex;
    // Weak entries let a gate die with its last BusLock; the next request for that path finds the
    // pointer expired and makes a new gate.
    static std::map<std::string, std::weak_ptr<Gate>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    std::shared_ptr<Gate> gate = registry[devicePath].lock();
    if (!gate) {
        gate = std::make_shared<Gate>();
        registry[devicePath] = gate;
    }
    return gate;
}

BusLock::BusLock(std::string devicePath)
    : m_devicePath(std::move(devicePath))
    , m_gate(gateFor(m_devicePath))
{
}

int BusLock::lock()
{
    Gate& gate = *m_gate;
    std::unique_lock<std::mutex> guard(gate.mutex);
    const std::thread::id self = std::this_thread::get_id();
    // Nested use counts depth: lock, lock, unlock, unlock gives 1, 2, 1, 0, and the descriptor is
    // closed only at 0.
    if (gate.held && gate.owner == self) {
        ++gate.depth;
        return kResultOk;
    }
    gate.released.wait(guard, [&] { return !gate.held; });
    gate.held = true;
    gate.owner = self;
    gate.depth = 1;
    // The gate is already marked held, so the mutex can be free while open() and flock() block.
    guard.unlock();

    // Each holder opens its own description: flock() only excludes other
    // open descriptions, and this one must not be shared with a child.
    int fd = ::open(m_devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    int rc = kResultOk;
    if (fd < 0)
        rc = (errno == EACCES || errno == EPERM) ? kErrPermissionDenied : kErrNoBus;
    while (rc == kResultOk && ::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            rc = kErrBusIo;
    }
    guard.lock();
    if (rc != kResultOk) {
        if (fd >= 0)
            ::close(fd);
        // Undoes the claim made before the open, or waiting threads would sleep forever.
        gate.held = false;
        gate.depth = 0;
        gate.released.notify_one();
        return rc;
    }
    gate.fd = fd;
    return kResultOk;
}

int BusLock::unlock()
{
    Gate& gate = *m_gate;
    std::lock_guard<std::mutex> guard(gate.mutex);
    if (!gate.held || gate.owner != std::this_thread::get_id() || gate.fd < 0)
        return kErrNotLocked;
    if (--gate.depth > 0)
        return kResultOk;
    ::close(gate.fd);  // lets go of the flock
    gate.fd = -1;
    gate.held = false;
    gate.released.notify_one();
    return kResultOk;
}

}  // namespace Corbisel
