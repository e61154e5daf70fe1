/*
 * Hands out one shared window object, built on first call.
 */
#include "Dismora/firmware_service/FirmwareHistoryPopUp.h"

FirmwareHistoryPopUp& FirmwareHistoryPopUp::sharedWindowController()
{
    static FirmwareHistoryPopUp window;
    return window;
}
