#pragma once

#include <memory>
#include <string>

namespace Corbisel {

// Exclusive use of one I2C bus across threads and processes: a process-wide
// gate per bus, and flock() on the bus's device node for the other
// processes. Re-entrant on the thread that holds it; a process that dies
// lets go with its descriptors.
class BusLock {
public:
    explicit BusLock(std::string devicePath);

    int lock();
    int unlock();

private:
    struct Gate;
    static std::shared_ptr<Gate> gateFor(const std::string& devicePath);

    const std::string m_devicePath;
    const std::shared_ptr<Gate> m_gate;
};

}  // namespace Corbisel
