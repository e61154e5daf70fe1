// A NOR serial flash: erasing sets bytes to 0xFF, programming can only clear
// bits (the new byte is the old one AND the data), as on the real part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dmrsim {

class SerialFlash {
public:
    explicit SerialFlash(std::size_t size);

    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

    // False (and nothing changes) when the range does not lie in the flash.
    bool erase(std::uint32_t address, std::size_t length);
    bool program(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool read(std::uint32_t address, std::uint8_t* out, std::size_t length) const;

    // Sets bytes directly, as a factory image would be loaded (tests).
    void load(std::uint32_t address, const std::vector<std::uint8_t>& data);

private:
    bool inRange(std::uint32_t address, std::size_t length) const;

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace dmrsim
