#pragma once

#include "platform/core/Backend.h"

namespace dmr {

// Which of the suite's two roads this machine is on. On the first, every
// agent speaks DDC/CI through the monitor-control SDK; on the second
// (`isAppleSiliconChip` in the applications' words) the agents open no SDK
// and the main application reaches each display through its own I2C service.
// Real Linux hardware is always on the first road; a virtual world declares
// its road in its world file ("road").
class PlatformProfile {
public:
    enum class Road { First, Second };

    static Road road();
    static bool isAppleSiliconChip() { return road() == Road::Second; }

    // The road for the given backend. A virtual world that cannot be reached
    // counts as the first road (reported once on standard error).
    static Road road(Backend::Kind backend);
};

}  // namespace dmr
