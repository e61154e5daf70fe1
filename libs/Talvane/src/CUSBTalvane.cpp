/*
 * Gives the adapter path its facade: a shared, reference-counted instance, its log texts and the
 * table upload, which runs under the facade's mutex and is passed on to the message layer.
 */
#include <Talvane/CUSBTalvane.h>

#include "CEngineLog.h"
#include "CInstanceHolder.h"

const STalvaneTexts CUSBTalvane::kTexts = {
    "CUSBTalvane",
    "~CUSBTalvane  is already Intialized",
    "~CUSBTalvane is already Intialized",
    "CUSBTalvane is initializing...",
    "~CUSBTalvane Intialization failed",
    "~DDCCI Engine Intialization failed",
    "CUSBTalvane Initialized",
    false,
};

std::uint32_t CUSBTalvane::GetInstance(CUSBTalvane** out) {
    return CInstanceHolder<CUSBTalvane>::Acquire(out);
}

std::uint32_t CUSBTalvane::ReleaseInstance() {
    return CInstanceHolder<CUSBTalvane>::Release();
}

// m_MCCSEngine is handed the address of a sibling member, so both engines share this object's
// lifetime.
CUSBTalvane::CUSBTalvane()
    : m_bInitialized(false), m_USBDDCCIEngine(), m_MCCSEngine(&m_USBDDCCIEngine), m_Mutex() {}

CUSBTalvane::~CUSBTalvane() = default;

// size counts entries, not bytes: two words are sent with size 2 and kind 2. Each other kind is
// read as single bytes.
std::uint32_t CUSBTalvane::SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_ENGINE_NOT_INITIALIZED, "~SendLUTTable() - Talvane is not Initialized");
    }
    if (kind == 2) {
        return m_USBDDCCIEngine.SendLUTTable(static_cast<const std::uint16_t*>(buffer), size);
    }
    return m_USBDDCCIEngine.SendLUTTable(static_cast<const Corbisel::byte*>(buffer), size);
}
