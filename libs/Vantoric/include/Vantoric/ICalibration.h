/*
 * Abstract picture controls. The setters take a raw 16-bit value and the getters fill a reference,
 * while the return value carries the result code.
 */
#pragma once

#include <Vantoric/IParentInterface.h>

class ICalibration : public IParentInterface {
public:
    virtual std::uint32_t SetBrightness(std::uint16_t value) = 0;
    virtual std::uint32_t SetColorTemperature(std::uint16_t value) = 0;
    virtual std::uint32_t SetContrast(std::uint16_t value) = 0;
    virtual std::uint32_t SetSharpness(std::uint16_t value) = 0;
    virtual std::uint32_t SetGamma(std::uint16_t value) = 0;
    virtual std::uint32_t SetVerticalPosition(std::uint16_t value) = 0;
    virtual std::uint32_t SetHorizontalPosition(std::uint16_t value) = 0;
    virtual std::uint32_t GetBrightness(std::uint16_t& current) = 0;
    virtual std::uint32_t GetColorTemperature(std::uint16_t& current) = 0;
    virtual std::uint32_t GetContrast(std::uint16_t& current) = 0;
    virtual std::uint32_t GetSharpness(std::uint16_t& current) = 0;
    virtual std::uint32_t GetGamma(std::uint16_t& current) = 0;
    /* The two position getters also hand out the maximum, which lets a caller scale the current
       value; the other getters give the current value alone. */
    virtual std::uint32_t GetVerticalPosition(std::uint16_t& current, std::uint16_t& maximum) = 0;
    virtual std::uint32_t GetHorizontalPosition(std::uint16_t& current, std::uint16_t& maximum) = 0;
    /* CCalibration answers an empty text, not null, for an index it does not know. */
    virtual const char* GetGammaPresetDescription(std::uint16_t index) = 0;

protected:
    ~ICalibration() = default;
};
