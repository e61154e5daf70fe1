#pragma once

#include "Dismora/core/DisplayInfo.h"
#include "Dismora/core/MonitorListBuilder.h"
#include "Dismora/settings_ui/DismoraPopup.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class AgentLauncher;
class AutoUpdateWindowController;
class CommandLineBridge;
class FirmwareUpdateWindow;
class QFileDialog;
class SettingUIBackGroundWindows;
class RavelAddition;
class StatusMenu;

namespace dmr {
class DisplayServices;
class SerialQueue;
class UsbMonitor;
}  // namespace dmr

// The main application's delegate: start-up and the accessibility gate, the
// monitor list, the agents and the notifications between them and the
// application, display changes, re-initialisation and quit, and what the
// agents' status replies leave in each monitor's record.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the delegate takes from the machine; tests put their own in place.
    struct Environment {
        dmr::DisplayServices* displays = nullptr;  // null: the process-wide services
        QString agentProgram;                      // empty: the binary beside the application
        std::function<bool()> accessibilityTrusted;
        std::function<bool(const QString& name)> applicationInstalled;
        std::function<std::unique_ptr<dmr::UsbMonitor>()> usbMonitor;
        int agentQuitGraceMs = 2000;             // how long agents told to quit may take
        std::function<bool()> networkAvailable;  // empty: the system's reachability
    };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Null before the launch sequence has stored the delegate.
    static AppDelegate* sharedInstance();

    // The launch sequence.
    void applicationDidFinishLaunching();
    bool verifyDMRAcessbility();
    void launchDummyProcessToCheckAceesbility();
    void onDMRAccessibilityPermissionStatus(const QVariantMap& userInfo);
    bool isNonCompatibleSWInstalled();
    void popupWindowClosedCallback();
    void startSoftwareUpdate();
    void updateSoftware();
    QString getCurrentLanguage() const;
    void applicationShouldHandleReopen();

    // The monitor list.
    void initApplication();
    bool updateMonitorList(bool* mirror);
    QString getMonitorName(std::uint32_t displayId) const;
    QString getMonitorPID(std::uint32_t displayId) const;
    QString getMonitorSerialNumber(std::uint32_t displayId) const;
    QString getStorageID(std::uint32_t displayId) const;
    QString getStorageIdWithoutPID(std::uint32_t displayId) const;
    std::uint32_t getMonitorIDFromStorageString(const QString& storageId) const;
    bool isMonitorAlive(std::uint32_t displayId) const;
    bool isAnyQVMonitorConnected() const { return !m_cObjMonitorListPtr.isEmpty(); }
    QString readMonitorID();
    void updateMonitorID();
    std::shared_ptr<DisplayInfo> readDisplayInfoByID(std::uint32_t displayId) const;
    int indexOfDisplay(std::uint32_t displayId) const;

    // Agents and notifications.
    void launchMonitorProcess();
    void sendCommandTocheckIfDMRSupportedMonitorOrNot();
    void monitorChangeNotification();
    void applicationPositionInfoSender(const QStringList* items);
    void screenSplitModeSender(const QString& layoutId);
    // A layout picked in the status-bar menu.
    void changeScreenSpiltModeFromMenu(const QString& layoutId);
    void installNotification();
    void unInstallNotifications();
    void postToAgents(const QString& name, const QVariantMap& userInfo = QVariantMap());

    // Display changes, re-initialisation and quit.
    void DisplayReconfigurationCallback(std::uint32_t displayId, std::uint32_t flags);
    void reinitApplication();
    void reInitDMRAppHandler();
    bool isDSCSupported() const;
    void retrieveAvailablePortsAndRegisterForChangeNotifications();
    void usbDeviceEvent(bool added, std::uint16_t vendorId, std::uint16_t productId);
    // Quitting now would cut a firmware update short: one runs, or its
    // download or flash is under way.
    bool applicationShouldTerminate() const;
    void applicationWillTerminate();
    // Quits unless a firmware update runs (then refused and logged); false
    // when refused.
    bool requestQuit();
    // A signal's quit: during a firmware update it waits, logged, until the
    // update has ended, then quits.
    void requestQuitFromSignal();
    // Sets IsFWUpdateInProgress; a quit that waits for the update goes on
    // once nothing holds it any more.
    void updateFWUpdateInProgress(bool inProgress);
    // The firmware dialog's work under way has ended: a quit that waits for
    // it goes on unless another update holds it.
    void quitIfNothingHoldsIt();

    // What the agents' status replies leave in the records.
    void extractAndSaveMonitorDetailsFrom(const QVariantMap& reply);
    void updateSupportedValuesToDisplayInfo(std::uint32_t displayId);

    bool readIsAppInitInProgress() const { return m_bIsAppInitInProgress; }
    void updateIsAppInitInProgress(bool value) { m_bIsAppInitInProgress = value; }
    bool fetchIsMirrorMode() const { return m_bIsMirrorMode; }
    void updateIsMirrorMode(bool value) { m_bIsMirrorMode = value; }
    QString getCurrentScreenSpliMode() const { return m_strCurrentScreenSplit; }
    void setCurrentScreenSpliMode(const QString& layoutId) { m_strCurrentScreenSplit = layoutId; }
    DismoraPopup* fetchScreenSplitInstalledPopup() const { return m_objScreenSplitInsatlledopoup; }
    void enableDisableMenuItem(bool enable);
    // Detaches the status-bar menu from its item while a firmware update
    // runs (hide true) and attaches it again.
    void hideMenu(bool hide);
    // Greys the main window and disables the menu items while a dialog is
    // open (enable false), and hands them back (enable true).
    void enableDisbaleUIDuringPopupOpen(bool enable, bool firmwareOperation);

    // The firmware popup chain's entry points that the other firmware windows
    // hand over to.
    void startFWUpdateProcessWithMonitorId(const QString& model);
    void showMonitorUpdatePopUp();
    // Whether the machine has a network route at all; no traffic is sent.
    static bool isNetworkAvailable();

    // Firmware dialog and greying
    // The check behind the start-up offer: with exactly one monitor, a
    // network and one USB link, asks the update server and shows (or defers)
    // the offer when newer firmware exists. Answers the last complete check.
    bool IsFirmwareUpdateAvailable();
    // The same question without any window (the settings page's Run), asked
    // off the interface thread once the page has checked the conditions there;
    // the page stores the answer as the last complete check.
    static bool readIsFWUpdateAvailable();
    // Makes the delegate's own offer dialog when there is none and places it
    // centred over the main window, 12 points lower.
    void createFirmwareUpdateObject();
    // The file chooser for a package: greys the main window; a chosen file
    // goes to the shared dialog 0.5 s later, cancel hands the window back.
    void openFirmwareFileBrowser();
    // Hands the main window back and closes the file chooser (the command
    // line's close-all).
    void closeFileBrowser();
    void onFWUPdateCloseEvent();
    FirmwareUpdateWindow* readFirmwareUpdateObject() const;
    QFileDialog* readOpenPanel() const;
    SettingUIBackGroundWindows* readBackGroundWindow() const;
    // The user default "IsFWUpdateDoNotShowChecked": the user switched the
    // start-up firmware offers off (absent: off).
    static bool readFWUpdateDoNotShow();
    static void storeFWUpdateDoNotShow(bool doNotShow);
    // The firmware engine's user defaults kept in the application's own.
    static void installFirmwareUserDefaults();
    bool m_bIsFWUpdateAvailable = false;

    // Popup chain: service warning and Thunderbolt steps
    // The chain's first step (model empty: the monitor cannot be updated) and
    // its second; each checks once per run, later calls only pass on.
    void startQVServiceWarningWithMonitorID(const QString& model);
    void startTBT4FWUpdateProcessWithMonitorId(const QString& model);
    // The current display is one of the Thunderbolt-4 model's displays.
    bool isTBT4UpdateSupported() const;
    // The self-update window, made when a newer application is first offered.
    void showAutoUpdateWindow();
    AutoUpdateWindowController* autoUpdateWindow() const { return m_cObjAutoUpdateWindowCntlPtr; }
    // What a closing chain window hands over to, in the chain's order.
    void replayAfterAutoUpdateWindow();
    void replayAfterServiceWarning();
    // A step that waits for an answer from the update server holds the chain;
    // calls meanwhile run in order once it has answered.
    bool isPopupChainBusy() const { return m_bPopupChainBusy; }
signals:
    // The self-update check has its answer: newer or not.
    void selfUpdateCheckAnswered(bool newer);

public:
    bool isAppleSiliconChip() const;
    int gsyncType(const DisplayInfo& record) const;
    bool isCurrentGSyncMonitor() const;
    bool isCurrentTiledDisplayMonitor() const;
    // Whether this record's monitor is a tiled one (by its product ID).
    bool isTiledDisplayMonitor(const DisplayInfo& record) const;
    AgentLauncher& agents() const { return *m_agents; }
    CommandLineBridge& cliBridge() const { return *m_cliBridge; }
    StatusMenu* statusMenu() const { return m_statusMenu; }
    const RavelAddition& identity() const { return *m_identity; }
    dmr::DisplayServices& displayServices() const { return *m_displays; }

    // Fields of the run (see the launch sequence for their start values).
    MonitorList m_cObjMonitorListPtr;
    std::uint32_t m_cCurrentDisplayID = 0;
    std::uint32_t m_cPreviousDisplayID = 0;
    std::uint32_t m_pAppPosMonitorID = 0;
    std::uint32_t m_pPreviousAppPosMonitorId = 0;
    bool m_bisAppReinit = false;
    bool m_bisFirstTimeInit = true;
    bool m_bIsFirstFWUpdateCheck = true;
    bool m_bIsFirstTBTFWUpdateCheck = true;
    bool m_bIsFirstServiceWarningCheck = true;
    bool m_bFWPopUpAfterSW = false;
    bool m_bFWPopUpAfterTBT = false;
    bool m_bServicePopUpBeforeTBT = false;
    bool m_bShowFWUpdatePopUp = false;
    bool m_bShowTBTFWUpdatePopUp = false;
    bool m_bShowServiceWarningPopUp = false;
    bool m_bIsFreeSyncChanged = false;
    bool m_bisFWUpdateNeedToRun = false;
    bool m_bIsSWUpdateVerificationCompleted = false;
    bool IsFWUpdateInProgress = false;
    std::uint16_t blackStabilzerSupport = 0;
    std::uint16_t mAutoPivotSupport = 0;
    QString m_cObjDMR_Plist_Path;
    QString m_strFWMonitorModel;
    QString m_strMonitorID;
    QStringList m_cObjApplicatioNPositionList;
    QString m_pAppPosSSLayout;
    qint64 m_cApplicationPosMonitorId = 0;

signals:
    // Local notifications of the core that tests and windows follow.
    void screenParameterChanged();
    void initialisationFinished();
    // The quit has begun: from here on this run only ends.
    void quitting();

private:
    void installObservers();
    void onMonitorCmdStatus(const QVariantMap& userInfo);
    void onGetMonitorOpcodeValueResponse(const QVariantMap& userInfo);
    void onCmdGetMonitorResponse(const QVariantMap& userInfo);
    void onMonitorStatusResponseCLI(const QVariantMap& userInfo);
    void onCmdGetMonitorResponseCLI(const QVariantMap& userInfo);
    void onGameSettingResponse(const QVariantMap& userInfo);
    void onGetGameSettingsCmdResponse(const QVariantMap& userInfo);
    void updateScreenSplitParameters(const QVariantMap& userInfo);
    bool isCurrentDisplay(const QVariantMap& userInfo) const;
    void applyMonitorList(const MonitorListBuilder::Result& built);
    void finishInitApplication(bool mirror);
    void enableTopBar(bool enable);
    void writeReinitTracker();
    // Runs on the main thread: at once when called there, else queued in order.
    void onMain(std::function<void()> work);
    MonitorListBuilder builder() const;
    bool anyScreenHasModelName() const;
    void terminateApplication();
    // Every window and dialog closes as the application ends, whether or
    // not it would agree to close now.
    void closeEveryWindow();
    // Why the start-up gate refused, in words a user can act on.
    static QString gateRefusal();

    Environment m_env;
    dmr::DisplayServices* m_displays = nullptr;
    std::unique_ptr<RavelAddition> m_identity;
    std::unique_ptr<dmr::SerialQueue> m_queueAppInit;
    std::unique_ptr<dmr::UsbMonitor> m_usbMonitor;
    AgentLauncher* m_agents = nullptr;
    CommandLineBridge* m_cliBridge = nullptr;
    StatusMenu* m_statusMenu = nullptr;
    QPointer<DismoraPopup> m_objScreenSplitInsatlledopoup;
    int m_reconfigurationToken = 0;
    bool isAppLaunchStep = true;
    bool m_bIsAppInitInProgress = true;
    bool m_bIsMirrorMode = false;
    bool m_bIsSSInstallPopopDisplayed = false;
    bool m_bISSCreenSplitInstallationPoupClosed = false;
    bool m_observing = false;
    bool m_probeAnswerAwaited = false;
    bool m_terminated = false;
    bool m_quitAfterFirmwareUpdate = false;
    QString m_strCurrentScreenSplit;
    // Firmware dialog and greying
    bool firmwareCheckPreconditions();
    void showSelectedFileLater(const QString& path);
    QPointer<FirmwareUpdateWindow> m_ptrFirmwareUpdateObj;
    QPointer<QFileDialog> m_objOpenPanel;
    QPointer<SettingUIBackGroundWindows> m_pSettingUIBackGroundWindows;
    // Popup chain: service warning and Thunderbolt steps
    bool waitForPopupChain(std::function<void()> call);
    void finishPopupChainStep(const std::function<void()>& continuation);
    AutoUpdateWindowController* m_cObjAutoUpdateWindowCntlPtr = nullptr;
    bool m_bPopupChainBusy = false;
    QList<std::function<void()>> m_popupChainWaiting;
};
