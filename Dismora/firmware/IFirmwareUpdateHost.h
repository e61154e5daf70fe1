// What an update run needs of the application around it: its main thread,
// the update dialog and the command-line client that show progress, and the
// display services of the second road (the monitor's own I2C service and the
// agents). Every operation has a do-nothing default; runOnMainThread runs
// the work at once on the calling thread unless the application hands it on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dmr::fw {

class IFirmwareUpdateHost {
public:
    virtual ~IFirmwareUpdateHost() = default;

    // Runs work on the main thread; with wait, returns once it has run.
    // Works handed on without waiting run in the order they were handed.
    virtual void runOnMainThread(std::function<void()> work, bool /*wait*/) { work(); }

    // The update dialog and the command-line client.
    virtual void updateProgressbar(int /*percent*/) {}
    virtual void updateIsUSBMountFWUpdateInitiated(bool /*isFileCopy*/) {}
    virtual void sendFWUpdateProgressToCLI(int /*percent*/) {}
    virtual void updateFWUpdatingVer(const std::string& /*versions*/) {}
    // START_USB_POOLING: the USB scaler was told to present its drive, so
    // the update dialog starts watching VCP 0xF2.
    virtual void startUsbPooling() {}

    // The machine's road: true where the main application speaks to the
    // monitor through the display's own I2C service.
    virtual bool isAppleSiliconChip() { return false; }
    virtual void initializeEngine(int /*value*/) {}
    virtual void writeCommand(std::uint8_t /*vcp*/, int /*value*/) {}
    // Posts "updateMonitorControlCmd" so the monitor's agent sets a VCP value.
    virtual void postUpdateMonitorControlCmd(const std::string& /*monitorId*/, int /*command*/,
                                             const std::string& /*value*/)
    {
    }
    virtual long currentMonitorDisplayId() { return 0; }
};

}  // namespace dmr::fw
