#pragma once

#include "platform/display/DisplayTypes.h"

namespace dmr {

// Compares two snapshots of the active displays and names what changed for
// each display, as reconfiguration flags.
class DisplayChangeDetector {
public:
    struct Change {
        std::uint32_t displayId = 0;
        std::uint32_t flags = 0;
    };

    static std::vector<Change> compare(const std::vector<DisplayState>& before,
                                       const std::vector<DisplayState>& after);
};

}  // namespace dmr
