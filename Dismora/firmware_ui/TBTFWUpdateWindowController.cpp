#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"

TBTFWUpdateWindowController& TBTFWUpdateWindowController::sharedInstance()
{
    static TBTFWUpdateWindowController shared;
    return shared;
}

bool TBTFWUpdateWindowController::TBTFWupdateSoftware()
{
    return false;
}

void TBTFWUpdateWindowController::showTBT4FWUpdateWindow() {}
