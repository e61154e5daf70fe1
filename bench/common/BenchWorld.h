// The worlds of the benchmarks that start agents on several monitors.
#pragma once

#include "Dismora/tests/AppWorld.h"

#include <fstream>
#include <string>
#include <vector>

namespace dmrbench {

// The default world's monitor copied once per display 1 to monitors, each
// with a serial number of its own, beside the default world's applications
// (an agent keeps what it learns of them).
inline std::string monitorsWorldText(int monitors)
{
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json");
    const nlohmann::json defaults = nlohmann::json::parse(in);
    std::vector<dmrtest::MonitorSpec> specs;
    for (int i = 0; i < monitors; ++i) {
        dmrtest::MonitorSpec m;
        m.id = static_cast<std::uint32_t>(i + 1);
        m.serial = static_cast<std::uint32_t>(100 + i);
        specs.push_back(m);
    }
    return dmrtest::realMonitorWorldText(specs, defaults["applications"]);
}

}  // namespace dmrbench
