// The worlds of the benchmarks that start agents on several monitors.
#pragma once

#include "Dismora/tests/AppWorld.h"

#include <string>
#include <vector>

namespace dmrbench {

// The default world's monitor copied once per display 1 to monitors, each
// with a serial number of its own.
inline std::string monitorsWorldText(int monitors)
{
    std::vector<dmrtest::MonitorSpec> specs;
    for (int i = 0; i < monitors; ++i) {
        dmrtest::MonitorSpec m;
        m.id = static_cast<std::uint32_t>(i + 1);
        m.serial = static_cast<std::uint32_t>(100 + i);
        specs.push_back(m);
    }
    return dmrtest::realMonitorWorldText(specs);
}

}  // namespace dmrbench
