// The Realtek RTS545x power-delivery controller at I2C 0x56: vendor commands
// on, IC status read to find where the image goes, image written in 29-byte
// units with the flash-write command of each unit's 64 KB bank, validation,
// and a reset to run from flash after every run that read the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class RealtekPowerDeliveryFirmware final : public I2CDeviceProtocol {
public:
    static constexpr std::uint8_t kAddress = 0x56;
    static constexpr std::size_t kUnit = 29;

    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override {}

    bool RTS545X_runPD(const std::shared_ptr<const PackageImage>& image);
    // The flash-write command of the bank an address lies in; 0 above 0x3FFFF.
    static std::uint8_t flashWriteCommand(std::uint32_t address);

private:
    bool WriteCommand(const std::uint8_t* data, std::size_t n);
    bool blockOut(const std::uint8_t* data, std::size_t n);
    bool blockIn(const std::uint8_t* data, std::size_t n, std::uint8_t* buffer, std::size_t length);
    bool MP_SM_Enable_VDCMD();
    bool MP_SM_Enable_VDCMD_FlashAccess();
    bool MP_SM_Reset2Flash();
    bool MP_ISP_Validation();
    bool MP_GetICStatus(std::uint8_t* buffer);
    bool MP_SM_FlashWriteUnit(std::uint32_t address, const std::uint8_t* data, std::size_t n);
    std::uint32_t GetCurrentVersion();
    bool writeDataInFlashMemory(const std::vector<std::uint8_t>& image, std::uint32_t address);
    void report(int percent);

    std::shared_ptr<const PackageImage> m_strPDFirmwareBinFilePath;
    std::string m_strMonitorModelName;
    int m_intRealtekPDFWUpdateProgressStatus = 0;
    FirmwareProgressBlock progressBarValueUpdated;
};

}  // namespace dmr::fw
