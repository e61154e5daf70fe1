#pragma once

#include "platform/i2c/DisplayI2C.h"

namespace dmrsim {
class WorldAccess;
}

namespace dmr {

// The virtual world's monitors: bytes go to the display's virtual bus as they
// are, so the virtual monitor judges every frame itself.
class SimDisplayI2C final : public DisplayI2C {
public:
    explicit SimDisplayI2C(std::shared_ptr<dmrsim::WorldAccess> world);

    int write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress, const std::uint8_t* data,
              std::size_t length) override;
    int read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
             std::size_t* received) override;

private:
    std::shared_ptr<dmrsim::WorldAccess> m_world;
};

}  // namespace dmr
