#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"

FirmwareHistoryPopUp& FirmwareHistoryPopUp::sharedWindowController()
{
    static FirmwareHistoryPopUp shared;
    return shared;
}

void FirmwareHistoryPopUp::showHistoryWindow()
{
    m_bIsShown = true;
}

void FirmwareHistoryPopUp::closeHistoryWindow()
{
    m_bIsShown = false;
}
