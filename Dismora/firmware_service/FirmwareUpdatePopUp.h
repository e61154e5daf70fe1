#pragma once

#include <cstdint>

// The firmware-update dialog, as far as the application core calls it. The
// dialog itself belongs to the firmware service; until it is built this one
// is never shown and only counts the USB-presence poll answers.
class FirmwareUpdatePopUp {
public:
    static FirmwareUpdatePopUp& sharedFWUpdateWindowController();

    // A non-zero VCP 0xF2 answer counts up and ends the polling at the fifth;
    // zero starts the count again.
    void updateReceivedUSBPoolingValue(std::uint16_t value);
    bool isPolling() const { return m_polling; }
    int nonZeroCount() const { return m_nonZero; }

    bool isWindowVisible() const { return false; }
    void handleWindowCloseEvent() {}

private:
    FirmwareUpdatePopUp() = default;
    int m_nonZero = 0;
    bool m_polling = true;
};
