#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BusChannel.h"

namespace Corbisel {

// One display as a backend found it.
struct DisplayRecord {
    unsigned id = 0;
    std::string name;
    std::vector<std::uint8_t> edid;  // may be empty: then read from the EEPROM at 0x50
    int deviceType = 0;
    int adapterId = 0;
    std::shared_ptr<BusChannel> channel;
};

}  // namespace Corbisel
