// The firmware history window of the current monitor.
#pragma once

class FirmwareHistoryPopUp {
public:
    static FirmwareHistoryPopUp& sharedWindowController();
    void showHistoryWindow();
    void closeHistoryWindow();
    bool readIsShown() const { return m_bIsShown; }

private:
    FirmwareHistoryPopUp() = default;
    bool m_bIsShown = false;
};
