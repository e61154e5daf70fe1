#pragma once

#include "platform/display/DisplayServices.h"

#include <condition_variable>
#include <thread>

namespace dmrsim {
class WorldAccess;
struct DisplaySnapshot;
}

namespace dmr {

// Displays of the virtual world. The plugged displays are the active ones; the
// world's per-display "registry" section gives each display's registry entry:
//   - "displayInfo" is the framebuffer's display information dictionary on the
//     first road; without it no dictionary can be made for that framebuffer;
//   - "DisplayAttributes" and "EDID UUID" are the display service's properties
//     on the second road ("EDID UUID" is derived from the EDID unless given;
//     an empty text removes it);
//   - "serviceClass" names the second road's service class ("AppleCLCD2" by
//     default, or "IOMobileFramebufferShim");
//   - "unreadable": true makes the entry's properties unreadable.
// World changes are compared with the last look and reported as flags.
class SimDisplayServices : public DisplayServices {
public:
    // Without a world there are no displays and nothing turns.
    explicit SimDisplayServices(std::shared_ptr<dmrsim::WorldAccess> world);
    ~SimDisplayServices() override;

    std::vector<DisplayState> activeDisplays() const override;
    std::vector<RegistryEntry> registryEntries() const override;
    DisplayRoad road() const override;
    bool setRotation(std::uint32_t displayId, int degrees) override;

private:
    std::vector<dmrsim::DisplaySnapshot> snapshots() const;
    void pollLater();
    void work();

    std::shared_ptr<dmrsim::WorldAccess> m_world;
    int m_subscription = -1;

    // A daemon's change notices arrive on its reader thread, which must not
    // wait for the daemon; the look then happens on a thread of our own.
    std::mutex m_workMutex;
    std::condition_variable m_workCondition;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_worker;
};

}  // namespace dmr
