// The TI TPS65982/TPS65983 power-delivery controller at I2C 0x38. The secure
// procedure (SFWi, SFWd blocks, SFWs signature blocks, the controller's hash
// check) serves the models of the secure table; every other model gets the
// region procedure, which erases, writes (with read-back) and verifies both
// flash regions in turn. Both end by resetting the controller with GAID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class PowerDeliveryFirmware final : public I2CDeviceProtocol {
public:
    static constexpr std::uint8_t kAddress = 0x38;

    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override;

    using Image = std::shared_ptr<const PackageImage>;
    bool TPS65983_runPD(const Image& image, const Image& signature);
    bool TPS65982_runPD(const Image& image);

private:
    enum class Completion { Done, Refused, Busy };

    bool writeRegister(std::uint8_t reg, const std::uint8_t* data, std::size_t count);
    std::int32_t readRegister(std::uint8_t reg, std::uint8_t* buffer, std::size_t n);
    Completion completion();
    bool shortPoll();
    bool longPoll();
    bool issue(const char* command, const std::uint8_t* data, std::size_t count);
    bool dataResultOk();
    bool gaid();
    bool sfwi();
    bool sfwBlock(const char* command, const std::uint8_t* block, std::size_t n, int waitMs);
    bool hashVerification();
    std::uint32_t flrr(std::uint8_t region);
    bool addressCommand(const char* command, std::uint32_t address, int extra = -1);
    bool flwd(const std::uint8_t* block, std::size_t n);
    bool writeSecuredDataInFlashMemory(const std::vector<std::uint8_t>& image);
    bool writeSignatureDataInFlashMemory(const Image& signature);
    bool writeDataInFlashMemory(const std::vector<std::uint8_t>& image);
    bool regionCycle(std::uint8_t region, int cycle, const std::vector<std::uint8_t>& image);

    Image m_ObjPDImageFile;
    Image m_ObjPDSigFile;
    std::string m_pdmonitorID;
};

}  // namespace dmr::fw
