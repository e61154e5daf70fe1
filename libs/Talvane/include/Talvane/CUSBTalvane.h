// Engine facade for a display behind the monitor's USB adapter. Its Get and
// Set are always checked against the capability list.
#pragma once

#include <Talvane/CEngineMutex.h>
#include <Talvane/CMCCS_Engine.h>
#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/ITalvane.h>

class CUSBTalvane final : public ITalvane {
public:
    static TALVANE_EXPORT std::uint32_t GetInstance(CUSBTalvane** out);
    static TALVANE_EXPORT std::uint32_t ReleaseInstance();

    CUSBTalvane();
    ~CUSBTalvane();
    CUSBTalvane(const CUSBTalvane&) = delete;
    CUSBTalvane& operator=(const CUSBTalvane&) = delete;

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
    std::uint32_t InitializeLocked(const std::uint32_t* opcodes, std::uint32_t count, bool listed);

    bool m_bInitialized;
    CUSBDDCCI_Engine m_USBDDCCIEngine;
    CMCCS_Engine m_MCCSEngine;
    CEngineMutex m_Mutex;
};
