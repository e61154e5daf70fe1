/*
 * Gives names to the one-byte codes that select a monitor setting or status, for use in
 * comparisons and as arguments to the monitor calls.
 */
#pragma once

#include <cstdint>

// The MCCS VCP codes the agent reads and writes.
struct VCP_CODE {
    static constexpr std::uint8_t kBrightness = 0x10;
    static constexpr std::uint8_t kContrast = 0x12;
    static constexpr std::uint8_t kPictureMode = 0x15;
    // Separate from kBlackStabilizer (0xF9): a command that accepts one code does not thereby
    // accept the other.
    static constexpr std::uint8_t kGsyncBlackStabilizer = 0x2E;
    // The constants are sorted by value, which puts group 4 ahead of groups 1 to 3.
    static constexpr std::uint8_t kPictureGroup4 = 0x45;
    static constexpr std::uint8_t kPictureGroup1 = 0x4D;
    static constexpr std::uint8_t kPictureGroup2 = 0x4E;
    static constexpr std::uint8_t kPictureGroup3 = 0x4F;
    static constexpr std::uint8_t kAutoPivotStatus = 0x85;
    static constexpr std::uint8_t kSharpness = 0x87;
    static constexpr std::uint8_t kExtendedId = 0xA1;
    static constexpr std::uint8_t kAuxiliaryPower = 0xD7;
    static constexpr std::uint8_t kHdrStatus = 0xE2;
    static constexpr std::uint8_t kModelId = 0xEF;
    static constexpr std::uint8_t kUsbUpdateMode = 0xF2;
    static constexpr std::uint8_t kResponseTime = 0xF7;
    static constexpr std::uint8_t kFreeSync = 0xF8;
    static constexpr std::uint8_t kBlackStabilizer = 0xF9;
    static constexpr std::uint8_t kMotionBlur = 0xFA;
};
