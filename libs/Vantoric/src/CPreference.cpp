/*
 * Switches the ambient light sensor and the power lamp, and reads the monitor's language. The
 * switches share toggle and readState, so both treat failure and the modified mark alike; each
 * setter must use the same VCP code as its getter. Start and Stop do nothing.
 */
#include <Vantoric/CPreference.h>

#include "EngineCalls.h"

CPreference::CPreference(ITalvane* engine) : m_pTalvane(engine) {}

CPreference::~CPreference() = default;

std::uint32_t CPreference::Start()
{
    return 0;
}

std::uint32_t CPreference::Stop()
{
    return 0;
}

// Only a write that the monitor took marks the settings modified.
std::uint32_t CPreference::toggle(std::uint32_t opcode, bool on, const char* failure)
{
    const std::uint32_t result = vantoric::writeVcp(m_pTalvane, opcode, on ? 1 : 0, failure);
    if (result == 0)
        MarkModified();
    return result;
}

// A failed read leaves the caller's state as it was.
std::uint32_t CPreference::readState(std::uint32_t opcode, bool& on, const char* failure)
{
    std::uint16_t current = 0;
    const std::uint32_t result = vantoric::readVcp(m_pTalvane, opcode, current, failure);
    // Any value other than 0 counts as on, although toggle writes only 0 and 1.
    if (result == 0)
        on = current != 0;
    return result;
}

std::uint32_t CPreference::ToggleAmbientLightSensor(bool on)
{
    return toggle(0x66, on, " CPreference::ToggleAmbientLightSensor  Talvane->SetProperty  Failed ");
}

std::uint32_t CPreference::GetAmbientLightSensorState(bool& on)
{
    return readState(0x66, on, " CPreference::GetAmbientLightSensorState  Talvane->GetProperty  Failed ");
}

std::uint32_t CPreference::TogglePowerLamp(bool on)
{
    return toggle(0xFD, on, " CPreference::TogglePowerLamp  Talvane->SetProperty  Failed ");
}

std::uint32_t CPreference::GetPowerLampState(bool& on)
{
    return readState(0xFD, on, " CPreference::GetPowerLampState Talvane->GetProperty  Failed ");
}

std::uint32_t CPreference::GetLanguage(std::uint16_t& language)
{
    // The caller gets the monitor's language number as it is; unlike the switches it is not
    // reduced to on or off.
    return vantoric::readVcp(m_pTalvane, 0xCC, language, " CPreference::GetLanguage  Talvane->GetProperty  Failed ");
}
