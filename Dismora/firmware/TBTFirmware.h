// The Titan Ridge Thunderbolt controller at I2C 0x51, reached through its
// data (0x02) and command (0x03) registers into its configuration space:
// power forced on, the image loaded in 64-byte pages through the mailbox,
// then authenticated and power-cycled. Three attempts, each from the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class TBTFirmware final : public I2CDeviceProtocol {
public:
    static constexpr std::uint8_t kAddress = 0x51;
    static constexpr std::uint32_t kImageStart = 0x4000;
    // Below two pages after the start the page arithmetic has nothing to
    // divide by.
    static constexpr std::size_t kMinimumImage = kImageStart + 128;

    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override;

    bool TitanRidge_run(const std::shared_ptr<const PackageImage>& image);
    bool imageUpdate(const std::vector<std::uint8_t>& image, std::uint32_t start);

private:
    bool configWrite(int space, int port, int index, std::uint32_t value);
    std::optional<std::uint32_t> configRead(int space, int port, int index);
    bool writeRegister(std::uint8_t reg, std::uint32_t value);
    std::optional<std::uint32_t> readRegister(std::uint8_t reg);
    void terminateUpdate();
    bool waitMailIn();
    std::optional<std::uint32_t> waitMailOut();
    bool authenticate();
    bool powerCycle();
    bool reopen();

    std::shared_ptr<const PackageImage> m_ObjTBTImageFile;
    int m_intTBTFWUpdateProgressStatus = 0;
    std::string m_monitorID;
    FirmwareProgressBlock progressBarValueUpdated;
};

}  // namespace dmr::fw
