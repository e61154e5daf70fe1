// What a new bridge object talks to: the platform's USB host for the backend
// the suite runs on, and the sleeper its waits go through. Tests and
// benchmarks install their own sleeper here.
#pragma once

#include <memory>

#include "Hubwire/src/Sleeper.h"
#include "Hubwire/src/UsbHost.h"

namespace hubwire {

class HubwireBackend {
public:
    // A new host for a new bridge object.
    static std::shared_ptr<UsbHost> host();
    static std::shared_ptr<Sleeper> sleeper();

    // Bridge objects created from now on wait through this; null puts the default back.
    static void install(std::shared_ptr<Sleeper> sleeper);
};

}  // namespace hubwire
