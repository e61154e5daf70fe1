/*
 * Computes a CRC-8 one byte at a time through a 256-entry table built on first use.
 */
#include "Hubwire/src/Crc8.h"

#include <array>

namespace hubwire {
namespace {

// Each entry is its index pushed through eight shift steps: 0x01 reaches 0x80 after seven and
// becomes 0x07 on the eighth.
std::array<std::uint8_t, 256> makeTable()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
        table[i] = static_cast<std::uint8_t>(c);
    }
    return table;
}

}  // namespace

std::uint8_t Crc8::compute(const std::uint8_t* data, std::size_t length)
{
    static const std::array<std::uint8_t, 256> table = makeTable();
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[crc ^ data[i]];
    return crc;
}

}  // namespace hubwire
