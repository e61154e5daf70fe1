// The popup that asks for the monitor's USB cable.
#pragma once

class FirmwareNoUSBCablePopup {
public:
    static FirmwareNoUSBCablePopup& sharedFWUpdateWindowController();
    void showUSBConnectionFailurePopup();

private:
    FirmwareNoUSBCablePopup() = default;
};
