// The updater of the Realtek scaler behind the NXP bridge: loads the image
// and runs the page-wise programming flow, seven times at most.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/SF_ISP.h"

namespace dmr::fw {

class ScalarFirmware final : public I2CDeviceProtocol {
public:
    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override;

private:
    SF_ISP m_ObjSF_ISP;
    std::optional<std::vector<std::uint8_t>> fileData;
    std::string monitorName;
};

}  // namespace dmr::fw
