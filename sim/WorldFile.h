// Reads a world file (JSON) into a World, with messages that name the place
// of every fault.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/SimTypes.h"

namespace dmrsim {

class World;

class WorldFile {
public:
    static std::shared_ptr<World> load(const std::string& path, std::string* error);
    // origin names the text in messages ("world", a file name).
    static std::shared_ptr<World> parse(const std::string& text, const std::string& origin, std::string* error);

    // The MCCS access of a code when a world file gives none.
    static VcpAccess defaultAccess(std::uint8_t code);
};

}  // namespace dmrsim
