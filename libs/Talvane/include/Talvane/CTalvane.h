// Engine facade for a display reached over its own I2C channel.
#pragma once

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CEngineMutex.h>
#include <Talvane/CMCCS_Engine.h>
#include <Talvane/ITalvane.h>

class CTalvane final : public ITalvane {
public:
    // 0 and the process-wide instance (created on the first call), or
    // eMONERR_EXCEPTION when it cannot be created.
    static TALVANE_EXPORT std::uint32_t GetInstance(CTalvane** out);
    // Drops one reference; the last one destroys the instance. Always 0.
    static TALVANE_EXPORT std::uint32_t ReleaseInstance();

    CTalvane();
    ~CTalvane();
    CTalvane(const CTalvane&) = delete;
    CTalvane& operator=(const CTalvane&) = delete;

    std::uint32_t Initialize() override;
    std::uint32_t Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool readCapabilities) override;
    std::uint32_t GetIdentificationString(unsigned char* out) override;
    std::uint32_t GetSupportedControls(std::vector<SVCP>& out) override;
    std::uint32_t GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) override;
    std::uint32_t SetProperty(std::uint32_t opcode, std::uint16_t value) override;
    std::uint32_t SaveCurrentSettings() override;
    std::uint32_t GetStaticCapabilityVector(std::vector<SVCP>& out) override;
    std::uint32_t SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) override;
    std::uint32_t UnInitialize() override;
    std::uint32_t GetMonitorTechType(char* out, std::size_t size) override;

private:
    std::uint32_t InitializeLocked(const std::uint32_t* opcodes, std::uint32_t count, bool listed,
                                   bool readCapabilities);

    CEngineMutex m_Mutex;
    bool m_bInitialized;
    bool m_bValidate;
    CDDCCI_Engine m_DDCCIEngine;
    CMCCS_Engine m_MCCSEngine;
};
