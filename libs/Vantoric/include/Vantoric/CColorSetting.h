#pragma once

#include <Vantoric/CMonitorParameter.h>
#include <Vantoric/IColorSetting.h>
#include <Vantoric/VantoricExport.h>

class ITalvane;

// Interface 2: colour preset and per-colour black level and gain. A colour
// other than red, green and blue is refused with 22 and sends nothing.
class VANTORIC_EXPORT CColorSetting : public IColorSetting, public CMonitorParameter {
public:
    CColorSetting() = default;
    explicit CColorSetting(ITalvane* engine);
    ~CColorSetting() override;

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t SetVideoBlackLevel(std::int32_t colour, std::uint16_t value) override;
    std::uint32_t SetVideoGain(std::int32_t colour, std::uint16_t value) override;
    std::uint32_t SetColorPreset(std::uint16_t value) override;
    std::uint32_t GetColorPreset(std::uint16_t& current) override;
    std::uint32_t GetVideoBlackLevel(std::int32_t colour, std::uint16_t& current) override;
    std::uint32_t GetVideoGain(std::int32_t colour, std::uint16_t& current) override;
    // The text of a VCP 0x14 value; an index above 13 is read as 0.
    const char* GetColorPresetDescription(std::uint16_t index) override;

    // The VCP code of the colour's black level or gain, 0 for any other colour.
    std::uint32_t GetOpcodeForVideoBlackLevel(std::int32_t colour) const;
    std::uint32_t GetOpcodeForVideoGain(std::int32_t colour) const;

private:
    ITalvane* m_pTalvane = nullptr;
};
