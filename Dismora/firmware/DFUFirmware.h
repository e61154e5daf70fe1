// The NXP bridge's own firmware: the running bridge is told to restart into
// its update mode, and the update device that appears instead is driven with
// the DFU HID protocol to write the image into the flash window
// 0x28000-0x3FFFF, 1024 bytes a block. Three attempts back to back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class NXP_Slave_Devices;

class DFUFirmware final : public I2CDeviceProtocol {
public:
    static constexpr std::uint32_t kWindow = 0x28000;
    static constexpr std::size_t kWindowSize = 0x18000;
    static constexpr std::size_t kBlock = 1024;

    DFUFirmware();
    ~DFUFirmware() override;

    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override;

    bool runHIDFirmwareUpdate(const PackageImage& image);

private:
    bool writeBlocks(const std::uint8_t* image, std::size_t size);

    std::unique_ptr<NXP_Slave_Devices> m_ObjNxpSlaveDevice;
    std::shared_ptr<const PackageImage> m_ObjDFUBinPath;
    int m_intNXPFWUpdateProgressStatus = 0;
    FirmwareProgressBlock progressBarValueUpdated;
};

}  // namespace dmr::fw
