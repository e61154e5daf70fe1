#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"

FirmwareUpdatePopUp& FirmwareUpdatePopUp::sharedFWUpdateWindowController()
{
    static FirmwareUpdatePopUp dialog;
    return dialog;
}

void FirmwareUpdatePopUp::updateReceivedUSBPoolingValue(std::uint16_t value)
{
    if (value == 0) {
        m_nonZero = 0;
        return;
    }
    if (++m_nonZero >= 5)
        m_polling = false;
}
