/*
 * Chooses the part class for a numeric class type and gives the caller ownership of a new object.
 * An unknown type gives null, so callers must check the result.
 */
#include "Dismora/firmware/FirmwareFactory.h"

#include "Dismora/firmware/NXPFirmware.h"
#include "Dismora/firmware/PlaceholderFirmware.h"

namespace dmr::fw {

std::unique_ptr<FirmwareProtocol> FirmwareFactory::initWithClassType(int classType)
{
    switch (classType) {
    case 8:
        return std::make_unique<NXPFirmware>();
    case 1:
        return std::make_unique<PlaceholderFirmware>("Audio initilize");
    case 4:
        return std::make_unique<PlaceholderFirmware>("Hub initilize");
    default:
        return nullptr;
    }
}

}  // namespace dmr::fw
