#pragma once

#include <cstdint>

// MCCS values of VCP 0x60 (input source) that ISetup classifies.
class CINPUT_SOURCE_TYPE {
public:
    virtual ~CINPUT_SOURCE_TYPE() = default;
    static constexpr std::uint8_t ANALOG_VEDIO_1 = 0x01;
    static constexpr std::uint8_t ANALOG_VEDIO_2 = 0x02;
    static constexpr std::uint8_t DIGITAL_VEDIO_1 = 0x03;
    static constexpr std::uint8_t DIGITAL_VEDIO_2 = 0x04;
};
