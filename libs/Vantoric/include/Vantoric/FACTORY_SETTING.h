/*
 * Names the one-byte codes that choose which group of settings a factory restore resets.
 */
#pragma once

#include <cstdint>

// MCCS restore codes for IFactorySetting::Restore.
class FACTORY_SETTING {
public:
    virtual ~FACTORY_SETTING() = default;
    static constexpr std::uint8_t DEFAULT = 0x04;
    static constexpr std::uint8_t LUMINANCE_CONTRAST = 0x05;
    static constexpr std::uint8_t GEOMETRY = 0x06;
    static constexpr std::uint8_t COLOR = 0x08;
};
