#pragma once

#include "platform/i2c/DisplayI2C.h"

#include <map>
#include <mutex>

namespace Corbisel {
class BusChannel;
class DeviceBackend;
}

namespace dmr {

// /dev/i2c-N of the display's DRM connector, through the device-access
// library's Linux backend (display ID = connector ID).
class LinuxDisplayI2C final : public DisplayI2C {
public:
    LinuxDisplayI2C();
    explicit LinuxDisplayI2C(std::unique_ptr<Corbisel::DeviceBackend> backend);
    ~LinuxDisplayI2C() override;

    int write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress, const std::uint8_t* data,
              std::size_t length) override;
    int read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
             std::size_t* received) override;

private:
    std::shared_ptr<Corbisel::BusChannel> channel(std::uint32_t displayId);

    std::unique_ptr<Corbisel::DeviceBackend> m_backend;
    std::mutex m_mutex;
};

}  // namespace dmr
