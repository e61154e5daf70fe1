#include "Dismora/firmware_ui/FirmwareNoUSBCablePopup.h"

FirmwareNoUSBCablePopup& FirmwareNoUSBCablePopup::sharedFWUpdateWindowController()
{
    static FirmwareNoUSBCablePopup shared;
    return shared;
}

void FirmwareNoUSBCablePopup::showUSBConnectionFailurePopup() {}
