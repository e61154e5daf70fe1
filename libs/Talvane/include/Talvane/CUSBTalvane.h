// Engine facade for a display behind the monitor's USB adapter. Its Get and
// Set are always checked against the capability list.
#pragma once

#include <Talvane/ITalvane.h>

#include <Talvane/CEngineMutex.h>
#include <Talvane/CMCCS_Engine.h>
#include <Talvane/CTalvaneSlots.h>
#include <Talvane/CUSBDDCCI_Engine.h>

class CUSBTalvane final : public CTalvaneSlots<CUSBTalvane> {
public:
    static TALVANE_EXPORT std::uint32_t GetInstance(CUSBTalvane** out);
    static TALVANE_EXPORT std::uint32_t ReleaseInstance();

    CUSBTalvane();
    ~CUSBTalvane();
    CUSBTalvane(const CUSBTalvane&) = delete;
    CUSBTalvane& operator=(const CUSBTalvane&) = delete;

    // Kind 2 uploads 16-bit words (size counts words), any other kind bytes.
    std::uint32_t SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) override;

private:
    friend class CTalvaneSlots<CUSBTalvane>;
    static const STalvaneTexts kTexts;
    CEngineMutex& Mutex() { return m_Mutex; }
    bool& Initialized() { return m_bInitialized; }
    CUSBDDCCI_Engine& Layer() { return m_USBDDCCIEngine; }
    CMCCS_Engine& Parser() { return m_MCCSEngine; }
    static bool Validating() { return true; }
    // The adapter path always reads the capability string and parses it.
    std::uint32_t InitializeLayer(bool) { return m_USBDDCCIEngine.Initialize(); }
    static bool ParseListed(bool) { return true; }
    static void Started(bool) {}

    bool m_bInitialized;
    CUSBDDCCI_Engine m_USBDDCCIEngine;
    CMCCS_Engine m_MCCSEngine;
    CEngineMutex m_Mutex;
};
