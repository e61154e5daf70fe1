/*
 * Numbers the colours red, blue, green, so an index in RGB order would swap two.
 */
#pragma once

#include <cstdint>

// Colour selectors of IColorSetting.
class COLOR {
public:
    virtual ~COLOR() = default;
    static constexpr std::int32_t RED = 0;
    static constexpr std::int32_t BLUE = 1;
    static constexpr std::int32_t GREEN = 2;
};
