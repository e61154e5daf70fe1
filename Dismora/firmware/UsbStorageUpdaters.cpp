/*
 * Updates a part whose image the monitor reads from its own USB drive. initializeI2CDevice has to
 * come first, as it stores the image, monitor and area the attempts work with.
 * startI2CDeviceFirmwareUpdate then repeats the family's runAttempt, with a new bridge client each
 * time, until one succeeds or the family's count is used up. runAttempt sends the monitor its
 * commands and calls deliver, which finds the drive, copies the image and ejects.
 */
#include "Dismora/firmware/UsbStorageUpdaters.h"

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/FirmwareProgress.h"

namespace dmr::fw {
namespace {

constexpr std::uint8_t kScreenLock = 0xF2;

void sleepMs(std::int64_t ms)
{
    dmr::clock().sleepMs(ms);
}

}  // namespace

void UsbStorageUpdater::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                            const std::string& areaValue, const std::string&)
{
    FirmwareLog::line("%s initialize", m_traits.name);
    // The monitor reads the image from its drive; here it only has to be
    // readable, and what is copied there is what was read.
    m_imageReadable = image.image && image.image->bytes();
    m_MonitorID = monitorID;
    // An empty area value keeps the one from an earlier call. The tag only has to occur somewhere
    // in it, so "VB1" would match "VB".
    if (!areaValue.empty())
        m_AreaValue = areaValue;
    if (m_AreaValue.find(m_traits.areaTag) != std::string::npos)
        m_imagePath = image.image;
}

bool UsbStorageUpdater::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    if (!m_imageReadable) {
        FirmwareLog::line("========================= Read %s File Failed =========================", m_traits.name);
        return false;
    }
    for (int attempt = 0; attempt < m_traits.attempts; ++attempt) {
        // The area does not change inside the loop, so without the tag each pass is skipped
        // unpaused and the update ends as failed.
        if (m_AreaValue.find(m_traits.areaTag) == std::string::npos)
            continue;
        // The first attempt is preceded by the pause too: five vision-board attempts spend 5 x
        // 5000 ms = 25 s here.
        sleepMs(m_traits.pauseMs);
        progressBarValueUpdated = progress;
        // Destroys the old client before the next is built; assignment alone would have both alive
        // for a moment.
        m_bridge.reset();
        m_bridge = std::make_unique<NXP_Slave_Devices>(m_MonitorID);
        if (runAttempt(*m_bridge)) {
            FirmwareLog::line("========================= END %s FW UPDATE =========================", m_traits.areaTag);
            sleepMs(1000);
            return true;
        }
    }
    FirmwareLog::line("========================= END %s UPDATE Failed  =========================", m_traits.name);
    return false;
}

void UsbStorageUpdater::report(int percent, bool isFileCopy) const
{
    if (progressBarValueUpdated)
        progressBarValueUpdated(percent, isFileCopy);
}

bool UsbStorageUpdater::deliver()
{
    // A fresh delivery object each time: nothing of an earlier attempt's
    // drive or copy carries over.
    const std::shared_ptr<UsbDriveDelivery> delivery = makeDelivery();
    const auto attempt = std::make_shared<UsbDeliveryAttempt>(progressBarValueUpdated, m_traits.progress);
    // The delivery holds its delegate weakly; the local shared pointer keeps the attempt alive
    // until this method returns.
    delivery->setDelegate(attempt);
    // Armed before the search, so the limit covers finding and preparing the drive as well as the
    // copy.
    attempt->armTimeout(kCopyTimeout);

    const bool found = delivery->enumerate();
    if (!found) {
        FirmwareLog::line(" bDeviceFound is No , m_obj%sFWUpdate is nil ", m_traits.name);
        // The wait below runs on this path too and needs an outcome, or it would last until the
        // deadline.
        attempt->refuse();
    } else if (delivery->copyFWToMonitorUSB(m_imagePath) != CopyStart::kStarted) {
        report(0, false);
        attempt->refuse();
    }
    const bool copied = attempt->waitForOutcome();
    // A drive that was found is ejected after a failed copy as well, so the next attempt starts
    // with a new search.
    if (found) {
        delivery->unmount();
        sleepMs(1000);
    }
    // After a timeout the copy thread may still be running; it has to end before the delivery is
    // released.
    delivery->waitForCopy();
    return copied;
}

VisionBoard::VisionBoard()
    : UsbStorageUpdater({"VisionBoard", "VB", 5, 5000, UsbDeliveryAttempt::Progress::EachReport})
{
}

bool VisionBoard::isFamilyModel(const std::string& model) const
{
    return FirmwareModelTables::has(FirmwareModelTables::current().visionBoard, model);
}

std::shared_ptr<UsbDriveDelivery> VisionBoard::makeDelivery() const
{
    return std::make_shared<VisionBoardFirmwareUpdate>(Volumes::instance());
}

bool VisionBoard::runAttempt(NXP_Slave_Devices& bridge)
{
    if (!isFamilyModel(monitorID()))
        return false;
    // Starts at a value other than 3, so the command is sent at least once; it is repeated up to
    // nine times, a second apart, until 3 is read back.
    int value = -1;
    for (int i = 0; i < 9 && value != 3; ++i) {
        bridge.setVCPOperation(kScreenLock, 3);
        sleepMs(1000);
        value = bridge.getVCPOperation(kScreenLock);
    }
    sleepMs(10000);
    if (value != 3)
        return false;
    // The model is looked up again after the copy, and the command below is sent only after a
    // verified copy to a model still listed.
    if (!deliver() || !isFamilyModel(monitorID()))
        return false;
    FirmwareLog::line(" ======== completeVisionBoardFWUpdate() ======== ");
    bridge.setVCPOperation(kScreenLock, 4);
    sleepMs(1000);
    sleepMs(3000);
    report(100, true);
    return true;
}

UsbScaler::UsbScaler()
    : UsbStorageUpdater({"UsbScaler", "US", 3, 2000, UsbDeliveryAttempt::Progress::Ramp})
{
}

bool UsbScaler::isFamilyModel(const std::string& model) const
{
    return FirmwareModelTables::has(FirmwareModelTables::current().usbScaler, model);
}

std::shared_ptr<UsbDriveDelivery> UsbScaler::makeDelivery() const
{
    return std::make_shared<UsbScalerFirmwareUpdate>(Volumes::instance());
}

bool UsbScaler::runAttempt(NXP_Slave_Devices& bridge)
{
    const std::shared_ptr<IFirmwareUpdateHost> host = FirmwareProgress::shared().host();
    const bool inList = isFamilyModel(monitorID());
    if (inList) {
        FirmwareLog::line(" ======== startUsbScalerFWUpdate() ======== ");
        // Without a host the chip counts as not Apple silicon, and the extra command is sent.
        if (!host || !host->isAppleSiliconChip()) {
            bridge.setVCPOperation(kScreenLock, 7);
            sleepMs(1000);
        }
        bridge.setVCPOperation(kScreenLock, 5);
        sleepMs(1000);
        sleepMs(8000);
    }
    // The lambda holds its own reference, so the host stays alive until the main thread has run
    // the call.
    if (host)
        host->runOnMainThread([host] { host->startUsbPooling(); }, false);
    // The delivery stands first in the condition, so it also runs for an unlisted model, whose
    // attempt still counts as failed.
    return deliver() && inList;
}

}  // namespace dmr::fw
