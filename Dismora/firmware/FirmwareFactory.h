// Turns a class type into a new part object: 8 the bridge family
// (NXPFirmware), 1 the audio part, 4 the hub part; anything else none.
#pragma once

#include <memory>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class FirmwareFactory {
public:
    static std::unique_ptr<FirmwareProtocol> initWithClassType(int classType);
};

}  // namespace dmr::fw
