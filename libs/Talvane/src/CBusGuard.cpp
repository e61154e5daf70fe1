/*
 * Locks the display on construction and unlocks it once, through Release or the destructor, only
 * if the lock was obtained.
 */
#include "CBusGuard.h"

#include "CDDCCITransport.h"

#include <Talvane/TalvaneResult.h>

CBusGuard::CBusGuard(Corbisel::IDisplay* display) : m_pDisplay(display), m_bHeld(false), m_uResult(0) {
    const int result = m_pDisplay->Lock();
    if (result != 0) {
        CDDCCITransport::ReportUnusableBus(m_pDisplay, result);
        // A lock failure becomes this one code; the device's own code goes only to the report.
        m_uResult = eMONERR_DDC_MAX_RETRY_ERROR;
        return;
    }
    m_bHeld = true;
}

CBusGuard::~CBusGuard() {
    Release();
}

void CBusGuard::Release() {
    if (m_bHeld) {
        m_bHeld = false;
        m_pDisplay->Unlock();
    }
}
