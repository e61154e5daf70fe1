// The firmware update dialog's behaviour, without its windows: the roads
// that start an update (a chosen package, a downloaded one), the one update
// worker at a time on a thread of its own, the progress it reports, the one
// result each update ends in, the history hand-off, the legacy scaler road,
// the USB-presence poll and the reactions to USB plug events. The windows
// follow viewChanged() and progressChanged(); everything here runs on the
// main thread except the worker and the download.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Dismora/firmware/PackageImage.h"

class QThread;
class UpdateActivity;

namespace dmr {
class ClockTimer;
}

class FirmwareUpdatePopUp : public QObject {
    Q_OBJECT
public:
    enum class View {
        Hidden,
        Offer,
        Notice,
        Progress,
        Success,
        LatestInstalled,
        Failure,
        NetworkFailure,
        DownloadFailure,
        MoreMonitors,
    };

    // What the dialog needs of the application; tests put their own in place.
    struct Environment {
        std::function<QString()> model;        // the current firmware model name
        std::function<bool()> hasMonitor;      // the monitor list is not empty
        std::function<QString()> historyKey;   // model "_" serial of the current monitor
        std::function<QString()> monitorName;  // display model name of the current monitor
        std::function<bool()> isUsbScalerMonitor;
    };

    static FirmwareUpdatePopUp& sharedFWUpdateWindowController();
    // The application delegate's own dialog for the start-up offer. It runs
    // no update of its own: it observes none of the update notifications, so
    // that only the shared instance ever starts a worker.
    static std::unique_ptr<FirmwareUpdatePopUp> createOfferInstance();
    ~FirmwareUpdatePopUp() override;
    void setEnvironment(Environment environment);

    // What the dialog's window shows and hands over.
    struct NoticeTexts {
        QString version;
        QString date;
        QString notice;
    };
    void showOffer();
    // The notice of the offered update, with Run (the Details button).
    void checkNoticeButtonPressed();
    NoticeTexts noticeTexts() const { return m_notice; }
    // The settings page shows the offered update's notice with this.
    void showUpdateWindow(bool fromSettings);
    bool readIsFromMonitorSettings() const { return m_bIsFromMonitorSettings; }
    // An update has ended (every final status) or the window has closed: the
    // bar returns to 0 and the end is announced ("FWUPDATE_POPUP_CLOSE_EVENT").
    void handleFWUpdateCompleteEvent();
    // The window has closed.
    void windowClosed();
    // Re-initialises the application when a progress report left the
    // application's in-progress flag set.
    static void reinitAppOnFWSuccess();
    // Removes the unpacked packages from the download folder; zip files stay.
    static void removeUnzippedFilesFromDirectory();

    // Starting an update. Both refuse while a worker still runs.
    bool showSelectedFilePopup(const QString& zipPath);
    // The Run button: marks the update online, downloads off the main thread
    // and starts the worker once the package is unpacked.
    void startDownloadAndUpdate();
    void startFirmwareUpdateWithDownloadedFile();
    bool checkForFirmwareFile() const;
    static bool getFWUpdateInProgress();
    bool isBusy() const;

    // Reports on the main thread.
    void updateProgressbar(int percent);
    // A download's progress: "Downloading n%" as the server's length allows,
    // beyond 100 as it stands.
    void updateDownloadProgressbar(int percent);
    // The progress text of an update: the in-progress text, then the percentage.
    static QString inProgressText(int percent);
    void updateFWUpdatingVer(const QString& versions) { m_strFWUpdatingVer = versions; }
    QString readFWUpdatingVer() const { return m_strFWUpdatingVer; }
    void updateIsUSBMountFWUpdateInitiated(bool initiated) { m_isUSBMountFWUpdateInitiated = initiated; }
    bool isUSBMountFWUpdateInitiated() const { return m_isUSBMountFWUpdateInitiated; }

    // Result views: each ends the update once.
    void showSuccess();
    void showLatestSoftwareInstalledMsg();
    void showFailure();
    void showNetworkFailure();
    void showDownloadFailure();
    void showMoreMonitorsConnectedPopup();

    // History hand-off.
    void saveFWUpdateNotice();
    // The settings page's current firmware version text confirms a pending
    // USB-drive record, or drops it when the monitor reports another version.
    void updateHistoryForUSBFWUpdate(const QString& monitorVersionText);

    // The legacy scaler road, on the worker thread.
    enum class LegacyOutcome { Flashed, Failed, NotNewer };
    LegacyOutcome updateFirmware(int kind, const QString& zipPath);
    static bool compareFirmwareVersion(const QString& installed, const QString& package, int kind);
    static bool compareFirmwareVersionForFileSelect(const QString& installed, const QString& package, int kind);
    struct LegacyDescriptor {
        QString version;
        // Opened inside the package folder; its bytes are what is flashed.
        std::shared_ptr<const dmr::fw::PackageImage> image;
    };
    static std::optional<LegacyDescriptor> readLegacyDescriptor(const QString& packageFolder);

    // USB-presence poll.
    void startUSBPooling();
    void stopUSBPooling();
    void poolForOpcodeUSB();
    void updateReceivedUSBPoolingValue(std::uint16_t value);
    bool isPolling() const;
    int nonZeroCount() const { return m_iUSBPoolingInvalidValueCounter; }

    // USB plug events.
    void resetFWUpdateOnPlugEvent(bool deviceAdded);
    void monitorUSBPluggedInOrOut();

    View currentView() const { return m_view; }
    int progressValue() const { return m_progress; }
    QString messageText() const { return m_message; }

signals:
    void viewChanged(FirmwareUpdatePopUp::View view);
    void progressChanged(int percent);

private:
    explicit FirmwareUpdatePopUp(bool shared);
    // A result that the settings page asks for outside an update.
    void allowStandaloneResult();
    bool startWorker(const QString& zipPath);
    void startFirmwareUpdate(const QString& zipPath);
    void finishWorker();
    static void attachMenu(bool attach);
    void setView(View view);
    void endWithResult(View view, const char* status);
    // The download folder for this dialog's update, from its start until
    // its work has ended (see DownloadFirmwareFile::claimFolderForUpdate).
    bool takeFolder();
    void giveFolderBack();

    Environment m_env;
    QThread* m_worker = nullptr;
    UpdateActivity* m_activity = nullptr;
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_legacyParts{0};
    View m_view = View::Hidden;
    int m_progress = 0;
    QString m_message;
    QString m_strFWUpdatingVer;
    bool m_isUSBMountFWUpdateInitiated = false;
    QString m_strMonitorStorageID;
    QString m_strMonitorName;
    bool m_resultShown = false;
    bool m_holdsFolder = false;
    bool m_bIsFromMonitorSettings = false;
    NoticeTexts m_notice;
    dmr::ClockTimer* m_objUSBPoolingTimer = nullptr;
    int m_iUSBPoolingInvalidValueCounter = 0;
};
