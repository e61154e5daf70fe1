#pragma once

#include "platform/i2c/DisplayI2C.h"

#include <memory>

namespace Corbisel {
class DisplayBuses;
}

namespace dmr {

// /dev/i2c-N of the display's DRM connector, through the device-access
// library's buses of this machine's displays (display ID = connector ID).
class LinuxDisplayI2C final : public DisplayI2C {
public:
    LinuxDisplayI2C();
    explicit LinuxDisplayI2C(std::unique_ptr<Corbisel::DisplayBuses> buses);
    ~LinuxDisplayI2C() override;

    int write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress, const std::uint8_t* data,
              std::size_t length) override;
    int read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
             std::size_t* received) override;

private:
    const std::unique_ptr<Corbisel::DisplayBuses> m_buses;
};

}  // namespace dmr
