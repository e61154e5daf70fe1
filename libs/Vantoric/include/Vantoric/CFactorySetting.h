#pragma once

#include <Vantoric/IFactorySetting.h>
#include <Vantoric/VantoricExport.h>

class ITalvane;

// Interface 6: restores factory defaults by writing 1 to an MCCS restore code.
class VANTORIC_EXPORT CFactorySetting : public IFactorySetting {
public:
    CFactorySetting() = default;
    explicit CFactorySetting(ITalvane* engine);
    virtual ~CFactorySetting();

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t Restore(std::uint8_t code) override;

private:
    ITalvane* m_pTalvane = nullptr;
};
