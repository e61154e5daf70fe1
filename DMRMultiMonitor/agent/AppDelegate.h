#pragma once

#include "DMRMultiMonitor/agent/LaunchArguments.h"
#include "DMRMultiMonitor/agent/PendingWrites.h"
#include "DMRMultiMonitor/layout/AlignmentManager.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/SerialQueue.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MonitorControlManager;
class MonitorStatusReporter;
class ScreenSplitController;
class VcpCommandHandlers;

// The agent process: reads the launch line, passes the accessibility gate
// (or answers it, as the probe), starts the SDK session in the background,
// observes the main application's commands and answers them, and gathers the
// installed applications. One per process; the layout engine and the window
// tracker reach the agent's state through sharedInstance().
//
// Threads: handlers run on the main thread; the monitor-status and support
// replies on a background queue once the SDK start-up has ended, the
// command-line status replies on the status queue and
// preset picture-mode writes on the preset queue, each one operation at a
// time. Replies that build from several reads take the delegate's lock.
// Control writes wait for the notifications already delivered (a newer
// write of the same control replaces an older one) and run before any other
// command is handled, so that a status asked after a write reads it.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Terminator = std::function<void()>;

    static constexpr int kInstalledApplicationsRetryMs = 1000;
    static constexpr int kTrustChecks = 3;
    static const char* const kBundleIdentifier;

    // center null: the process-wide default centre.
    explicit AppDelegate(const QStringList& arguments,
                         std::shared_ptr<dmr::DistributedNotificationCenter> center = nullptr,
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* sharedInstance();

    void applicationDidFinishLaunching();
    // Ends background work and closes the SDK session; main() calls it once
    // the event loop has returned.
    void applicationWillTerminate();
    // The application that started the agent is gone (how: what told it):
    // the agent quits as on the quit notice.
    void ownerGone(const char* how);
    // How the agent ends its run (QCoreApplication::quit by default).
    void setTerminator(Terminator terminator) { m_terminator = std::move(terminator); }

    // State read by the other parts of the agent.
    std::uint32_t currentDisplayId() const { return m_cCurrentDisplayID; }
    std::uint32_t appPosDisplayId() const { return m_cAppPosDisplayID; }
    void setAppPosDisplayId(std::uint32_t displayId) { m_cAppPosDisplayID = displayId; }
    int gsyncClass() const { return m_iIsGsyncMonitor; }
    const QString& plistPath() const { return m_cObjDismora_Plist_Path; }
    // The layout is being set up (the engine's own flag, which a drag clears).
    bool isInitialising() const { return m_layoutContext.initializing; }
    void setInitialising(bool initialising) { m_layoutContext.initializing = initialising; }
    bool isDmrAppLaunch() const { return m_IsDmrAppLaunch; }
    void setDmrAppLaunch(bool launch) { m_IsDmrAppLaunch = launch; }
    QStringList& appPositionIdList() { return m_pAppPositionIDList; }
    // {"DisplayName", "BundleIdentifier"} per installed application.
    const QVariantList& getListOfInstalledApplications() const { return m_cObjAppsListPtr; }
    // False until a non-empty list arrived.
    bool hasInstalledApplications() const { return !m_cObjAppsListPtr.isEmpty(); }

    // The application positions may be opened: there are none, or exactly
    // one per region of the display's stored layout.
    bool canAppPosExecute() const;
    // The identifiers the start-up opened for the application positions.
    const QStringList& launchedAppPositions() const { return m_launchedAppPositions; }

    std::shared_ptr<MonitorControlManager> monitorControlManager() const;
    bool isDDCCIInitialized() const;
    // Blocks until the SDK start-up and every queued reply have finished
    // (tests and the benchmark).
    void waitForBackgroundWork();
    // The layout engine of this display; null before the installed
    // applications arrived or where windows cannot be moved.
    ScreenSplitController* screenSplitController() const { return m_screenSplit.get(); }

private:
    void verifyAcessbility();
    bool checkTrust() const;
    void sendMessageDMRNotaddedInAcessibility(bool trusted);
    void installNotificationHandler();
    void uninstallNotificationHandler();
    void observe(const char* name, void (AppDelegate::*handler)(const QVariantMap&));
    void observeWrite(const char* name);
    void queueWrite(const QString& name, const QVariantMap& userInfo);
    void runPendingWrites();
    void initMonitorControlMgr(std::uint32_t displayId);
    void processMonitorStatusRequest(const QVariantMap& userInfo);
    void updateInstalledApplications();
    void queryDidFinishGathering();
    void post(const char* name, const QVariantMap& userInfo);
    // The status replies of this agent's session as it stands now.
    MonitorStatusReporter reporter() const;
    // Builds and posts one status reply on the background queue, after the
    // SDK start-up has ended, under the delegate's lock.
    void postOnceStarted(const char* name, QVariantMap (MonitorStatusReporter::*build)());
    void terminate();

    void onRetrieveScreenSettingsForCLI(const QVariantMap& userInfo);
    void onUpdateMonitorControlCmd(const QVariantMap& userInfo);
    void onCommandGetOpcodeValue(const QVariantMap& userInfo);
    void onQuitDMRMonitorManager(const QVariantMap& userInfo);
    void onGetMonitorStatus(const QVariantMap& userInfo);
    void OnCmdGetGameSettings(const QVariantMap& userInfo);
    void OnCmdUpdateMonitorGameSetting(const QVariantMap& userInfo);
    void OnCmdUpdateMonitorGameSettingCLI(const QVariantMap& userInfo);
    void OnCommandGetCurrentScrenSplitMode(const QVariantMap& userInfo);
    void OnCommandIsDMRSupported(const QVariantMap& userInfo);
    void OnCmdApplicationPreset(const QVariantMap& userInfo);
    void OnCommandGetCurrentAutoPivotMode(const QVariantMap& userInfo);
    void ScreenSplitModeReceiver(const QVariantMap& userInfo);
    void applyApplicationPosition(const QVariantMap& userInfo);
    void updateAppPosMonitor(const QVariantMap& userInfo);
    void layoutInitilization(const QVariantMap& userInfo);
    void updateAppPosData();
    void updateLayoutAppPositions();
    void applicationPositionSender(const QStringList& entries);
    void updateScreenSplitView(const QString& mode);
    // Announces the layout the engine runs now; nothing while none runs.
    void announceLayoutInForce();
    // Applies a layout at once, or keeps it for the engine's start.
    void applyScreenSplitMode(const QString& mode);
    void startScreenSplit();

    std::shared_ptr<dmr::DistributedNotificationCenter> m_center;
    Terminator m_terminator;

    // Guarded by m_managerMutex: written once by the SDK start-up.
    std::shared_ptr<MonitorControlManager> m_pMonitorControlMgr;
    std::shared_ptr<MonitorControlManager> m_startingManager;
    bool m_bIsDDCCIInitialized = false;
    mutable std::mutex m_managerMutex;

    QStringList m_pCmdArguments;
    LaunchArguments m_arguments;
    std::uint32_t m_iMonitorID;
    QVariantList m_cObjAppsListPtr;
    int m_iIsGsyncMonitor = 0;
    bool m_IsDmrAppLaunch = false;
    std::uint32_t m_cCurrentDisplayID = 0;
    std::uint32_t m_cAppPosDisplayID = 0;
    QString m_cObjDismora_Plist_Path;
    QStringList m_pAppPositionIDList;
    std::atomic<bool> m_terminating{false};

    std::unique_ptr<VcpCommandHandlers> m_handlers;
    PendingWrites m_pendingWrites;
    dmr::AlignmentContext m_layoutContext;
    std::unique_ptr<ScreenSplitController> m_screenSplit;
    // The last layout asked for before the engine started.
    std::optional<QString> m_pendingScreenSplitMode;
    QStringList m_launchedAppPositions;
    // The delegate's lock: replies built from several reads never interleave.
    std::recursive_mutex m_delegateLock;
    // Declared last so that they finish before the state above goes away.
    std::unique_ptr<dmr::SerialQueue> m_sdkQueue;
    std::unique_ptr<dmr::SerialQueue> m_backgroundQueue;
    std::unique_ptr<dmr::SerialQueue> mApplicationPresetQueue;
    std::unique_ptr<dmr::SerialQueue> mQueueMonitorData;
};
