// CRC-8/SMBUS (polynomial 0x07, initial 0, no reflection, no final XOR), the
// check the Realtek scaler computes over a flash range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hubwire {

class Crc8 {
public:
    static std::uint8_t compute(const std::uint8_t* data, std::size_t length);
};

}  // namespace hubwire
