// The updater of the four parts flashed through the MStar scaler's ISP port:
// the scaler itself, the LED controller, the DSC chip and the microphone chip,
// told apart by the area value the orchestrator hands in. A flow that fails
// is run again from its beginning, three times in all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/MStar_ISP.h"

namespace dmr::fw {

class ScalarMstar final : public I2CDeviceProtocol {
public:
    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override;

private:
    MStar_ISP m_ObjMStar_ISP;
    std::optional<std::vector<std::uint8_t>> fileData;
    std::string m_MonitorID;
    std::string m_NewResourceVersion;
    std::string m_AreaValue;
};

}  // namespace dmr::fw
