/*
 * Keeps the flash as a byte vector that starts out erased. erase, program and read check the whole
 * range before touching a byte, so a refused call has no partial effect.
 */
#include "sim/usb/SerialFlash.h"

#include <algorithm>
#include <cstring>

namespace dmrsim {

SerialFlash::SerialFlash(std::size_t size) : m_bytes(size, 0xFF) {}

bool SerialFlash::inRange(std::uint32_t address, std::size_t length) const
{
    // Subtracting after the first test avoids the overflow that address + length could have. An
    // address equal to the size passes with length 0.
    return address <= m_bytes.size() && length <= m_bytes.size() - address;
}

bool SerialFlash::erase(std::uint32_t address, std::size_t length)
{
    if (!inRange(address, length))
        return false;
    std::fill_n(m_bytes.begin() + address, length, std::uint8_t{0xFF});
    return true;
}

bool SerialFlash::program(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (!inRange(address, length))
        return false;
    for (std::size_t i = 0; i < length; ++i)
        m_bytes[address + i] &= data[i];
    return true;
}

bool SerialFlash::read(std::uint32_t address, std::uint8_t* out, std::size_t length) const
{
    if (!inRange(address, length))
        return false;
    if (length > 0)
        std::memcpy(out, m_bytes.data() + address, length);
    return true;
}

void SerialFlash::load(std::uint32_t address, const std::vector<std::uint8_t>& data)
{
    // Data that runs past the end is cut to what fits, where program would refuse it.
    const std::size_t n = std::min(data.size(), inRange(address, 0) ? m_bytes.size() - address : 0);
    std::copy_n(data.begin(), n, m_bytes.begin() + address);
}

}  // namespace dmrsim
