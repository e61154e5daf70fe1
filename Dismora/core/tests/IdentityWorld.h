// Test fixture: virtual displays read back through the main application's
// display identity.
#pragma once

#include "Dismora/core/EDID.h"
#include "platform/display/tests/VirtualDisplays.h"
#include "shared/RavelAddition.h"

namespace dmrtest {

class IdentityWorld : public VirtualDisplays {
protected:
    void loaded() override { identity = std::make_unique<RavelAddition>(&EDID::parsedDictionaryForEDID, *services); }
    void unloading() override { identity.reset(); }

    std::unique_ptr<RavelAddition> identity;
};

}  // namespace dmrtest
