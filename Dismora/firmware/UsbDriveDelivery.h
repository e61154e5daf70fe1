// Delivery of an image to the monitor's USB drive: the drive of the USB
// device a family names is found among the mounted volumes, checked to be
// that device's own mount right before anything on it is touched, cleared of
// the family's own target only (the image file, or the package folder the
// monitor reads), and the image copied there and verified by
// DMRFileCopyHelper; then ejected. Two families share it: the vision board
// (VisionBoardFirmwareUpdate) and the USB scaler (UsbScalerFirmwareUpdate).
//
// UsbDeliveryAttempt is what one attempt of an updater keeps of the copy:
// its status, the progress it hands to the part's progress block (each
// report as it comes, or one time ramp) and the bounded wait for the outcome.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Dismora/firmware/DMRFileCopyHelper.h"
#include "Dismora/firmware/FirmwareProtocol.h"
#include "platform/volumes/Volumes.h"
#include "util/Clock.h"

namespace dmr::fw {

// The result of copyFWToMonitorUSB.
namespace CopyStart {
constexpr int kStarted = 0;
constexpr int kNoSource = 2;
constexpr int kNoDrive = 3;
constexpr int kNotWritable = 4;
constexpr int kTargetStuck = 5;
constexpr int kNoRoom = 7;
}  // namespace CopyStart

// What a delivery tells its updater. The delivery objects always pass 1 as
// fileError.
class UsbDriveDeliveryDelegate {
public:
    virtual ~UsbDriveDeliveryDelegate() = default;
    virtual void copyProgress(float /*percent*/) {}
    virtual void copyFinishedWithError(const std::optional<std::string>& /*error*/) {}
    virtual void copyFailedWithError(const std::optional<std::string>& /*error*/, int /*fileError*/) {}
};
using VisionBoardFirmwareUpdateProtocol = UsbDriveDeliveryDelegate;
using UsbScalerFirmwareUpdateProtocol = UsbDriveDeliveryDelegate;

struct UsbDriveFamily {
    const char* name;           // in log lines: "VisionBoard", "UsbScaler"
    std::uint16_t productId;    // of the drive's USB device, vendor 0x5B2D
    const char* packageFolder;  // the folder the image goes into, or null for the top
};

class UsbDriveDelivery : public DMRFileCopyHelperDelegate, public std::enable_shared_from_this<UsbDriveDelivery> {
public:
    static constexpr std::uint16_t kVendorId = 0x5B2D;

    UsbDriveDelivery(const UsbDriveFamily& family, std::shared_ptr<Volumes> volumes);
    // Waits for a copy still running.
    ~UsbDriveDelivery() override;

    void setDelegate(std::weak_ptr<UsbDriveDeliveryDelegate> delegate) { m_delegate = std::move(delegate); }
    // Finds the drive; when several volumes are mounted, the last one listed.
    bool enumerate();
    // Prepares the drive and starts the copy; a CopyStart code.
    int copyFWToMonitorUSB(const std::shared_ptr<const PackageImage>& source);
    // Waits for the copy thread to end.
    void waitForCopy();
    // Unmounts and ejects the drive found; logs the outcome.
    void unmount();
    std::string fetchDeviceMountPoint() const;

    void currentCopyProgress(float percent) override;
    void didFinishedCopyWithError(const std::optional<std::string>& error) override;
    void didFailedCopyWithError(const std::optional<std::string>& error) override;

private:
    UsbDriveFamily m_family;
    std::shared_ptr<Volumes> m_volumes;
    std::optional<RemovableVolume> m_volume;
    std::unique_ptr<DMRFileCopyHelper> m_objCopyUtils;
    std::weak_ptr<UsbDriveDeliveryDelegate> m_delegate;
};

class VisionBoardFirmwareUpdate final : public UsbDriveDelivery {
public:
    static const UsbDriveFamily kFamily;
    explicit VisionBoardFirmwareUpdate(std::shared_ptr<Volumes> volumes)
        : UsbDriveDelivery(kFamily, std::move(volumes))
    {
    }
    // For the update service: exactly one monitor, of the vision-board model.
    static bool isVisionBoardMonitor(std::size_t monitorCount, const std::string& firmwareMonitorModel);
};

class UsbScalerFirmwareUpdate final : public UsbDriveDelivery {
public:
    static const UsbDriveFamily kFamily;
    explicit UsbScalerFirmwareUpdate(std::shared_ptr<Volumes> volumes)
        : UsbDriveDelivery(kFamily, std::move(volumes))
    {
    }
    // For the update service: exactly one monitor, of a USB-scaler model.
    static bool isUsbScalerMonitor(std::size_t monitorCount, const std::string& firmwareMonitorModel);
};

class UsbDeliveryAttempt final : public UsbDriveDeliveryDelegate,
                                 public std::enable_shared_from_this<UsbDeliveryAttempt> {
public:
    enum Status { kPending = 0, kFinished = 1, kFailed = 2 };
    enum class Progress {
        EachReport,  // every report, truncated to whole percent
        Ramp,        // a 0 % report starts the one ramp of the attempt
    };
    static constexpr std::chrono::seconds kRampStep{5};

    UsbDeliveryAttempt(FirmwareProgressBlock progress, Progress mode);
    ~UsbDeliveryAttempt() override;

    // The copy could not be started.
    void refuse();
    // Bounds the wait for the outcome: `limit` on the suite's clock from
    // this call, after which the copy counts as failed, whenever it ends.
    void armTimeout(dmr::Clock::Duration limit);
    // Blocks until the outcome is known; true when the copy was verified.
    bool waitForOutcome();
    Status status() const { return static_cast<Status>(m_status.load()); }

    void copyProgress(float percent) override;
    void copyFinishedWithError(const std::optional<std::string>& error) override;
    void copyFailedWithError(const std::optional<std::string>& error, int fileError) override;

private:
    // The first outcome counts; later ones are ignored.
    void settle(Status status);
    void rampStep();
    void report(int percent) const;

    FirmwareProgressBlock m_progress;
    Progress m_mode;
    std::shared_ptr<dmr::Clock> m_clock;
    std::atomic<int> m_status{kPending};
    std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_rampStarted = false;
    int m_rampValue = 0;
    dmr::Clock::AlarmId m_rampAlarm = 0;
    dmr::Clock::AlarmId m_deadline = 0;
};

}  // namespace dmr::fw
