#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dmr {

// One DRM connector as the kernel shows it under /sys/class/drm.
struct DrmConnector {
    std::string name;            // "card0-DP-1"
    std::string connectorName;   // "DP-1", as XRandR names the output
    int card = -1;
    std::uint32_t connectorId = 0;  // the display ID on Linux
    bool connected = false;
    bool enabled = false;
    std::vector<std::uint8_t> edid;  // all blocks, empty when none
    int i2cBus = -1;                 // /dev/i2c-N of the DDC channel, -1 when unknown
};

// Scans the DRM class folder. The root defaults to /sys/class/drm and may be
// redirected with DISMORA_SYSFS_DRM so that tests run on a fake tree.
class DrmConnectors {
public:
    static std::string defaultRoot();
    static std::vector<DrmConnector> scan(const std::string& root = defaultRoot());
    static std::vector<DrmConnector> connected(const std::string& root = defaultRoot());
};

}  // namespace dmr
