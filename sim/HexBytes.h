// Hexadecimal text for byte strings in world files and on the daemon wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dmrsim {

class HexBytes {
public:
    static std::string encode(const std::uint8_t* data, std::size_t length);
    static std::string encode(const std::vector<std::uint8_t>& bytes);
    // Accepts upper and lower case and blanks between bytes; false for an
    // odd digit count or a character that is not a hex digit.
    static bool decode(const std::string& text, std::vector<std::uint8_t>* out);
};

}  // namespace dmrsim
