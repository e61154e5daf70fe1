/*
 * Takes one firmware update of the connected monitor from package to result, for the dialog or a
 * command-line client. A package comes in as a chosen zip or as a download that announces itself
 * by notification; both roads end in startWorker, whose thread runs either the legacy scaler flash
 * or the firmware engine. The worker queues its result to the dialog's thread, where endWithResult
 * accepts one result per update and writes the history record on success. Two guards hold the
 * order together: m_busy, which covers a download or a flash, and the claim on the download
 * folder, which has to last until the flash has ended.
 */
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/M1DDCManager.h"
#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware/FWUpdate.h"
#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareManager.h"
#include "Dismora/firmware/PackageDescriptor.h"
#include "Dismora/firmware/UsbDriveDelivery.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwarePackage.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareVersionRules.h"
#include "Dismora/firmware_service/UpdateActivity.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "platform/core/Paths.h"
#include "platform/notify/ClockTimer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

Q_LOGGING_CATEGORY(lcUpdate, "dismora.fwupdate")

namespace {

// Posted at the end of a successful download and observed by the shared dialog, which then flashes
// what lies in the download folder.
const QString kFileRoad = QStringLiteral("FW_UPDATE_WITH_DOWNLOADED_FILE");

QString downloadDir()
{
    return QString::fromStdString(dmr::Paths::downloadDir());
}

// Lets version texts from different sources be compared as plain strings: "(1.05)" and "1.05 "
// both become "1.05".
QString bare(QString version)
{
    return version.remove(u'(').remove(u')').remove(u' ');
}

// The number a version text starts with, 0 when it starts with none.
double leadingNumber(const QString& text)
{
    // Only the front of the text counts: "1.05b" gives 1.05, while "null" and "V1.05" give 0.
    // Exponents are not read, so "1e5" gives 1.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).toDouble() : 0.0;
}

// The firmware engine's window onto the application: its main thread, the
// dialog and the command-line client.
class ServiceUpdateHost final : public dmr::fw::IFirmwareUpdateHost {
public:
    explicit ServiceUpdateHost(FirmwareUpdatePopUp* popup)
        : m_popup(popup)
    {
    }

    void runOnMainThread(std::function<void()> work, bool wait) override
    {
        // Work asked for on the dialog's own thread runs in place, because a blocking queued call
        // to the thread that makes it would deadlock.
        if (QThread::currentThread() == m_popup->thread())
            work();
        else
            QMetaObject::invokeMethod(m_popup, std::move(work),
                                      wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }
    void updateProgressbar(int percent) override { m_popup->updateProgressbar(percent); }
    void updateIsUSBMountFWUpdateInitiated(bool copy) override { m_popup->updateIsUSBMountFWUpdateInitiated(copy); }
    // Whoever started the update, a client that is connected hears it.
    void sendFWUpdateProgressToCLI(int percent) override
    {
        IPCServerManager::sharedManager().sendFWUpdateProgressToCLI(percent);
    }
    void updateFWUpdatingVer(const std::string& versions) override
    {
        const QString v = QString::fromStdString(versions);
        runOnMainThread([this, v] { m_popup->updateFWUpdatingVer(v); }, false);
    }
    // Runs on the main thread: the engine hands it there.
    void startUsbPooling() override
    {
        LocalNotificationCenter::defaultCenter().post(QStringLiteral("START_USB_POOLING"));
    }
    bool isAppleSiliconChip() override
    {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app && app->isAppleSiliconChip();
    }
    void initializeEngine(int value) override { M1DDCManager::sharedManager().initializeEngine(value); }
    void writeCommand(std::uint8_t vcp, int value) override { M1DDCManager::sharedManager().writeCommand(vcp, value); }
    void postUpdateMonitorControlCmd(const std::string& monitorId, int command, const std::string& value) override
    {
        // The strings arrive as references, so they are copied into the map before the work is
        // queued; the caller's strings may be gone when it runs.
        const QVariantMap info{{QStringLiteral("MonitorID"), QString::fromStdString(monitorId)},
                               {QStringLiteral("Command"), command},
                               {QStringLiteral("Value"), QString::fromStdString(value)}};
        // Queued without waiting: a caller on another thread gets control back before the agents
        // have been sent the command.
        runOnMainThread(
            [info] {
                if (AppDelegate* app = AppDelegate::sharedInstance())
                    app->postToAgents(QStringLiteral("updateMonitorControlCmd"), info);
            },
            false);
    }
    long currentMonitorDisplayId() override
    {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app ? static_cast<long>(app->m_cCurrentDisplayID) : 0;
    }

private:
    FirmwareUpdatePopUp* m_popup;
};

// Each reader looks the application delegate up when it is called instead of keeping it, so it
// sees the monitor and model of that moment and returns an empty or false value while there is no
// delegate.
FirmwareUpdatePopUp::Environment appEnvironment()
{
    FirmwareUpdatePopUp::Environment env;
    env.model = [] {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app ? app->m_strFWMonitorModel : QString();
    };
    env.hasMonitor = [] {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app && !app->m_cObjMonitorListPtr.isEmpty();
    };
    env.historyKey = [] {
        AppDelegate* app = AppDelegate::sharedInstance();
        if (!app)
            return QString();
        // The ID is refreshed before it is read, so asking for the key also changes the
        // application's state.
        app->updateMonitorID();
        return app->readMonitorID();
    };
    env.monitorName = [] {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app ? app->getMonitorName(app->m_cCurrentDisplayID) : QString();
    };
    env.isUsbScalerMonitor = [] {
        AppDelegate* app = AppDelegate::sharedInstance();
        return app
               && dmr::fw::UsbScalerFirmwareUpdate::isUsbScalerMonitor(static_cast<std::size_t>(
                                                                           app->m_cObjMonitorListPtr.size()),
                                                                       app->m_strFWMonitorModel.toStdString());
    };
    return env;
}

// Asks the application directly, so unlike the USB scaler test this one cannot be replaced through
// setEnvironment.
bool isVisionBoardMonitor()
{
    const AppDelegate* app = AppDelegate::sharedInstance();
    return app
           && dmr::fw::VisionBoardFirmwareUpdate::isVisionBoardMonitor(static_cast<std::size_t>(
                                                                           app->m_cObjMonitorListPtr.size()),
                                                                       app->m_strFWMonitorModel.toStdString());
}

void setAppInProgress(bool value)
{
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->updateFWUpdateInProgress(value);
}

// A quit that waits for the dialog's download or flash goes on once it has
// ended.
void workEnded()
{
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->quitIfNothingHoldsIt();
}

// Nothing is shown in a command-line update, so nothing is greyed either:
// no window would be there to hand the main window back.
void greyMainWindow()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (app && !IPCServerManager::sharedManager().isFWUpdateFromCLI())
        app->enableDisbaleUIDuringPopupOpen(false, true);
}

}  // namespace

// Every instance gets the application's environment, but only the shared one goes on to observe
// notifications. If offer instances observed them too, a single notification would start work once
// per instance.
FirmwareUpdatePopUp::FirmwareUpdatePopUp(bool shared)
    : m_env(appEnvironment())
    , m_activity(new UpdateActivity(this))
{
    if (!shared)
        return;
    // What the engine refuses of a package (and why) is the user's to read,
    // not only the system log's.
    dmr::fw::FirmwareLog::setWarningSink([](const std::string& line) { qCWarning(lcUpdate, "%s", line.c_str()); });
    LocalNotificationCenter& center = LocalNotificationCenter::defaultCenter();
    center.observe(kFileRoad, this, [this](const QVariantMap&) { startFirmwareUpdateWithDownloadedFile(); });
    center.observe(QStringLiteral("START_USB_POOLING"), this, [this](const QVariantMap&) { startUSBPooling(); });
    center.observe(QStringLiteral("STOP_USB_POOLING"), this, [this](const QVariantMap&) { stopUSBPooling(); });
    center.observe(QStringLiteral("ResetUIOnUSBPlugEvent"), this, [this](const QVariantMap& info) {
        // Only the exact text "YES" counts as a device being added; a missing value reads as
        // removed.
        resetFWUpdateOnPlugEvent(info.value(QStringLiteral("enableUI")).toString() == QLatin1String("YES"));
    });
    center.observe(QStringLiteral("MONITOR_USB_PLUGGED_IN"), this,
                   [this](const QVariantMap&) { monitorUSBPluggedInOrOut(); });
    center.observe(QStringLiteral("MONITOR_USB_PLUGGED_OUT"), this,
                   [this](const QVariantMap&) { monitorUSBPluggedInOrOut(); });
}

// The observers capture this object by pointer, so they have to be gone before it is.
FirmwareUpdatePopUp::~FirmwareUpdatePopUp()
{
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

FirmwareUpdatePopUp& FirmwareUpdatePopUp::sharedFWUpdateWindowController()
{
    // Created on first use and never deleted, so threads, timers and observers that hold a pointer
    // to it stay valid until the process ends.
    static FirmwareUpdatePopUp* dialog = new FirmwareUpdatePopUp(true);
    return *dialog;
}

// The caller owns the instance. It hears no notifications, so a file or USB poll notification
// reaches the shared dialog instead.
std::unique_ptr<FirmwareUpdatePopUp> FirmwareUpdatePopUp::createOfferInstance()
{
    return std::unique_ptr<FirmwareUpdatePopUp>(new FirmwareUpdatePopUp(false));
}

// Each function left empty falls back to the application's own, not to one set earlier: passing
// only a model resets the other four, and passing a default Environment resets them all.
void FirmwareUpdatePopUp::setEnvironment(Environment environment)
{
    const Environment app = appEnvironment();
    m_env.model = environment.model ? environment.model : app.model;
    m_env.hasMonitor = environment.hasMonitor ? environment.hasMonitor : app.hasMonitor;
    m_env.historyKey = environment.historyKey ? environment.historyKey : app.historyKey;
    m_env.monitorName = environment.monitorName ? environment.monitorName : app.monitorName;
    m_env.isUsbScalerMonitor = environment.isUsbScalerMonitor ? environment.isUsbScalerMonitor : app.isUsbScalerMonitor;
}

// Speaks for the shared dialog alone; work running in an offer instance does not show here.
bool FirmwareUpdatePopUp::getFWUpdateInProgress()
{
    return sharedFWUpdateWindowController().isBusy();
}

// True from the start of a download or flash until its thread has finished, not merely until a
// result is shown. Between a download and the flash that follows it the flag drops to false for a
// moment.
bool FirmwareUpdatePopUp::isBusy() const
{
    return m_busy.load();
}

void FirmwareUpdatePopUp::attachMenu(bool attach)
{
    // The delegate's call has the opposite sense: attaching the menu means hideMenu(false).
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->hideMenu(!attach);
}

void FirmwareUpdatePopUp::setView(View view)
{
    // Setting the same view again emits nothing, so progress calls can set it each time. Code that
    // changes the content of the view already shown has to emit viewChanged itself, as
    // checkNoticeButtonPressed does.
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged(view);
}

// ---- Starting ----

bool FirmwareUpdatePopUp::takeFolder()
{
    // Claiming again while the folder is already held succeeds without a second claim, so one
    // giveFolderBack is enough.
    if (!m_holdsFolder)
        m_holdsFolder = DownloadFirmwareFile::sharedManager().claimFolderForUpdate();
    return m_holdsFolder;
}

void FirmwareUpdatePopUp::giveFolderBack()
{
    // Releases only a claim this instance holds, which lets every ending call it without checking
    // first.
    if (!m_holdsFolder)
        return;
    m_holdsFolder = false;
    DownloadFirmwareFile::sharedManager().releaseFolderFromUpdate();
}

// Returning true means only that the worker has started; the outcome comes later through
// endWithResult. The folder claimed here stays claimed during the flash and is released in
// finishWorker, or at once when unpacking fails.
bool FirmwareUpdatePopUp::showSelectedFilePopup(const QString& zipPath)
{
    if (isBusy()) {
        qCWarning(lcUpdate, "a firmware update is still running; the package is not taken");
        return false;
    }
    // Cleared before the first step that can fail; with an earlier result still marked as shown,
    // endWithResult would swallow this one's failure.
    m_resultShown = false;
    // An availability check clears old packages from the folder: this
    // package is not unpacked there beside it.
    if (!takeFolder()) {
        qCWarning(lcUpdate, "a firmware check uses the download folder; the package is not taken");
        showFailure();
        return false;
    }
    const FirmwarePackage::Result unpacked = FirmwarePackage::unzipFile(zipPath, downloadDir(), m_env.model());
    if (!unpacked.ok) {
        qCWarning(lcUpdate, "package not unpacked: %s", qPrintable(unpacked.error));
        giveFolderBack();
        showFailure();
        return false;
    }
    // Sent before the worker exists, so a client hears the start ahead of any result.
    IPCServerManager::sharedManager().sendFWStatusToCLI(QStringLiteral("JSON_KEY_FW_STATUS_STARTED"));
    return startWorker(zipPath);
}

void FirmwareUpdatePopUp::startFirmwareUpdateWithDownloadedFile()
{
    if (!checkForFirmwareFile()) {
        showFailure();
        return;
    }
    // The empty path marks the package as a download. On the legacy road it makes updateFirmware
    // search the folder and compare with compareFirmwareVersion instead of the file-select
    // comparison.
    startWorker(QString());
}

bool FirmwareUpdatePopUp::checkForFirmwareFile() const
{
    if (!m_env.hasMonitor())
        return false;
    // Looks at names only, case-sensitively, and accepts files as well as folders. Whether the
    // entry can be used is found out later, on the worker.
    const QStringList entries = QDir(downloadDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(),
                       [](const QString& e) { return e.contains(QLatin1String("MODEL_")); });
}

void FirmwareUpdatePopUp::startDownloadAndUpdate()
{
    if (isBusy()) {
        qCWarning(lcUpdate, "a firmware update is still running; no download");
        return;
    }
    if (!takeFolder()) {
        qCWarning(lcUpdate, "a firmware check uses the download folder; no download now");
        return;
    }
    // Set before the thread starts, so a second press already finds the dialog busy and is
    // refused.
    m_busy = true;
    m_resultShown = false;
    m_progress = 0;
    DownloadFirmwareFile::sharedManager().updateIsOnlineFWUpdate(true);
    setAppInProgress(true);
    m_message = LocalizedStrings::localizedString(QStringLiteral("T_DOWNLOADING"));
    setView(View::Progress);
    emit progressChanged(0);
    // Shared by the thread, which writes it, and the finished handler, which reads it only after
    // the thread has ended, so it needs no lock.
    auto outcome = std::make_shared<DownloadFirmwareFile::DownloadOutcome>(
        DownloadFirmwareFile::DownloadOutcome::NetworkFailure);
    // Worked out here and passed by value, so the download thread does not read the application's
    // monitor state for it.
    const bool driveModel = m_env.isUsbScalerMonitor() || isVisionBoardMonitor();
    QThread* download = QThread::create([this, outcome, driveModel] {
        *outcome = DownloadFirmwareFile::sharedManager().downloadFirmwareZipFile(
            [this](int percent) {
                // Percentages come from the download thread and are queued to the dialog's. They
                // are queued ahead of the finished signal, so the last one is handled before the
                // outcome.
                QMetaObject::invokeMethod(
                    this, [this, percent] { updateDownloadProgressbar(percent); }, Qt::QueuedConnection);
            },
            driveModel);
    });
    connect(download, &QThread::finished, this, [this, download, outcome] {
        download->deleteLater();
        // Has to come before the switch: startWorker refuses while m_busy is set, so the flash
        // after a download would never start.
        m_busy = false;
        using O = DownloadFirmwareFile::DownloadOutcome;
        switch (*outcome) {
        case O::Downloaded:
            // The bar returns to 0 for the flash that follows, which moves
            // it again, and the text says so.
            m_progress = 0;
            m_message = inProgressText(0);
            emit progressChanged(0);
            // The shared dialog answers by calling startWorker, which sets m_busy again. The test
            // after the switch relies on that to keep the folder claimed for the flash.
            LocalNotificationCenter::defaultCenter().post(kFileRoad);
            break;
        case O::LatestInstalled: showLatestSoftwareInstalledMsg(); break;
        case O::NetworkFailure: showNetworkFailure(); break;
        case O::WriteFailed: showDownloadFailure(); break;
        case O::NotPossible:
        case O::UnpackFailed: showFailure(); break;
        }
        // Without a worker flashing from it, the folder is free again.
        if (!isBusy())
            giveFolderBack();
        workEnded();
    });
    download->start();
}

bool FirmwareUpdatePopUp::startWorker(const QString& zipPath)
{
    if (isBusy())
        return false;
    m_busy = true;
    m_resultShown = false;
    // Key and name are taken before the flash for the history record written after it. The name is
    // kept for every kind of record; the record of an online update reads the key once more.
    m_strMonitorStorageID = m_env.historyKey();
    m_strMonitorName = m_env.monitorName();
    m_activity->begin(QStringLiteral("Firmwareupdate"));
    // The status-bar menu offers nothing while the monitor's parts are
    // flashed; every result and every close with no worker gives it back.
    attachMenu(false);
    // The path is copied into the thread's function, since the caller's string may be gone while
    // the worker runs.
    m_worker = QThread::create([this, zipPath] { startFirmwareUpdate(zipPath); });
    // The worker queues its result to this object before its thread ends, so the result is handled
    // first and finishWorker afterwards, with m_busy still set in between.
    connect(m_worker, &QThread::finished, this, [this] { finishWorker(); });
    m_worker->start();
    return true;
}

void FirmwareUpdatePopUp::finishWorker()
{
    m_activity->end();
    if (m_worker) {
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    // Cleared before the folder is released and the waiting quit is asked about, so both find the
    // dialog idle.
    m_busy = false;
    giveFolderBack();
    workEnded();
}

// Runs on the worker thread. It touches the view only through queued calls, and each way out
// queues exactly one result.
void FirmwareUpdatePopUp::startFirmwareUpdate(const QString& zipPath)
{
    m_legacyParts = 0;
    const auto post = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    if (!m_env.hasMonitor()) {
        post([this] { showFailure(); });
        return;
    }
    const QString model = m_env.model();
    // Legacy models never reach the engine: their package yields one scaler image, and
    // updateFirmware's outcome picks the view.
    if (FirmwareServiceTables::current().isLegacy(model)) {
        const LegacyOutcome outcome = updateFirmware(1, zipPath);
        post([this, outcome] {
            if (outcome == LegacyOutcome::Flashed)
                showSuccess();
            else if (outcome == LegacyOutcome::NotNewer)
                showLatestSoftwareInstalledMsg();
            else
                showFailure();
        });
        return;
    }
    dmr::fw::FirmwareUpdateRequest request;
    request.MonitorID = model.toStdString();
    // The mask is process-wide, so it is read once here and the request keeps that value for the
    // whole run.
    request.UIValue = static_cast<int>(FirmwarePackage::processPartMask().load());
    // A package whose images name no part of a monitor holds nothing to
    // flash: that is a package for something else, not the latest software.
    if (request.UIValue == 0) {
        qCWarning(lcUpdate, "the package names no part this monitor's firmware has");
        post([this] { showFailure(); });
        return;
    }
    request.zipFilePath = zipPath.toStdString();
    dmr::fw::FirmwareManager manager(std::make_shared<ServiceUpdateHost>(this));
    post([this] { setView(View::Progress); });
    const bool ok = manager.initializeFirmwareClasses(request);
    // Tells a real flash from a run that succeeded with nothing to do: ok with no part counted
    // shows "latest installed", not success. Failure is tested first and wins even when parts were
    // counted.
    const bool anyPart = dmr::fw::FirmwareManager::getTotalFW_IC_Available() || m_legacyParts > 0;
    post([this, ok, anyPart] {
        if (!ok)
            showFailure();
        else if (anyPart)
            showSuccess();
        else
            showLatestSoftwareInstalledMsg();
    });
}

// ---- Progress and results ----

void FirmwareUpdatePopUp::updateProgressbar(int percent)
{
    // A progress call that arrives after the result must not bring the progress view back over it.
    if (m_resultShown)
        return;
    setAppInProgress(true);
    // The unsigned cast bounds the text on both sides: 37 stays 37, 250 becomes 100, and -1 turns
    // into a huge unsigned number and so also shows 100.
    const int shown = static_cast<unsigned>(percent) < 100u ? percent : 100;
    setView(View::Progress);
    m_message = inProgressText(shown);
    // The text follows every call, but the bar only rises: 60 followed by 20 writes 20 in the text
    // and leaves the bar at 60, with no signal.
    if (percent > m_progress) {
        m_progress = percent;
        emit progressChanged(percent);
    }
}

QString FirmwareUpdatePopUp::inProgressText(int percent)
{
    // Only the closing bracket is added here, so the localized text has to bring the opening one:
    // "Updating (" and 37 give "Updating (37%)". A percent sign followed by no digit is left alone
    // by arg.
    return QStringLiteral("%1%2%)")
        .arg(LocalizedStrings::localizedString(QStringLiteral("UPDATE_IN_PROGRESS_LOC_REF")))
        .arg(percent);
}

void FirmwareUpdatePopUp::updateDownloadProgressbar(int percent)
{
    if (m_resultShown)
        return;
    setAppInProgress(true);
    setView(View::Progress);
    m_message =
        QStringLiteral("%1 %2%").arg(LocalizedStrings::localizedString(QStringLiteral("T_DOWNLOADING"))).arg(percent);
    if (percent > m_progress)
        m_progress = percent;
    // Unlike updateProgressbar, this emits on every call, with the highest value so far, so the
    // bar does not fall back when a lower percentage comes in.
    emit progressChanged(m_progress);
}

// The single exit for every result. The first one since m_resultShown was cleared wins and later
// ones are dropped, so one update gives one view, one status to the client and at most one history
// record.
void FirmwareUpdatePopUp::endWithResult(View view, const char* status)
{
    if (m_resultShown)
        return;
    m_resultShown = true;
    setAppInProgress(false);
    attachMenu(true);
    // A download failure is the one result that leaves a running USB poll alone.
    if (view != View::DownloadFailure)
        stopUSBPooling();
    // On success the version text goes into the history record, which clears it afterwards; any
    // other result discards it here, so it cannot end up in the next update's record.
    if (view == View::Success)
        saveFWUpdateNotice();
    else
        m_strFWUpdatingVer.clear();
    m_progress = 0;
    setView(view);
    IPCServerManager::sharedManager().sendFWStatusToCLI(QString::fromLatin1(status));
}

void FirmwareUpdatePopUp::showSuccess()
{
    endWithResult(View::Success, "JSON_KEY_FW_STATUS_COMPLETED");
}

void FirmwareUpdatePopUp::showLatestSoftwareInstalledMsg()
{
    endWithResult(View::LatestInstalled, "JSON_KEY_FW_LATEST_INSTALLED");
}

void FirmwareUpdatePopUp::showFailure()
{
    endWithResult(View::Failure, "JSON_KEY_FW_STATUS_FAILED");
}

void FirmwareUpdatePopUp::showNetworkFailure()
{
    // A failed download arrives here with m_busy already cleared, so this reopens the way for its
    // result. Called while a worker flashes, it changes nothing and endWithResult still decides.
    allowStandaloneResult();
    greyMainWindow();
    endWithResult(View::NetworkFailure, "JSON_KEY_FW_STATUS_NW_FAILURE");
}

// Does not reopen a result already shown; it relies on startDownloadAndUpdate having cleared
// m_resultShown. The client gets the same status as for a network failure, and only the view
// differs.
void FirmwareUpdatePopUp::showDownloadFailure()
{
    greyMainWindow();
    endWithResult(View::DownloadFailure, "JSON_KEY_FW_STATUS_NW_FAILURE");
}

void FirmwareUpdatePopUp::showMoreMonitorsConnectedPopup()
{
    allowStandaloneResult();
    greyMainWindow();
    endWithResult(View::MoreMonitors, "JSON_KEY_FW_STATUS_MORE_MONITOR");
}

void FirmwareUpdatePopUp::allowStandaloneResult()
{
    // Outside an update a result is the answer to one press of a button;
    // while a worker runs, its own result is the only one.
    if (!isBusy())
        m_resultShown = false;
}

// ---- The dialog's window ----

void FirmwareUpdatePopUp::showOffer()
{
    m_bIsFromMonitorSettings = false;
    m_progress = 0;
    setView(View::Offer);
}

void FirmwareUpdatePopUp::checkNoticeButtonPressed()
{
    const DownloadFirmwareFile& download = DownloadFirmwareFile::sharedManager();
    const QVariantMap notice = download.readCurrentLanguageNoticeData();
    const auto text = [](const char* key) { return LocalizedStrings::localizedString(QString::fromLatin1(key)); };
    // The downloaded notice is used only when it parsed without error and has all four keys. A key
    // with an empty value still counts as present; one missing key switches the whole page to the
    // predefined text.
    bool complete = !download.readIsParserError();
    for (const char* key : {"version", "release_date", "update_desc", "item"})
        complete = complete && notice.contains(QString::fromLatin1(key));
    if (complete) {
        m_notice.version = QStringLiteral("%1:%2").arg(text("APPLICATION_VERSION_INFO_PART1_LOC_REF"),
                                                       notice.value(QStringLiteral("version")).toString());
        m_notice.date = notice.value(QStringLiteral("release_date")).toString();
        // All three texts go into a single arg call, which fills the places in one pass, so a "%2"
        // inside the downloaded text stays as it is. Chained calls would replace it.
        m_notice.notice = QStringLiteral("%1\n\n%2\n%3")
                              .arg(notice.value(QStringLiteral("update_desc")).toString(), text("T_NOTE"),
                                   notice.value(QStringLiteral("item")).toString());
    } else {
        // There is no version or date to show here, so the date field carries the predefined
        // headline instead.
        m_notice.version.clear();
        m_notice.date = text("T_FW_PRE_DEFINED_BUG_NOTICE");
        m_notice.notice = QStringLiteral("%1\n%2").arg(text("T_NOTE"), text("T_FW_PRE_DEFINED_NOTICE"));
    }
    // When the notice is already open setView would return without a signal, and the new text
    // would go unannounced.
    if (m_view == View::Notice)
        emit viewChanged(m_view);
    else
        setView(View::Notice);
}

void FirmwareUpdatePopUp::showUpdateWindow(bool fromSettings)
{
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->enableDisbaleUIDuringPopupOpen(false, true);
    setAppInProgress(false);
    // Has to precede updateProgressbar, which ignores the call while a result is marked as shown.
    // When it does go through, it sets the application's in-progress flag again just after the
    // line above cleared it.
    allowStandaloneResult();
    updateProgressbar(0);
    if (fromSettings)
        checkNoticeButtonPressed();
    m_bIsFromMonitorSettings = fromSettings;
}

void FirmwareUpdatePopUp::handleFWUpdateCompleteEvent()
{
    // endWithResult resets the value without a signal; here the bar is told as well, so the next
    // opening starts from 0.
    m_progress = 0;
    emit progressChanged(0);
    allowStandaloneResult();
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("FWUPDATE_POPUP_CLOSE_EVENT"));
}

void FirmwareUpdatePopUp::windowClosed()
{
    setView(View::Hidden);
    // Asks the shared dialog rather than this instance: closing an offer window must not bring the
    // menu back while the shared dialog is flashing.
    if (!sharedFWUpdateWindowController().isBusy())
        attachMenu(true);
    handleFWUpdateCompleteEvent();
}

void FirmwareUpdatePopUp::reinitAppOnFWSuccess()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app || !app->IsFWUpdateInProgress)
        return;
    // Cleared before the restart of the application's state, so a second call finds the flag down
    // and does nothing.
    app->updateFWUpdateInProgress(false);
    app->reinitApplication();
}

// Empties the download folder except for the zip packages themselves, matched without regard to
// case, so "A.ZIP" stays too.
void FirmwareUpdatePopUp::removeUnzippedFilesFromDirectory()
{
    const QDir folder(downloadDir());
    if (!folder.exists())
        return;
    // Hidden and system entries are asked for explicitly. Without QDir::System, broken links would
    // not be listed on Unix systems and would stay behind.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                       | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() == QLatin1String("zip"))
            continue;
        // A link goes, never what it points at.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// ---- History hand-off ----

void FirmwareUpdatePopUp::saveFWUpdateNotice()
{
    DownloadFirmwareFile& download = DownloadFirmwareFile::sharedManager();
    // Decided before the online mark is reset below. True means the record is built from the
    // downloaded notice, false from the version text the engine reported.
    const bool online = download.readIsDownloadedFWUpdate() && !download.readIsParserError();
    download.updateIsOnlineFWUpdate(false);
    if (m_strMonitorName.isEmpty())
        m_strMonitorName = m_env.monitorName();
    FWHistoryModel record;
    record.strMonitorName = m_strMonitorName;
    // The value is in whole seconds, whatever the field's name says, so code that reads the record
    // must not divide it by 1000.
    record.lUpdateDateInMilliSecond = QDateTime::currentSecsSinceEpoch();
    record.iSavedLanguage = QVGenericHelper::appLanguageAtRuntime();
    bool write = true;
    if (online) {
        const QVariantMap notice = download.readCurrentLanguageNoticeData();
        // An online update whose notice lacks one of these keys is not recorded at all; there is
        // no fallback to the engine's version text.
        for (const char* key : {"version", "release_date", "update_desc", "item"})
            write = write && notice.contains(QString::fromLatin1(key));
        if (write) {
            record.strUpdateDate = notice.value(QStringLiteral("release_date")).toString();
            record.strUpdateNotice = notice.value(QStringLiteral("item")).toString();
            record.strUpdateDesc = notice.value(QStringLiteral("update_desc")).toString();
            record.hasUpdateDesc = true;
            record.strUpdateVersion = notice.value(QStringLiteral("version")).toString();
            record.dictionaryAllLanguage = download.readAllLanguageNoticeData();
            m_strMonitorStorageID = m_env.historyKey();
        }
    } else {
        record.strUpdateVersion = bare(m_strFWUpdatingVer);
        // A record is never filed under an empty key.
        if (m_strMonitorStorageID.isEmpty())
            m_strMonitorStorageID = m_env.historyKey();
    }
    if (write) {
        const QVariantMap stored = record.generateDictionaryWithData();
        // With a USB drive delivery the record is only set aside as pending. It joins the history
        // in updateHistoryForUSBFWUpdate, once the monitor reports the version it names.
        if (m_isUSBMountFWUpdateInitiated && m_env.isUsbScalerMonitor()) {
            FWHistoryLog::createUSBFWUpdateConfigFile(m_strMonitorStorageID);
            FWHistoryLog::saveUSBFWUpdateHistory(stored, m_strMonitorStorageID);
        } else {
            FWHistoryLog::saveLog(stored, m_strMonitorStorageID);
        }
    }
    // Cleared even when nothing was written, so the next update cannot file its record under this
    // monitor's key or name.
    m_strFWUpdatingVer.clear();
    m_strMonitorStorageID.clear();
    m_strMonitorName.clear();
}

// Settles the pending record of a USB drive update. If the monitor reports the recorded version,
// the record moves into the history; with any other readable version it is dropped.
void FirmwareUpdatePopUp::updateHistoryForUSBFWUpdate(const QString& monitorVersionText)
{
    if (!m_env.isUsbScalerMonitor())
        return;
    const QString key = m_env.historyKey();
    if (!FWHistoryLog::isUSBFWUpdateConfigFileExists(key))
        return;
    const QString shown = bare(monitorVersionText);
    // An unreadable version, such as an empty text, "null" or "0.0", decides nothing: the pending
    // record stays for a later call.
    if (shown.isEmpty() || leadingNumber(shown) == 0.0 || shown == QLatin1String("null"))
        return;
    const QVariantList pending = FWHistoryLog::readAllLog(key).value(key).toList();
    // Only the first pending record is looked at, and the file is deleted afterwards with whatever
    // else it holds. An empty list just leads to the deletion.
    if (!pending.isEmpty()) {
        const QVariantMap first = pending.first().toMap();
        FWHistoryModel record;
        record.dictionaryToModel(first);
        // Both sides are stripped first, so a pending "(1.05)" matches a reported "1.05", while a
        // reported "1.04" drops the record. If saving fails, the early return keeps the file and
        // the next call tries again.
        if (bare(record.strUpdateVersion) != shown)
            qCInfo(lcUpdate, "pending firmware record of %s dropped: the monitor reports another version",
                   qPrintable(key));
        else if (!FWHistoryLog::saveLog(first, key))
            return;
    }
    FWHistoryLog::deleteFile(key);
}

// ---- Legacy road ----

bool FirmwareUpdatePopUp::compareFirmwareVersion(const QString& installed, const QString& package, int kind)
{
    // Kinds other than 1 and 2 always answer false, which updateFirmware turns into NotNewer.
    if (kind != 1 && kind != 2)
        return false;
    return FirmwareVersionRules::legacyNewer(installed, package);
}

bool FirmwareUpdatePopUp::compareFirmwareVersionForFileSelect(const QString& installed, const QString& package,
                                                              int kind)
{
    if (kind != 1 && kind != 2)
        return false;
    return FirmwareVersionRules::legacyDiffers(installed, package);
}

// Reads the scaler's version and image from an unpacked legacy package. Any doubt, such as a
// folder that does not open, a missing text, an empty version or a refused image, gives nullopt,
// and nothing is flashed from that folder.
std::optional<FirmwareUpdatePopUp::LegacyDescriptor> FirmwareUpdatePopUp::readLegacyDescriptor(
    const QString& packageFolder)
{
    using dmr::fw::PackageDescriptor;
    std::string why;
    const std::optional<dmr::fw::PackageFolder> folder =
        dmr::fw::PackageFolder::open(QFile::encodeName(packageFolder).toStdString(), &why);
    std::string text;
    // The size limit keeps an oversized images.txt from being read and parsed.
    if (!folder || !folder->readText("images.txt", PackageDescriptor::kMaxBytes, &text, &why))
        return std::nullopt;
    const PackageDescriptor d = PackageDescriptor::parse(text, PackageDescriptor::Values::AnyCaseTagTrimmed);
    // With a hub pair first, the second pair is the scaler's.
    const std::size_t index = d.versions().size() > 1 ? 1 : 0;
    // The index was chosen from the number of versions, so it has to be checked against the number
    // of parts before it is used: two versions with a single part would otherwise read past the
    // end.
    if (d.parts().size() <= index || d.parts()[index].version.empty())
        return std::nullopt;
    const PackageDescriptor::Part& part = d.parts()[index];
    std::shared_ptr<const dmr::fw::PackageImage> image = folder->openImage(part.image, &why);
    if (!image) {
        qCWarning(lcUpdate, "The image \"%s\" of the package %s is refused (%s)", part.image.c_str(),
                  qPrintable(packageFolder), why.c_str());
        return std::nullopt;
    }
    // The opened image travels with the version, so updateFirmware flashes it without looking the
    // file up by name a second time.
    return LegacyDescriptor{QString::fromStdString(part.version), std::move(image)};
}

FirmwareUpdatePopUp::LegacyOutcome FirmwareUpdatePopUp::updateFirmware(int kind, const QString& zipPath)
{
    if (kind != 1)
        return LegacyOutcome::Failed;
    std::optional<LegacyDescriptor> descriptor;
    if (!zipPath.isEmpty()) {
        const QString name = QFileInfo(zipPath).fileName();
        // The folder is named like the zip without its last four characters: "ABC_1.2.zip" is read
        // from "ABC_1.2". The file name therefore has to end in a four-character extension.
        descriptor = readLegacyDescriptor(downloadDir() + u'/' + name.left(name.size() - 4));
    } else {
        // A download gives no file name, so the folders are tried in name order and the first one
        // with a readable descriptor is taken; an unusable folder is passed over, not treated as a
        // failure.
        for (const QFileInfo& e : QDir(downloadDir()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (e.suffix().toLower() != QLatin1String("zip") && e.fileName().contains(QLatin1String("MODEL"))
                && (descriptor = readLegacyDescriptor(e.filePath())))
                break;
        }
    }
    if (!descriptor) {
        qCWarning(lcUpdate, "legacy package without a usable scaler version and image");
        return LegacyOutcome::Failed;
    }
    QMetaObject::invokeMethod(
        this, [this] { setView(View::Progress); }, Qt::QueuedConnection);
    DownloadFirmwareFile& hub = DownloadFirmwareFile::sharedManager();
    const QString installed = hub.getScalarVersion();
    // Without a known installed version the comparison below would mean nothing, so an empty or
    // "0.0" reading ends the update before anything is written.
    if (installed.isEmpty() || installed == QLatin1String("0.0")) {
        qCWarning(lcUpdate, "the scaler's version cannot be read; nothing is flashed");
        return LegacyOutcome::Failed;
    }
    const std::uint16_t area = hub.getAvailableISPArea();
    // The road decides the rule: a downloaded package is compared through legacyNewer, a file the
    // user picked through legacyDiffers.
    const bool flash = zipPath.isEmpty() ? compareFirmwareVersion(installed, descriptor->version, kind)
                                         : compareFirmwareVersionForFileSelect(installed, descriptor->version, kind);
    if (!flash)
        return LegacyOutcome::NotNewer;
    ++m_legacyParts;
    dmr::fw::FWUpdate flasher(std::make_shared<ServiceUpdateHost>(this));
    if (!flasher.updateScalarWithImage(*descriptor->image, area)) {
        m_legacyParts = 0;
        return LegacyOutcome::Failed;
    }
    return LegacyOutcome::Flashed;
}

// ---- USB-presence poll ----

void FirmwareUpdatePopUp::startUSBPooling()
{
    // Stopping first means there is at most one timer, and a repeated start begins with the
    // invalid-value counter at 0.
    stopUSBPooling();
    m_objUSBPoolingTimer = new dmr::ClockTimer(this);
    connect(m_objUSBPoolingTimer, &dmr::ClockTimer::timeout, this, [this] { poolForOpcodeUSB(); });
    m_objUSBPoolingTimer->start(5000);
    qCInfo(lcUpdate, "USB_Pooling_> Start");
}

void FirmwareUpdatePopUp::stopUSBPooling()
{
    if (m_objUSBPoolingTimer) {
        m_objUSBPoolingTimer->stop();
        // Deleted later, not at once, because the stop can come from inside this timer's own
        // timeout: poolForOpcodeUSB to updateReceivedUSBPoolingValue to here.
        m_objUSBPoolingTimer->deleteLater();
        m_objUSBPoolingTimer = nullptr;
        qCInfo(lcUpdate, "USB_Pooling_> Stop");
    }
    m_iUSBPoolingInvalidValueCounter = 0;
}

bool FirmwareUpdatePopUp::isPolling() const
{
    return m_objUSBPoolingTimer != nullptr;
}

// One tick of the poll. On Apple silicon the value is read directly and judged at once; otherwise
// the agents are asked and this returns without waiting for a value.
void FirmwareUpdatePopUp::poolForOpcodeUSB()
{
    qCInfo(lcUpdate, "USB_Pooling_> fetching eMCCS_OPCODE_POISE_AI_MONITOR_USB value using DDC/CI");
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app)
        return;
    if (app->isAppleSiliconChip()) {
        // Narrowing to 16 bits keeps a negative reading nonzero: -1 becomes 65535 and counts as an
        // invalid value.
        updateReceivedUSBPoolingValue(static_cast<std::uint16_t>(M1DDCManager::sharedManager().readCommand(242)));
        return;
    }
    app->postToAgents(QStringLiteral("GetMonitorOpcodeValue"),
                      {{QStringLiteral("MonitorID"), QString::number(app->m_cCurrentDisplayID)},
                       {QStringLiteral("Command"), 242}});
}

void FirmwareUpdatePopUp::updateReceivedUSBPoolingValue(std::uint16_t value)
{
    // Zero is the valid answer and starts the count over, so only invalid values in a row can end
    // the poll.
    if (value == 0) {
        m_iUSBPoolingInvalidValueCounter = 0;
        return;
    }
    // The counter is compared before it goes up: four nonzero values in a row take it from 0 to 4,
    // and the fifth finds 4 and stops the poll, which also resets the counter.
    if (m_iUSBPoolingInvalidValueCounter++ >= 4)
        stopUSBPooling();
}

// ---- Plug events ----

void FirmwareUpdatePopUp::resetFWUpdateOnPlugEvent(bool deviceAdded)
{
    // A running worker goes on to its own end whatever is unplugged; the
    // guard stays until it has ended, so no second update starts beside it.
    if (!deviceAdded && isBusy())
        qCInfo(lcUpdate, "monitor's USB device removed while a firmware update runs");
}

// Plugging in and unplugging are handled alike: each monitor loses its I2C failure mark and its
// stored firmware version, so neither outlives the change of connection.
void FirmwareUpdatePopUp::monitorUSBPluggedInOrOut()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app)
        return;
    for (const auto& record : app->m_cObjMonitorListPtr) {
        record->bIsI2CFailed = false;
        record->m_strCurrentFWVersion = QString();
    }
}
