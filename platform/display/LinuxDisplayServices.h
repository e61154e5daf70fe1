#pragma once

#include "platform/core/DrmConnectors.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/XRandrOutputs.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace dmr {

// Displays of a Linux desktop: connection state and EDID from the DRM
// connectors, geometry, rotation, main display and mirroring from XRandR when
// an X server runs. Without one, the connected connectors are laid out side by
// side at their preferred modes, the first being main.
class LinuxDisplayServices : public DisplayServices {
public:
    // A zero interval starts no watcher; poll() then reports changes on demand.
    explicit LinuxDisplayServices(std::string drmRoot,
                                  std::chrono::milliseconds pollInterval = std::chrono::milliseconds(0),
                                  bool useXRandr = true);
    ~LinuxDisplayServices() override;

    std::vector<DisplayState> activeDisplays() const override;
    std::vector<RegistryEntry> registryEntries() const override;
    DisplayRoad road() const override;
    bool setRotation(std::uint32_t displayId, int degrees) override;

    // The displays of X's outputs, tied to their DRM connectors by EDID (X
    // names outputs its own way: HDMI-1 for DRM's HDMI-A-1) or else by name.
    // Outputs that show the same area mirror the main one, or the first.
    static std::vector<DisplayState> mergeOutputs(const std::vector<XRandrOutput>& outputs,
                                                  const std::vector<DrmConnector>& connectors);

private:
    std::vector<DisplayState> fromDrmOnly() const;
    void watch(std::chrono::milliseconds interval);

    std::string m_drmRoot;
    mutable std::unique_ptr<XRandrOutputs> m_xrandr;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stop = false;
    std::thread m_watcher;
};

}  // namespace dmr
