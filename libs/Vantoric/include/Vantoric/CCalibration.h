/*
 * Offers brightness, colour temperature, contrast, sharpness, gamma and picture position as pairs
 * of setters and getters over an engine supplied at construction. Each call returns a 32-bit
 * result code, so values read come back through reference parameters.
 */
#pragma once

#include <Vantoric/CMonitorParameter.h>
#include <Vantoric/ICalibration.h>
#include <Vantoric/VantoricExport.h>

// A forward declaration is enough for a pointer member and keeps the engine's header out of this
// one.
class ITalvane;

// Interface 1: picture calibration over fixed VCP codes. Borrows the engine.
class VANTORIC_EXPORT CCalibration : public ICalibration, public CMonitorParameter {
public:
    // Leaves the engine pointer null.
    CCalibration() = default;
    explicit CCalibration(ITalvane* engine);
    ~CCalibration() override;

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t SetBrightness(std::uint16_t value) override;
    std::uint32_t SetColorTemperature(std::uint16_t value) override;
    std::uint32_t SetContrast(std::uint16_t value) override;
    std::uint32_t SetSharpness(std::uint16_t value) override;
    std::uint32_t SetGamma(std::uint16_t value) override;
    std::uint32_t SetVerticalPosition(std::uint16_t value) override;
    std::uint32_t SetHorizontalPosition(std::uint16_t value) override;
    std::uint32_t GetBrightness(std::uint16_t& current) override;
    std::uint32_t GetColorTemperature(std::uint16_t& current) override;
    std::uint32_t GetContrast(std::uint16_t& current) override;
    std::uint32_t GetSharpness(std::uint16_t& current) override;
    std::uint32_t GetGamma(std::uint16_t& current) override;
    // Both position getters also hand back the maximum, which the other getters do not.
    std::uint32_t GetVerticalPosition(std::uint16_t& current, std::uint16_t& maximum) override;
    std::uint32_t GetHorizontalPosition(std::uint16_t& current, std::uint16_t& maximum) override;
    // "-50", "0" or "50" for index 0, 1 or 2; an empty text for any other index.
    const char* GetGammaPresetDescription(std::uint16_t index) override;

private:
    std::uint32_t setTracked(std::uint32_t opcode, std::uint16_t value, const char* failure);

    // Not owned: the engine has to outlive this object.
    ITalvane* m_pTalvane = nullptr;
};
