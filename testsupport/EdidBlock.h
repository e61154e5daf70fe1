// A small builder of EDID base blocks for the parser's tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace vantoric::test {

class EdidBlock {
public:
    EdidBlock()
    {
        const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(bytes.data(), header, 8);
        bytes[18] = 1;
        bytes[19] = 3;
        for (unsigned i = 38; i < 54; ++i)
            bytes[i] = 0x01;  // no standard timings
    }

    EdidBlock& manufacturer(const char* letters)
    {
        const unsigned a = letters[0] - 'A' + 1, b = letters[1] - 'A' + 1, c = letters[2] - 'A' + 1;
        const unsigned word = (a << 10) | (b << 5) | c;
        bytes[8] = static_cast<std::uint8_t>(word >> 8);
        bytes[9] = static_cast<std::uint8_t>(word & 0xFF);
        return *this;
    }
    EdidBlock& product(std::uint16_t code)
    {
        bytes[10] = code & 0xFF;
        bytes[11] = code >> 8;
        return *this;
    }
    EdidBlock& serial(std::uint32_t number)
    {
        for (int i = 0; i < 4; ++i)
            bytes[12 + i] = static_cast<std::uint8_t>(number >> (8 * i));
        return *this;
    }
    EdidBlock& set(unsigned offset, std::uint8_t value)
    {
        bytes[offset] = value;
        return *this;
    }
    // A display descriptor (index 1 to 4) with the tag and 13 bytes of text.
    EdidBlock& descriptor(unsigned index, std::uint8_t tag, const std::string& text13)
    {
        std::uint8_t* d = bytes.data() + 54 + 18 * (index - 1);
        std::memset(d, 0, 18);
        d[3] = tag;
        std::memcpy(d + 5, text13.data(), text13.size() < 13 ? text13.size() : 13);
        return *this;
    }
    // A name text as monitors write it: line feed, then blank padding.
    static std::string padded(const std::string& text, char last = ' ')
    {
        std::string out = text + "\n";
        out.resize(13, ' ');
        out[12] = last;
        return out;
    }

    const std::uint8_t* data() const { return bytes.data(); }

    std::array<std::uint8_t, 128> bytes{};
};

}  // namespace vantoric::test
