// Turns a part bit into a new chip updater. The updaters of this engine are
// built in; registerUpdater puts another in place of one (tests).
#pragma once

#include <functional>
#include <memory>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class I2cDeviceFactory {
public:
    using Creator = std::function<std::unique_ptr<I2CDeviceProtocol>()>;

    // Null for a bit with no updater (0x1, 0x4, 0x8 and bits outside the mask).
    static std::unique_ptr<I2CDeviceProtocol> initWithI2CdeClassType(int partBit);
    // False for a bit that is not a chip bit.
    static bool registerUpdater(int partBit, Creator creator);
};

}  // namespace dmr::fw
