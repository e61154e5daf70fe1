/*
 * Supplies what is particular to this facade: its log texts, its single shared instance and the
 * table transfer, while the common calls come from CTalvaneSlots.
 */
#include <Talvane/CTalvane.h>

#include "CEngineLog.h"
#include "CInstanceHolder.h"

// The values are positional and must follow the member order. Paired texts serve the plain and the
// listed start-up; the last entry turns on GetProperty's tracing.
const STalvaneTexts CTalvane::kTexts = {
    "CTalvane",
    "~Talvane is already Intialized",
    "~Talvane is already Intialized",
    "Talvane is initializing...",
    "~DDCCI Engine Intialization failed",
    "~DDCCI Engine Intialization failed",
    "Talvane Initialized",
    true,
};

std::uint32_t CTalvane::GetInstance(CTalvane** out) {
    return CInstanceHolder<CTalvane>::Acquire(out);
}

std::uint32_t CTalvane::ReleaseInstance() {
    return CInstanceHolder<CTalvane>::Release();
}

CTalvane::CTalvane()
    : m_Mutex(), m_bInitialized(false), m_bValidate(true), m_DDCCIEngine(), m_MCCSEngine(&m_DDCCIEngine) {}

CTalvane::~CTalvane() = default;

// The table goes straight to the display engine without Validate, and the last argument is
// ignored.
std::uint32_t CTalvane::SendLUTTable(void* buffer, unsigned long size, std::uint16_t) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_ENGINE_NOT_INITIALIZED, "~SendLUTTable() - Talvane is not Initialized");
    }
    return m_DDCCIEngine.SendLUTTable(static_cast<const Corbisel::byte*>(buffer), size);
}
