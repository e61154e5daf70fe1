#pragma once

#include <memory>

#include "DeviceBackend.h"

namespace Corbisel {

// The one place that turns the suite's backend choice into a device backend.
class BackendFactory {
public:
    // kErrBackendUnavailable when the chosen backend cannot start (no virtual
    // world reachable).
    static int create(std::unique_ptr<DeviceBackend>* out);
};

}  // namespace Corbisel
