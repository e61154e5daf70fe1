// The one place that decides what a new bridge object talks to: the real USB
// stack (libusb and hidraw) or the virtual world's USB devices, following
// the suite's backend choice (DISMORA_BACKEND). Tests and benchmarks install
// their own host here.
#pragma once

#include <memory>

#include "Hubwire/src/UsbHost.h"

namespace hubwire {

class HubwireBackend {
public:
    // A new host for a new bridge object.
    static std::shared_ptr<UsbHost> host();

    // Bridge objects created from now on use this host; null puts the default back.
    static void install(std::shared_ptr<UsbHost> host);

private:
    // The virtual world's "usb" section, with each monitor's DDC/CI port
    // reached through the world (in process or in the dmr-sim daemon).
    static std::shared_ptr<UsbHost> worldHost();
};

}  // namespace hubwire
