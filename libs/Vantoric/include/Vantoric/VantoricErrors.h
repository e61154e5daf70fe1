// Result codes of libVantoric. The engine's codes (Talvane/ITalvane.h, which
// also names 5 and 30) and the device-access library's codes pass through unchanged.
#pragma once

#include <Talvane/ITalvane.h>

#include <cstdint>

constexpr std::uint32_t eMONERR_DISPLAY_DEVICE_NULL = 1;
constexpr std::uint32_t eMONERR_ENGINE_INIT_FAILED = 7;
constexpr std::uint32_t eMONERR_EDID_NO_PREFERRED_TIMING = 9;
constexpr std::uint32_t eMONERR_ENGINE_NULL = 17;
constexpr std::uint32_t eMONERR_EDID_READ_FAILED = 18;
constexpr std::uint32_t eMONERR_ENGINE_NOT_AVAILABLE = 21;
constexpr std::uint32_t eMONERR_OPCODE_NOT_SUPPORTED = 22;
constexpr std::uint32_t eMONERR_SDK_ALREADY_INITIALIZED = 29;
constexpr std::uint32_t eMONERR_SDK_NOT_INITIALIZED = 31;
constexpr std::uint32_t eMONERR_INVALID_BUFFER = 32;
constexpr std::uint32_t eMONERR_USB_INIT_FAILED = 35;
constexpr std::uint32_t eMONERR_EDID_NO_USB_FLAG = 36;
constexpr std::uint32_t eMONERR_NO_DISPLAY_DEVICE = 0x400000;
