/*
 * Reduces the platform's display states to plain IDs, so that callers need not know the platform
 * types.
 */
#include "ActiveDisplays.h"

#include "platform/display/DisplayServices.h"

namespace vantoric {

std::vector<std::uint32_t> ActiveDisplays::list(unsigned capacity)
{
    std::vector<std::uint32_t> ids;
    for (const dmr::DisplayState& display : dmr::DisplayServices::instance().activeDisplays()) {
        // Tested before the push, so a capacity of 0 gives an empty list.
        if (ids.size() >= capacity)
            break;
        ids.push_back(display.id);
    }
    return ids;
}

std::uint32_t ActiveDisplays::mainDisplay()
{
    return dmr::DisplayServices::instance().mainDisplay();
}

}  // namespace vantoric
