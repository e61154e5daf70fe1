#pragma once

#include <memory>

#include "Corbisel/DisplayBuses.h"
#include "DeviceBackend.h"

namespace Corbisel {

// The buses of the displays a backend enumerates.
std::unique_ptr<DisplayBuses> busesOf(std::unique_ptr<DeviceBackend> backend);

}  // namespace Corbisel
