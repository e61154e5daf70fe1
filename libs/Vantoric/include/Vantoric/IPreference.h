/*
 * Abstract on/off controls; the getters report the state by reference and success by return code,
 * so check the code first.
 */
#pragma once

#include <Vantoric/IParentInterface.h>

class IPreference : public IParentInterface {
public:
    virtual std::uint32_t ToggleAmbientLightSensor(bool on) = 0;
    virtual std::uint32_t GetAmbientLightSensorState(bool& on) = 0;
    virtual std::uint32_t TogglePowerLamp(bool on) = 0;
    virtual std::uint32_t GetPowerLampState(bool& on) = 0;

protected:
    ~IPreference() = default;
};
