/*
 * Abstract colour preset, and black level and gain for one colour at a time. Setting red, green
 * and blue takes three calls with a result code each, so a failure midway can leave the earlier
 * colours changed.
 */
#pragma once

#include <Vantoric/IParentInterface.h>

class IColorSetting : public IParentInterface {
public:
    // colour: COLOR::RED, COLOR::GREEN or COLOR::BLUE.
    virtual std::uint32_t SetVideoBlackLevel(std::int32_t colour, std::uint16_t value) = 0;
    virtual std::uint32_t SetVideoGain(std::int32_t colour, std::uint16_t value) = 0;
    virtual std::uint32_t SetColorPreset(std::uint16_t value) = 0;
    virtual std::uint32_t GetColorPreset(std::uint16_t& current) = 0;
    virtual std::uint32_t GetVideoBlackLevel(std::int32_t colour, std::uint16_t& current) = 0;
    virtual std::uint32_t GetVideoGain(std::int32_t colour, std::uint16_t& current) = 0;
    virtual const char* GetColorPresetDescription(std::uint16_t index) = 0;

protected:
    ~IColorSetting() = default;
};
