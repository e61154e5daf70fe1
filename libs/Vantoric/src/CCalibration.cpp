/*
 * Maps each picture control to its VCP code and passes it to the shared read and write helpers.
 * The brightness, colour temperature, contrast, sharpness and gamma setters go through setTracked,
 * which also raises the settings-modified flag of CMonitorParameter; the position setters call the
 * write helper directly and leave the flag alone. The getters do not touch it.
 */
#include <Vantoric/CCalibration.h>

#include "EngineCalls.h"

#include <Vantoric/VantoricErrors.h>

using vantoric::readVcp;
using vantoric::writeVcp;

CCalibration::CCalibration(ITalvane* engine) : m_pTalvane(engine) {}

CCalibration::~CCalibration() = default;

std::uint32_t CCalibration::Start()
{
    return 0;
}

std::uint32_t CCalibration::Stop()
{
    return 0;
}

// A write that reached the engine marks the settings modified, even when the
// monitor refused it.
std::uint32_t CCalibration::setTracked(std::uint32_t opcode, std::uint16_t value, const char* failure)
{
    // Returns before the flag is touched, so a call without an engine does not count as a
    // modification.
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t result = writeVcp(m_pTalvane, opcode, value, failure);
    // Runs whatever the result was; the result is kept aside so that the caller still sees the
    // failure.
    MarkModified();
    return result;
}

std::uint32_t CCalibration::SetBrightness(std::uint16_t value)
{
    return setTracked(0x10, value, "CCalibration::SetBrightness Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetColorTemperature(std::uint16_t value)
{
    return setTracked(0x0C, value, "CCalibration::SetColorTemperature - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetContrast(std::uint16_t value)
{
    return setTracked(0x12, value, "CCalibration::SetContrast - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetSharpness(std::uint16_t value)
{
    return setTracked(0x87, value, "CCalibration::SetSharpness - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetGamma(std::uint16_t value)
{
    // 0xFE lies in the range that MCCS leaves to manufacturers, so its meaning depends on the
    // monitor.
    return setTracked(0xFE, value, "CCalibration::SetGamma - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetVerticalPosition(std::uint16_t value)
{
    // Bypasses setTracked, so moving the picture does not make IsSettingsModified true. The null
    // check made there does not run here either: the engine pointer goes to writeVcp as it is.
    return writeVcp(m_pTalvane, 0x30, value, "CCalibration::SetVerticalPosition - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::SetHorizontalPosition(std::uint16_t value)
{
    return writeVcp(m_pTalvane, 0x20, value, "CCalibration::SetHorizontalPosition - Talvane->SetProperty  Failed ");
}

std::uint32_t CCalibration::GetBrightness(std::uint16_t& current)
{
    // Passes null where GetSharpness passes a failure text; the result code still reaches the
    // caller.
    return readVcp(m_pTalvane, 0x10, current, nullptr);
}

std::uint32_t CCalibration::GetColorTemperature(std::uint16_t& current)
{
    return readVcp(m_pTalvane, 0x0C, current, nullptr);
}

std::uint32_t CCalibration::GetContrast(std::uint16_t& current)
{
    return readVcp(m_pTalvane, 0x12, current, nullptr);
}

std::uint32_t CCalibration::GetSharpness(std::uint16_t& current)
{
    return readVcp(m_pTalvane, 0x87, current, "CCalibration::GetSharpness - Talvane->GetProperty  Failed ");
}

std::uint32_t CCalibration::GetGamma(std::uint16_t& current)
{
    return readVcp(m_pTalvane, 0xFE, current, nullptr);
}

std::uint32_t CCalibration::GetVerticalPosition(std::uint16_t& current, std::uint16_t& maximum)
{
    // Uses the readVcp overload that also fills the maximum.
    return readVcp(m_pTalvane, 0x30, current, maximum, nullptr);
}

std::uint32_t CCalibration::GetHorizontalPosition(std::uint16_t& current, std::uint16_t& maximum)
{
    return readVcp(m_pTalvane, 0x20, current, maximum, nullptr);
}

const char* CCalibration::GetGammaPresetDescription(std::uint16_t index)
{
    static const char* const kTexts[] = {"-50", "0", "50"};
    // Index 0 gives "-50", 1 gives "0" and 2 gives "50"; a larger index gives an empty text. The
    // texts are literals, so the caller must not free them. A new entry in the table needs the
    // bound of 3 raised too.
    return index < 3 ? kTexts[index] : "";
}
