// The 8-byte setup packet of a USB control request, in wire order.
#pragma once

#include <cstdint>

namespace dmrsim {

struct UsbSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool dataIn() const { return (requestType & 0x80) != 0; }

    static UsbSetup fromBytes(const std::uint8_t* b)
    {
        UsbSetup s;
        s.requestType = b[0];
        s.request = b[1];
        s.value = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
        s.index = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
        s.length = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
        return s;
    }
};

}  // namespace dmrsim
