// The desktop's active displays and its main display, as the session needs
// them to tell the main display from the other one.
#pragma once

#include <cstdint>
#include <vector>

namespace vantoric {

class ActiveDisplays {
public:
    // At most `capacity` displays, in the platform's order.
    static std::vector<std::uint32_t> list(unsigned capacity);
    // 0 when no display is active.
    static std::uint32_t mainDisplay();
};

}  // namespace vantoric
