/*
 * Gives the on-screen language values names, so that a caller can compare them with what
 * CPreference::GetLanguage returns. The constants are compile-time values and need no object.
 */
#pragma once

#include <cstdint>

// MCCS values of VCP 0xCC (on-screen display language).
class CLANGUAGE {
public:
    virtual ~CLANGUAGE() = default;
    static constexpr std::uint16_t NO_EFFECT = 0x00;
    static constexpr std::uint16_t TRADITIONAL_CHINESE = 0x01;
    static constexpr std::uint16_t ENGLISH = 0x02;
    static constexpr std::uint16_t FRENCH = 0x03;
    static constexpr std::uint16_t GERMAN = 0x04;
    static constexpr std::uint16_t ITALIAN = 0x05;
    static constexpr std::uint16_t JAPANESE = 0x06;
    static constexpr std::uint16_t KOREAN = 0x07;
    static constexpr std::uint16_t PORTUGUESE = 0x08;
    static constexpr std::uint16_t RUSSIAN = 0x09;
    static constexpr std::uint16_t SPANISH = 0x0A;
    static constexpr std::uint16_t SWEDEN = 0x0B;
    // The numbering is not contiguous from here: 0x0B is followed by 0x16, 0x17, 0x1E and 0x24, so
    // a value cannot serve as an index into a plain list.
    static constexpr std::uint16_t FINLAND = 0x16;
    static constexpr std::uint16_t GREECE = 0x17;
    static constexpr std::uint16_t POLAND = 0x1E;
    static constexpr std::uint16_t UKRAINE = 0x24;
};
