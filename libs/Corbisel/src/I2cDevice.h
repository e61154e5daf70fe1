#pragma once

#include <cstddef>
#include <cstdint>

namespace Corbisel {

// One opened I2C adapter: select the target address, then plain write and
// read transactions. Results are Corbisel result codes.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;

    virtual int selectAddress(std::uint8_t address) = 0;
    virtual int write(const std::uint8_t* data, std::size_t length) = 0;
    virtual int read(std::uint8_t* buffer, std::size_t length, std::size_t* received) = 0;
};

}  // namespace Corbisel
