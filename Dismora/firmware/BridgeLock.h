// One owner at a time for the process-wide bridge port. An update run holds
// it from start to end on its worker thread, and everything that thread does
// on the bridge (re-opening included) runs under it; a query from another
// thread while an update holds it is refused at once rather than reopening
// the port mid-flash, and two queries wait for each other.
#pragma once

#include <mutex>
#include <thread>

namespace dmr::fw {

class BridgeLock {
public:
    enum class Mode { Query, Update };

    // Holds the bridge for a scope; owns() is false when a query was refused.
    class Hold {
    public:
        explicit Hold(Mode mode);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool owns() const { return m_owns; }

    private:
        Mode m_mode;
        bool m_owns = false;
        bool m_startedUpdate = false;
    };

    // True while an update run holds the bridge.
    static bool updateRunning();
};

}  // namespace dmr::fw
