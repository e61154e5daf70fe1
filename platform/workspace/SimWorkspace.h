#pragma once

#include "platform/workspace/Workspace.h"

#include <atomic>
#include <memory>

namespace dmrsim {
class WorldAccess;
}

namespace dmr {

// The virtual world's workspace. The world file's "applications" section is
// the catalogue:
//   "applications": [{"bundleIdentifier": "org.example.Editor",
//                     "displayName": "Editor", "hidden": false}, ...]
// entries marked hidden are left out, and an entry without a display name is
// listed with an empty one so that callers can apply their own rule. Window
// control is the world's "accessibilityTrusted" setting, read afresh on every
// call; without a world it is unreachable, which it says once.
// Launches go to the world's window server.
class SimWorkspace : public Workspace {
public:
    // Connects to the installed world or the dmr-sim daemon when world is null.
    explicit SimWorkspace(std::shared_ptr<dmrsim::WorldAccess> world = nullptr);

    std::vector<InstalledApplication> installedApplications() const override;
    WindowControl windowControl(bool prompt) const override;
    // An application of the catalogue is launched in the world's window
    // server, which records it; the test or world script shows its windows.
    bool launchApplication(const std::string& identifier, std::string* error) const override;
    bool hasUserInterface(int pid) const override;

private:
    std::shared_ptr<dmrsim::WorldAccess> world() const;

    std::shared_ptr<dmrsim::WorldAccess> m_world;
    // Every question looks for the world afresh (one started later is
    // found); that none runs is said the first time only.
    mutable std::atomic<bool> m_missingReported{false};
};

}  // namespace dmr
