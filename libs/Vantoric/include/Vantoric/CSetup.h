#pragma once

#include <Vantoric/ISetup.h>
#include <Vantoric/VantoricExport.h>

class ITalvane;
namespace Corbisel {
class IDisplayManager;
}

// Interface 10: analog clock and phase, auto setup, input source and the
// active display. Borrows the engine and the device manager.
class VANTORIC_EXPORT CSetup : public ISetup {
public:
    CSetup() = default;
    CSetup(ITalvane* engine, Corbisel::IDisplayManager* manager);
    virtual ~CSetup();

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t SetClockFrequency(std::uint16_t value) override;
    std::uint32_t SetPhase(std::uint16_t value) override;
    std::uint32_t InitiateAutoSetup(std::uint16_t value) override;
    std::uint32_t GetInputSource(std::uint16_t& kind) override;
    std::uint32_t SetActiveDisplay(std::uint32_t displayId) override;
    std::uint32_t GetActiveDisplay(char* buffer, std::uint32_t size) override;
    std::uint32_t GetClockFrequency(std::uint16_t& current, std::uint16_t& maximum) override;
    std::uint32_t GetPhase(std::uint16_t& current, std::uint16_t& maximum) override;
    // Writes the first allowed (or, for a continuous control, the first)
    // input of the kind; a kind other than 1 and 3, or one the monitor does
    // not offer, writes nothing and answers eMONERR_MCCS_UNSUPPORTED_VALUE.
    std::uint32_t SetInputSource(std::uint16_t kind) override;

private:
    ITalvane* m_pTalvane = nullptr;
    Corbisel::IDisplayManager* m_pDisplayManager = nullptr;
};
