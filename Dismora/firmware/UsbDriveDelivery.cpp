/*
 * Puts a firmware file onto a monitor's USB drive and turns the asynchronous copy into one awaited
 * result. UsbDriveDelivery finds the volume, checks and clears the target, starts the copy helper
 * and passes its callbacks to a weakly held delegate. UsbDeliveryAttempt has the matching
 * callbacks: it converts them into progress and settles once, as finished or failed, which
 * releases the thread in waitForOutcome. Enumeration has to come before the copy, and the classes
 * must be owned by shared pointers because they hand out weak references to themselves.
 */
#include "Dismora/firmware/UsbDriveDelivery.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"

namespace dmr::fw {
namespace {

namespace fs = std::filesystem;

const char* orNull(const std::optional<std::string>& error)
{
    return error ? error->c_str() : "(null)";
}

}  // namespace

// A null folder puts the file at the root of the drive; a named one makes the delivery replace
// that folder first.
const UsbDriveFamily VisionBoardFirmwareUpdate::kFamily = {"VisionBoard", 0x9C27, nullptr};
const UsbDriveFamily UsbScalerFirmwareUpdate::kFamily = {"UsbScaler", 0x9C29, "QV_MNT"};

bool VisionBoardFirmwareUpdate::isVisionBoardMonitor(std::size_t monitorCount, const std::string& model)
{
    return monitorCount == 1 && !model.empty()
           && FirmwareModelTables::has(FirmwareModelTables::current().visionBoard, model);
}

bool UsbScalerFirmwareUpdate::isUsbScalerMonitor(std::size_t monitorCount, const std::string& model)
{
    return monitorCount == 1 && !model.empty()
           && FirmwareModelTables::has(FirmwareModelTables::current().usbScaler, model);
}

UsbDriveDelivery::UsbDriveDelivery(const UsbDriveFamily& family, std::shared_ptr<Volumes> volumes)
    : m_family(family)
    , m_volumes(std::move(volumes))
{
}

// The helper may still be copying, so destruction blocks until it is done.
UsbDriveDelivery::~UsbDriveDelivery()
{
    waitForCopy();
}

void UsbDriveDelivery::waitForCopy()
{
    if (m_objCopyUtils)
        m_objCopyUtils->wait();
}

bool UsbDriveDelivery::enumerate()
{
    bool found = false;
    // If several volumes match, the last one listed is kept. With no match m_volume stays as it
    // was, so the return value speaks only for this call.
    for (const RemovableVolume& v : m_volumes->mountedVolumes(kVendorId, m_family.productId)) {
        FirmwareLog::line("Device Mount Point: %s", v.mountPoint.c_str());
        m_volume = v;
        found = true;
    }
    return found;
}

std::string UsbDriveDelivery::fetchDeviceMountPoint() const
{
    return m_volume ? m_volume->mountPoint : std::string();
}

int UsbDriveDelivery::copyFWToMonitorUSB(const std::shared_ptr<const PackageImage>& source)
{
    const fs::path name = source ? fs::path(source->path()).filename() : fs::path();
    // Joined to the folder, "." or ".." would name a directory instead of a file in it.
    if (name.empty() || name == "." || name == "..") {
        FirmwareLog::line("Error_> Invalid Downloaded FW source file path");
        return CopyStart::kNoSource;
    }
    // Only the enumerated device's own mount is ever written to or cleared;
    // a mount point that now shows another file system (or the root) is not.
    const std::string mountPoint = fetchDeviceMountPoint();
    // A mount point that is not empty implies that m_volume is set, so the dereference at the end
    // relies on the order of these tests.
    if (mountPoint.empty() || !fs::path(mountPoint).is_absolute() || !m_volumes->isMountOf(*m_volume)) {
        FirmwareLog::line("Error_> Invalid Monitor USB destination path");
        return CopyStart::kNoDrive;
    }
    if (::access(mountPoint.c_str(), W_OK) != 0) {
        FirmwareLog::line("Error_> Monitor USB is not writable");
        return CopyStart::kNotWritable;
    }
    std::error_code ec;
    fs::path folder = mountPoint;
    if (m_family.packageFolder) {
        // The package's own folder is replaced whole; nothing else on the
        // drive is touched. A link by that name goes, never what it points at.
        folder /= m_family.packageFolder;
        fs::remove_all(folder, ec);
        if (fs::create_directory(folder, ec))
            FirmwareLog::line("folder created at path : %s", folder.c_str());
    }
    const fs::path target = folder / name;
    // symlink_status looks at the link itself, so a link is removed even if it points to a
    // directory. A real directory of that name is left alone and makes the next check report
    // kTargetStuck.
    if (!fs::is_directory(fs::symlink_status(target, ec)))
        fs::remove(target, ec);
    if (fs::exists(fs::symlink_status(target, ec))) {
        FirmwareLog::line("Error_> Monitor USB FW file already placed in Memory");
        return CopyStart::kTargetStuck;
    }
    const std::vector<std::uint8_t>* bytes = source->bytes();
    const std::optional<std::uint64_t> free = m_volumes->freeBytes(*m_volume);
    // Free space is measured after the old file is gone, and it must exceed the image: an exact
    // fit is refused.
    if (!bytes || !free || bytes->size() >= *free)
        return CopyStart::kNoRoom;
    if (!m_objCopyUtils) {
        m_objCopyUtils = std::make_unique<DMRFileCopyHelper>();
        m_objCopyUtils->setDelegate(weak_from_this());
    }
    m_objCopyUtils->copyFileAtPath(source, target.string());
    // This says only that the copy was handed over; its outcome arrives through the delegate
    // callbacks.
    return CopyStart::kStarted;
}

void UsbDriveDelivery::unmount()
{
    if (!m_volume)
        return;
    std::string error;
    if (m_volumes->eject(*m_volume, &error))
        FirmwareLog::line(" usb unmount success! usb path :%s", m_volume->mountPoint.c_str());
    else
        FirmwareLog::line("usb unmount failed, usb path :%s: %s", m_volume->mountPoint.c_str(), error.c_str());
}

void UsbDriveDelivery::currentCopyProgress(float percent)
{
    FirmwareLog::line("File copy in progress_> %.2f", static_cast<double>(percent));
    if (auto delegate = m_delegate.lock())
        delegate->copyProgress(percent);
}

void UsbDriveDelivery::didFinishedCopyWithError(const std::optional<std::string>& error)
{
    FirmwareLog::line("Copy completed with error_> %s", orNull(error));
    if (auto delegate = m_delegate.lock())
        delegate->copyFinishedWithError(error);
}

void UsbDriveDelivery::didFailedCopyWithError(const std::optional<std::string>& error)
{
    FirmwareLog::line("Copy failed with error_> %s", orNull(error));
    if (auto delegate = m_delegate.lock())
        delegate->copyFailedWithError(error, 1);
}

UsbDeliveryAttempt::UsbDeliveryAttempt(FirmwareProgressBlock progress, Progress mode)
    : m_progress(std::move(progress))
    , m_mode(mode)
    , m_clock(dmr::clockHandle())
{
}

UsbDeliveryAttempt::~UsbDeliveryAttempt()
{
    if (m_deadline != 0)
        m_clock->cancelAlarm(m_deadline);
}

void UsbDeliveryAttempt::report(int percent) const
{
    if (m_progress)
        m_progress(percent, true);
}

void UsbDeliveryAttempt::settle(Status status)
{
    int pending = kPending;
    // Only the first outcome gets past this exchange, so a time-out and a copy result that race
    // cannot overwrite each other.
    if (!m_status.compare_exchange_strong(pending, status))
        return;
    // The status changes outside the mutex. Taking it before notifying keeps the wake-up from
    // falling between the waiter's check and its sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rampAlarm != 0)
        m_clock->cancelAlarm(m_rampAlarm);
    m_rampAlarm = 0;
    m_settled.notify_all();
}

void UsbDeliveryAttempt::refuse()
{
    settle(kFailed);
}

void UsbDeliveryAttempt::armTimeout(dmr::Clock::Duration limit)
{
    // The alarm holds a weak reference, so it does not keep a finished attempt alive.
    std::weak_ptr<UsbDeliveryAttempt> weak = weak_from_this();
    const auto id = m_clock->setAlarmIn(limit, [weak] {
        auto self = weak.lock();
        if (!self || self->status() != kPending)
            return;
        FirmwareLog::line("Error_> The copy to the monitor's USB drive did not end in time");
        self->settle(kFailed);
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deadline = id;
}

bool UsbDeliveryAttempt::waitForOutcome()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // This wait has no limit of its own; without armTimeout it lasts until a copy callback or
    // refuse settles the attempt.
    m_settled.wait(lock, [this] { return m_status.load() != kPending; });
    if (m_deadline != 0)
        m_clock->cancelAlarm(m_deadline);
    m_deadline = 0;
    return m_status.load() == kFinished;
}

void UsbDeliveryAttempt::copyProgress(float percent)
{
    if (m_mode == Progress::EachReport) {
        report(static_cast<int>(percent));
        return;
    }
    // Reports of 0 % come once a second until the copy has written
    // something; the first one starts the ramp, the others change nothing.
    if (percent != 0.0f)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rampStarted)
            return;
        m_rampStarted = true;
    }
    // Called with the mutex released, because rampStep locks it again and it is not recursive.
    rampStep();
}

// Advances the displayed percentage by one per alarm, independent of the bytes written. It stops
// at 99, leaving 100 to copyFinishedWithError.
void UsbDeliveryAttempt::rampStep()
{
    int value = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rampAlarm = 0;
        if (status() != kPending || m_rampValue >= 99)
            return;
        value = ++m_rampValue;
    }
    // Reported without the lock, so the callback may run long or call back into the attempt.
    report(value);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The attempt may have settled during the report. Checked under the mutex, either no new alarm
    // is set or settle finds its id and cancels it.
    if (status() != kPending || value >= 99)
        return;
    std::weak_ptr<UsbDeliveryAttempt> weak = weak_from_this();
    m_rampAlarm = m_clock->setAlarmIn(kRampStep, [weak] {
        if (auto self = weak.lock())
            self->rampStep();
    });
}

void UsbDeliveryAttempt::copyFinishedWithError(const std::optional<std::string>&)
{
    // Reported before settling, so 100 is out before the waiting thread continues.
    if (m_mode == Progress::Ramp)
        report(100);
    settle(kFinished);
}

void UsbDeliveryAttempt::copyFailedWithError(const std::optional<std::string>&, int)
{
    report(0);
    settle(kFailed);
}

}  // namespace dmr::fw
