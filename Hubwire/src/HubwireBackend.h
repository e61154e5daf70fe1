// What a new bridge object talks to: the platform's USB host for the backend
// the suite runs on (the real USB stack, or the virtual world's devices).
#pragma once

#include <memory>

#include "Hubwire/src/UsbHost.h"

namespace hubwire {

class HubwireBackend {
public:
    // A new host for a new bridge object.
    static std::shared_ptr<UsbHost> host();
};

}  // namespace hubwire
