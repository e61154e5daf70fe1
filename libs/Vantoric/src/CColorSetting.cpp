/*
 * Reads and writes a monitor's colour settings through the engine given at construction: black
 * level and gain for each of red, green and blue, and the colour preset. The per-colour calls
 * first turn the colour into a VCP code and stop with eMONERR_OPCODE_NOT_SUPPORTED when it has
 * none, then hand the code to writeVcp or readVcp. Setting a gain or the preset also marks the
 * object modified, which setting a black level does not. Start and Stop do nothing, so no order of
 * calls is needed.
 */
#include <Vantoric/CColorSetting.h>

#include "EngineCalls.h"

#include <Vantoric/COLOR.h>
#include <Vantoric/VantoricErrors.h>

using vantoric::readVcp;
using vantoric::writeVcp;

CColorSetting::CColorSetting(ITalvane* engine) : m_pTalvane(engine) {}

CColorSetting::~CColorSetting() = default;

std::uint32_t CColorSetting::Start()
{
    return 0;
}

std::uint32_t CColorSetting::Stop()
{
    return 0;
}

// Maps a colour to its black-level code and answers 0 for any other number. The callers test for
// that 0, so it must stay reserved for "no code".
std::uint32_t CColorSetting::GetOpcodeForVideoBlackLevel(std::int32_t colour) const
{
    switch (colour) {
    case COLOR::RED: return 0x6C;
    case COLOR::GREEN: return 0x6E;
    case COLOR::BLUE: return 0x70;
    default: return 0;
    }
}

// Same contract as the black-level map, with the gain codes: GREEN gives 0x18, an unknown colour
// gives 0.
std::uint32_t CColorSetting::GetOpcodeForVideoGain(std::int32_t colour) const
{
    switch (colour) {
    case COLOR::RED: return 0x16;
    case COLOR::GREEN: return 0x18;
    case COLOR::BLUE: return 0x1A;
    default: return 0;
    }
}

// A colour without a code must not turn into a request for VCP 0x00.
std::uint32_t CColorSetting::SetVideoBlackLevel(std::int32_t colour, std::uint16_t value)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t opcode = GetOpcodeForVideoBlackLevel(colour);
    if (opcode == 0)
        return eMONERR_OPCODE_NOT_SUPPORTED;
    return writeVcp(m_pTalvane, opcode, value, "CColorSetting::SetVideoBlackLevel - Talvane->SetProperty  Failed ");
}

std::uint32_t CColorSetting::SetVideoGain(std::int32_t colour, std::uint16_t value)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t opcode = GetOpcodeForVideoGain(colour);
    if (opcode == 0)
        return eMONERR_OPCODE_NOT_SUPPORTED;
    const std::uint32_t result =
        writeVcp(m_pTalvane, opcode, value, "CColorSetting::SetVideoGain - Talvane->SetProperty  Failed ");
    MarkModified();
    return result;
}

std::uint32_t CColorSetting::SetColorPreset(std::uint16_t value)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t result =
        writeVcp(m_pTalvane, 0x14, value, "CColorSetting::SetColorPreset - Talvane->SetProperty  Failed ");
    MarkModified();
    return result;
}

std::uint32_t CColorSetting::GetColorPreset(std::uint16_t& current)
{
    return readVcp(m_pTalvane, 0x14, current, "CColorSetting::GetColorPreset - Talvane->GetProperty  Failed ");
}

std::uint32_t CColorSetting::GetVideoBlackLevel(std::int32_t colour, std::uint16_t& current)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t opcode = GetOpcodeForVideoBlackLevel(colour);
    if (opcode == 0)
        return eMONERR_OPCODE_NOT_SUPPORTED;
    return readVcp(m_pTalvane, opcode, current, nullptr);
}

std::uint32_t CColorSetting::GetVideoGain(std::int32_t colour, std::uint16_t& current)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t opcode = GetOpcodeForVideoGain(colour);
    if (opcode == 0)
        return eMONERR_OPCODE_NOT_SUPPORTED;
    return readVcp(m_pTalvane, opcode, current, "CColorSetting::GetVideoGain - Talvane->GetProperty  Failed ");
}

const char* CColorSetting::GetColorPresetDescription(std::uint16_t index)
{
    // The position in this table is the preset value itself, so the order must not change: 5 gives
    // "6500K" and 11, 12 and 13 all give "User". The texts are static; callers must not free them.
    static const char* const kTexts[] = {
        "0",     "sRGB",  "DisplayNative", "4000K",  "5000K", "6500K", "7500K",
        "8500K", "9300K", "10000K",        "11500", "User",  "User",  "User",
    };
    // The table holds 14 texts, 0 to 13; a larger index falls back to the first text instead of
    // reading past the end.
    return kTexts[index > 13 ? 0 : index];
}
