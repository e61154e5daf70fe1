// Feeds arbitrary text to the world-file loader: a world file comes from the
// user's disk, so no text may crash, hang or leak it, however it nests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/World.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    dmrsim::World::fromJson(text, &error);
    return 0;
}
