/*
 * Declares the preference object, which joins the IPreference interface with the settings-modified
 * flag of CMonitorParameter. GetLanguage is not part of IPreference, so a caller needs the
 * concrete class to reach it.
 */
#pragma once

#include <Vantoric/CMonitorParameter.h>
#include <Vantoric/IPreference.h>
#include <Vantoric/VantoricExport.h>

class ITalvane;

// Interface 9: ambient-light sensor, power lamp and on-screen language.
class VANTORIC_EXPORT CPreference : public IPreference, public CMonitorParameter {
public:
    CPreference() = default;
    explicit CPreference(ITalvane* engine);
    ~CPreference() override;

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t ToggleAmbientLightSensor(bool on) override;
    std::uint32_t GetAmbientLightSensorState(bool& on) override;
    std::uint32_t TogglePowerLamp(bool on) override;
    std::uint32_t GetPowerLampState(bool& on) override;
    // The current value of VCP 0xCC (see CLANGUAGE).
    virtual std::uint32_t GetLanguage(std::uint16_t& language);

private:
    std::uint32_t toggle(std::uint32_t opcode, bool on, const char* failure);
    std::uint32_t readState(std::uint32_t opcode, bool& on, const char* failure);

    // Null after the default constructor, so an object made that way has no engine to talk to.
    ITalvane* m_pTalvane = nullptr;
};
