#include "platform/core/PlatformProfile.h"

#include "sim/WorldAccess.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace dmr {

PlatformProfile::Road PlatformProfile::road()
{
    return road(Backend::current());
}

PlatformProfile::Road PlatformProfile::road(Backend::Kind backend)
{
    if (backend == Backend::Kind::Linux)
        return Road::First;
    // The world may change its road while the suite runs, so it is asked
    // every time rather than remembered.
    std::string error;
    dmrsim::Road worldRoad = dmrsim::Road::Sdk;
    const std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connect(&error);
    const int rc = world ? world->road(&worldRoad) : static_cast<int>(dmrsim::kErrNotConnected);
    if (rc != dmrsim::kOk) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            std::fprintf(stderr, "Cannot ask the virtual world for its road (%s); taking the first road\n",
                         error.empty() ? "no answer" : error.c_str());
        return Road::First;
    }
    return worldRoad == dmrsim::Road::I2cService ? Road::Second : Road::First;
}

}  // namespace dmr
