// The part object of every chip behind the NXP bridge: re-opens the bridge
// for the model, picks the chip updater for the part bit and forwards to it.
#pragma once

#include <memory>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class NXPFirmware final : public FirmwareProtocol {
public:
    void initialize(int partBit, const PartImage& image, int requestMask, const std::string& monitorID,
                    const std::string& areaValue, const std::string& resVer) override;
    bool startFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitialize() override;

    static bool shouldUpdateFirmware(int bit, int mask) { return (bit & mask) != 0; }
    I2CDeviceProtocol* i2cDelegate() const { return m_i2cDelegate.get(); }

private:
    std::unique_ptr<I2CDeviceProtocol> m_i2cDelegate;
};

}  // namespace dmr::fw
