/*
 * Keeps the image, monitor ID, version and area value from initialization, then picks one of four
 * MStar_ISP flows by searching the area value for a marker. Each attempt makes that choice afresh
 * from the same stored value, so a retry repeats the same flow. The first success ends the loop
 * after a settling pause.
 */
#include "Dismora/firmware/ScalarMstar.h"

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "util/Clock.h"

namespace dmr::fw {

void ScalarMstar::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                      const std::string& areaValue, const std::string& resourceVer)
{
    FirmwareLog::line("Scalar Mstar initialize");
    fileData = FirmwareUtility::readFile(image.image, nullptr);
    m_MonitorID = monitorID;
    // An empty version or area value leaves the member as it was instead of clearing it.
    if (!resourceVer.empty())
        m_NewResourceVersion = resourceVer;
    if (!areaValue.empty())
        m_AreaValue = areaValue;
}

bool ScalarMstar::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    if (!fileData) {
        FirmwareLog::line("========================= Read Scalar File Failed =========================");
        return false;
    }
    // This is a substring search and the order of the tests decides: a value holding both LED and
    // DSC takes the LED flow. A value with none of the three markers, an empty one included, falls
    // through to the scaler flow.
    const auto has = [this](const char* text) { return m_AreaValue.find(text) != std::string::npos; };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const char* done = nullptr;
        if (has("LED")) {
            if (m_ObjMStar_ISP.SerialFlash_ISP_FlowforLEDNovatek(m_MonitorID, *fileData, m_NewResourceVersion, progress))
                done = "========================= END LED FW UPDATE =========================";
        } else if (has("DSC")) {
            // The wait sits inside the loop, so three failed DSC attempts spend 15 seconds here
            // alone.
            dmr::clock().sleepMs(5000);
            if (m_ObjMStar_ISP.SerialFlash_ISP_FlowforDSCMstar(m_MonitorID, *fileData, m_NewResourceVersion, progress))
                done = "========================= END DSC FW UPDATE =========================";
        } else if (has("MIC")) {
            dmr::clock().sleepMs(5000);
            if (m_ObjMStar_ISP.SerialFlash_ISP_FlowforMICMstar(m_MonitorID, *fileData, m_NewResourceVersion, progress))
                done = "========================= END MIC FW UPDATE =========================";
        } else if (m_ObjMStar_ISP.SerialFlash_ISP_Flow(m_MonitorID, *fileData, m_NewResourceVersion, progress)) {
            done = "========================= END Scaler FW UPDATE =========================";
        }
        // Only a successful flow sets done; a null pointer sends the loop straight into its next
        // attempt.
        if (done) {
            FirmwareLog::line("%s", done);
            dmr::clock().sleepMs(14000);
            return true;
        }
    }
    FirmwareLog::line("========================= END Scaler FW UPDATE Failed  =========================");
    return false;
}

// The updater holds nothing that outlives its part.
void ScalarMstar::uninitializeI2CDevice() {}

}  // namespace dmr::fw
