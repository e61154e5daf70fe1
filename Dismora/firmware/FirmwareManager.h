// One whole firmware update of the connected monitor from an unpacked
// package: reads the installed versions and the descriptor, decides which
// parts to flash, walks the fixed flow order and hands each selected part to
// its part object, with the waits and bridge resets between parts and one
// overall progress for the dialog and the command-line client. Blocks its
// calling thread (never the main thread) for the whole run, and holds the
// bridge for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/IFirmwareUpdateHost.h"

namespace dmr::fw {

struct FirmwareUpdateRequest {
    std::string MonitorID;         // the monitor's firmware model name
    std::optional<int> UIValue;    // the package's part mask; none reads as 0
    std::string zipFilePath;       // the chosen archive; empty for a download
};

class FirmwareManager {
public:
    explicit FirmwareManager(std::shared_ptr<IFirmwareUpdateHost> host = nullptr);

    bool initializeFirmwareClasses(const FirmwareUpdateRequest& request);
    bool runFwUpdate(int partBit, int requestMask, const PartImage& image, const std::string& monitorID,
                     const std::string& areaValue, const std::string& resVer);
    int resetFirmwareByteValue(int requestMask, bool packageChosen);

    static bool shouldUpdateFirmware(int bit, int mask) { return (bit & mask) != 0; }
    static bool getTotalFW_IC_Available();

    FirmwareUtility& utility() { return m_objFirmwareUtility; }
    FirmwareProtocol* delegate() const { return m_delegate.get(); }
    int totalFirmwareIC() const { return m_totalFirmwareIC; }

private:
    struct Row;
    static const Row* selectRow(const std::string& name, int mask, const std::string& model);
    void afterPart(const std::string& name, const std::string& model);
    void afterFailure(const std::string& name);
    void resetBridge(const std::string& model, int waitMs);

    FirmwareUtility m_objFirmwareUtility;
    std::shared_ptr<IFirmwareUpdateHost> m_host;
    int m_totalFirmwareIC = 0;
    std::unique_ptr<FirmwareProtocol> m_delegate;
};

}  // namespace dmr::fw
