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
    // Codes listed without values are absent: continuous controls, and
    // codes with an empty list ("14()"), whose values the string leaves
    // unsaid, so that nothing refuses the values the firmware takes. Text
    // that is not two hex digits is skipped, as a display's parser would.
    static std::map<std::uint8_t, std::vector<std::uint8_t>> parse(const std::string& capabilities);
};

}  // namespace dmrsim
