#include "ActiveDisplays.h"

#include "platform/display/DisplayServices.h"

namespace vantoric {

bool ActiveDisplays::list(std::vector<std::uint32_t>& ids, unsigned capacity)
{
    ids.clear();
    for (const dmr::DisplayState& display : dmr::DisplayServices::instance().activeDisplays()) {
        if (ids.size() >= capacity)
            break;
        ids.push_back(display.id);
    }
    return true;
}

std::uint32_t ActiveDisplays::mainDisplay()
{
    return dmr::DisplayServices::instance().mainDisplay();
}

}  // namespace vantoric
