#pragma once

// The firmware-history window, as far as the application core calls it; it
// is never shown until the firmware service builds it.
class FirmwareHistoryPopUp {
public:
    static FirmwareHistoryPopUp& sharedWindowController();
    bool readIsShown() const { return false; }
    void closeHistoryWindow() {}

private:
    FirmwareHistoryPopUp() = default;
};
