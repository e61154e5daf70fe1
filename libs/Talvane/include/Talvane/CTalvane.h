// Engine facade for a display reached over its own I2C channel.
#pragma once

#include <Talvane/ITalvane.h>

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CEngineMutex.h>
#include <Talvane/CMCCS_Engine.h>
#include <Talvane/CTalvaneSlots.h>

class CTalvane final : public CTalvaneSlots<CTalvane> {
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

    // The byte-pair upload, whatever kind the caller names.
    std::uint32_t SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) override;

private:
    friend class CTalvaneSlots<CTalvane>;
    static const STalvaneTexts kTexts;
    CEngineMutex& Mutex() { return m_Mutex; }
    bool& Initialized() { return m_bInitialized; }
    CDDCCI_Engine& Layer() { return m_DDCCIEngine; }
    CMCCS_Engine& Parser() { return m_MCCSEngine; }
    bool Validating() const { return m_bValidate; }
    std::uint32_t InitializeLayer(bool readCapabilities) { return m_DDCCIEngine.Initialize(readCapabilities); }
    static bool ParseListed(bool readCapabilities) { return readCapabilities; }
    // A start-up without the capability string sends every code unchecked from then on.
    void Started(bool readCapabilities) { m_bValidate = m_bValidate && readCapabilities; }

    CEngineMutex m_Mutex;
    bool m_bInitialized;
    bool m_bValidate;
    CDDCCI_Engine m_DDCCIEngine;
    CMCCS_Engine m_MCCSEngine;
};
