#pragma once

#include <Vantoric/IAsset.h>
#include <Vantoric/VantoricExport.h>

class CEDID;
class ITalvane;
namespace Corbisel {
class IDisplayManager;
}

// Interface 4: gathers the monitor's identity and usage into an ASSETINFO.
// Borrows the engine, the session's EDID object and its device manager.
class VANTORIC_EXPORT CAsset : public IAsset {
public:
    CAsset() = default;
    CAsset(ITalvane* engine, CEDID* edid, Corbisel::IDisplayManager* manager);
    virtual ~CAsset();

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t GetInformation(ASSETINFO& info) override;
    std::uint32_t GetScreenSize(std::int8_t& diagonalInches) override;
    std::uint32_t GetScreenSize(std::uint16_t& widthCm, std::uint16_t& heightCm) override;

private:
    int deviceType() const;

    ITalvane* m_pTalvane = nullptr;
    CEDID* m_pEDID = nullptr;
    Corbisel::IDisplayManager* m_pDisplayManager = nullptr;
    std::int8_t m_cDiagonal = 0;
};
