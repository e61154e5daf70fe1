/*
 * Reads the scaler image into memory when initialized, then reruns the whole serial-flash flow on
 * those same bytes until one run succeeds. Initialization has to come first, because the update
 * takes both the image and the monitor name from what it stored.
 */
#include "Dismora/firmware/ScalarFirmware.h"

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareUtility.h"

namespace dmr::fw {

void ScalarFirmware::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                         const std::string&, const std::string&)
{
    FirmwareLog::line("Scalar initialize");
    fileData = FirmwareUtility::readFile(image.image, nullptr);
    monitorName = monitorID;
}

bool ScalarFirmware::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    // An empty optional means no image was loaded, so the flash is never touched.
    if (!fileData) {
        FirmwareLog::line("========================= Read Scalar File Failed =========================");
        return false;
    }
    // The next run follows a failed one at once, without a pause.
    for (int attempt = 0; attempt < 7; ++attempt) {
        if (m_ObjSF_ISP.SerialFlash_ISP_Flow(monitorName, *fileData, progress)) {
            FirmwareLog::line("========================= END Scaler FW UPDATE =========================");
            return true;
        }
    }
    FirmwareLog::line("========================= END Scaler FW UPDATE Failed (2) =========================");
    return false;
}

// The updater holds nothing that outlives its part.
void ScalarFirmware::uninitializeI2CDevice() {}

}  // namespace dmr::fw
