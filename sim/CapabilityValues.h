// The value lists of an MCCS capability string's vcp section, as a monitor's
// firmware keeps them: for each code listed with values, the values it takes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dmrsim {

class CapabilityValues {
public:
    // Codes listed without values (continuous controls) are absent. Text
    // that is not two hex digits is skipped, as a display's parser would.
    static std::map<std::uint8_t, std::vector<std::uint8_t>> parse(const std::string& capabilities);
};

}  // namespace dmrsim
