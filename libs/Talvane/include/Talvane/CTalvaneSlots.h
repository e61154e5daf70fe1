// The ITalvane operations that both engine facades carry out alike. Each
// facade keeps its own fields and hands them to these operations through
// the accessors below; its texts and its start-up differences come from
// its kTexts and its hooks.
#pragma once

#include <Talvane/ITalvane.h>

#include <Talvane/CEngineMutex.h>
#include <Talvane/CMCCS_Engine.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The texts that differ between the facades.
struct STalvaneTexts {
    const char* name;                  // class name in the slot texts
    const char* alreadyInitialized;    // slot 0
    const char* alreadyInitializedListed;  // slot 1
    const char* initializing;
    const char* layerFailed;           // slot 0
    const char* layerFailedListed;     // slot 1
    const char* initialized;
    bool traceGet;                     // "~GetProperty() - ENTER" and "Validation Failed"
};

// TFacade provides: Mutex(), Initialized(), Layer(), Parser(), Validating(),
// InitializeLayer(bool readCapabilities), ParseListed(bool readCapabilities),
// Started(bool readCapabilities) and the static kTexts.
template <class TFacade>
class CTalvaneSlots : public ITalvane {
public:
    std::uint32_t Initialize() override;
    std::uint32_t Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool readCapabilities) override;
    std::uint32_t GetIdentificationString(unsigned char* out) override;
    std::uint32_t GetSupportedControls(std::vector<SVCP>& out) override;
    std::uint32_t GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) override;
    std::uint32_t SetProperty(std::uint32_t opcode, std::uint16_t value) override;
    std::uint32_t SaveCurrentSettings() override;
    std::uint32_t GetStaticCapabilityVector(std::vector<SVCP>& out) override;
    std::uint32_t UnInitialize() override;
    std::uint32_t GetMonitorTechType(char* out, std::size_t size) override;

protected:
    CTalvaneSlots() = default;
    ~CTalvaneSlots() = default;

private:
    std::uint32_t StartUp(const std::uint32_t* opcodes, std::uint32_t count, bool listed, bool readCapabilities);
    TFacade& Self() { return static_cast<TFacade&>(*this); }
};

#include <Talvane/CTalvane.h>
#include <Talvane/CUSBTalvane.h>
