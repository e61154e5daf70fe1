// The two parts a monitor installs from its own USB drive: the vision board
// (VisionBoard) and the USB scaler (UsbScaler). An attempt tells the monitor
// over DDC/CI (VCP 0xF2, through the NXP bridge) to present its drive, hands
// the image to a fresh delivery object, waits a bounded time for the verified
// copy, and ejects the drive; the vision board then tells the monitor to
// install. A failed attempt is tried again after a pause.
#pragma once

#include <memory>
#include <string>

#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/UsbDriveDelivery.h"
#include "util/Clock.h"

namespace dmr::fw {

class UsbStorageUpdater : public I2CDeviceProtocol {
public:
    // How long one copy may take before the attempt gives it up.
    static constexpr std::chrono::minutes kCopyTimeout{10};

    void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resourceVer) override;
    bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) override;
    void uninitializeI2CDevice() override {}

protected:
    struct Traits {
        const char* name;     // "VisionBoard", "UsbScaler" in log lines
        const char* areaTag;  // "VB", "US"
        int attempts;
        int pauseMs;  // before each attempt
        UsbDeliveryAttempt::Progress progress;
    };
    explicit UsbStorageUpdater(const Traits& traits)
        : m_traits(traits)
    {
    }

    // One attempt on the bridge client made for it.
    virtual bool runAttempt(NXP_Slave_Devices& bridge) = 0;
    virtual bool isFamilyModel(const std::string& model) const = 0;
    virtual std::shared_ptr<UsbDriveDelivery> makeDelivery() const = 0;
    // The drive search, the copy and the eject of one attempt; true for a
    // verified copy.
    bool deliver();

    const std::string& monitorID() const { return m_MonitorID; }
    void report(int percent, bool isFileCopy) const;

private:
    Traits m_traits;
    bool m_imageReadable = false;
    std::string m_MonitorID;
    std::string m_AreaValue;
    std::shared_ptr<const PackageImage> m_imagePath;
    FirmwareProgressBlock progressBarValueUpdated;
    std::unique_ptr<NXP_Slave_Devices> m_bridge;
};

class VisionBoard final : public UsbStorageUpdater {
public:
    VisionBoard();

private:
    bool runAttempt(NXP_Slave_Devices& bridge) override;
    bool isFamilyModel(const std::string& model) const override;
    std::shared_ptr<UsbDriveDelivery> makeDelivery() const override;
};

class UsbScaler final : public UsbStorageUpdater {
public:
    UsbScaler();

private:
    bool runAttempt(NXP_Slave_Devices& bridge) override;
    bool isFamilyModel(const std::string& model) const override;
    std::shared_ptr<UsbDriveDelivery> makeDelivery() const override;
};

}  // namespace dmr::fw
