/*
 * Runs one agent process for one display: it answers notifications about that monitor and keeps
 * its window layout in force. Launch checks permission first, then creates the queues and
 * handlers, subscribes to the notifications, starts the monitor session on its own queue and
 * finally gathers applications, which leads on to the layout engine. Control writes are collected
 * and run in a batch, and the other notifications flush that batch before they are handled. Queue
 * tasks share the monitor manager through m_managerMutex, and shutdown drains the queues before it
 * closes the session.
 */
#include "DMRMultiMonitor/agent/AppDelegate.h"

#include "DMRMultiMonitor/agent/AppPositionLauncher.h"
#include "DMRMultiMonitor/agent/AppPositionStore.h"

#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/MonitorIdFilter.h"
#include "DMRMultiMonitor/agent/MonitorStatusReporter.h"
#include "DMRMultiMonitor/agent/ScreenSplitController.h"
#include "DMRMultiMonitor/agent/ScreenSplitLog.h"
#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"
#include "DMRMultiMonitor/agent/SystemLog.h"
#include "DMRMultiMonitor/agent/VcpCommandHandlers.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/core/Paths.h"
#include "platform/notify/DelayedCall.h"
#include "platform/windows/WindowServices.h"
#include "platform/workspace/Workspace.h"
#include "shared/LogTracer.h"

#include <QCoreApplication>

#include <utility>

namespace {

AppDelegate* g_sharedInstance = nullptr;

// Applications never offered for application positions.
const char* const kExcludedIdentifiers[] = {"com.apple.launchpad.launcher", "kr.ravelwork.Tilewright",
                                            "com.QVTR.-.Twinhelm"};

}  // namespace

const char* const AppDelegate::kBundleIdentifier = "DMRMultiMonitor";

// A null center falls back to the process-wide default one. The terminator starts out as a plain
// quit of the Qt application. The display id is read from m_arguments, so the class has to declare
// m_arguments ahead of m_iMonitorID, whatever order this list shows.
AppDelegate::AppDelegate(const QStringList& arguments, std::shared_ptr<dmr::DistributedNotificationCenter> center,
                         QObject* parent)
    : QObject(parent)
    , m_center(center ? std::move(center) : dmr::DistributedNotificationCenter::defaultCenter())
    , m_terminator([] { QCoreApplication::quit(); })
    , m_pCmdArguments(arguments)
    , m_arguments(arguments)
    , m_iMonitorID(m_arguments.displayId())
{
    g_sharedInstance = this;
}

AppDelegate::~AppDelegate()
{
    // Queue tasks and the observers capture this, so the queues are drained and the observers
    // removed while the members still exist. The call does nothing if the application has already
    // gone through termination.
    applicationWillTerminate();
    uninstallNotificationHandler();
    // A later instance may have registered itself since, and its pointer must survive the
    // destruction of this one.
    if (g_sharedInstance == this)
        g_sharedInstance = nullptr;
}

AppDelegate* AppDelegate::sharedInstance()
{
    return g_sharedInstance;
}

// Hands out a shared copy, so a caller can go on using the manager after the lock is released. The
// result is null until initMonitorControlMgr has published one, and stays null in a probe run.
std::shared_ptr<MonitorControlManager> AppDelegate::monitorControlManager() const
{
    std::lock_guard<std::mutex> lock(m_managerMutex);
    return m_pMonitorControlMgr;
}

MonitorStatusReporter AppDelegate::reporter() const
{
    // Both getters take m_managerMutex, which is not recursive: calling this with that mutex held
    // would deadlock. The reporter is built anew for each reply, so it reflects the session as it
    // stands at that moment.
    return MonitorStatusReporter(monitorControlManager(), isDDCCIInitialized(), m_iIsGsyncMonitor, m_iMonitorID);
}

bool AppDelegate::isDDCCIInitialized() const
{
    std::lock_guard<std::mutex> lock(m_managerMutex);
    return m_bIsDDCCIInitialized;
}

void AppDelegate::applicationDidFinishLaunching()
{
    LogTracer::tracerNotificationWithPriority(2, QStringLiteral("AppDelegate"), QStringLiteral("App did launch"), 10,
                                              159, __func__, __FILE__);
    SystemLog::write("DMR_LOG_>");
    for (const QString& argument : std::as_const(m_pCmdArguments))
        SystemLog::write("DMR_LOG_> %s", qPrintable(argument));

    m_cAppPosDisplayID = m_arguments.appPosDisplayId();
    m_IsDmrAppLaunch = m_arguments.isDmrAppLaunch();
    // A probe run reports the permission and ends. It returns before any queue or handler exists,
    // which is why the shutdown code tests each queue for null.
    if (m_arguments.isProbe()) {
        verifyAcessbility();
        return;
    }
    m_iIsGsyncMonitor = m_arguments.gsyncClass();
    m_layoutContext.initializing = true;

    // Without permission the agent ends here, before it subscribes to anything, so it takes no
    // commands that it could not carry out.
    if (!checkTrust()) {
        SystemLog::write("Accessibility not granted: the agent of display %u ends", m_iMonitorID);
        terminate();
        return;
    }

    // These queues and m_handlers must exist before the subscription below, because the
    // notification methods use them without a null check.
    mApplicationPresetQueue = std::make_unique<dmr::SerialQueue>();
    mQueueMonitorData = std::make_unique<dmr::SerialQueue>();
    m_backgroundQueue = std::make_unique<dmr::SerialQueue>();
    // The handlers get a function rather than the manager itself, since no manager exists yet: it
    // is published later from the SDK queue, and each call of the function picks up the current
    // one.
    m_handlers = std::make_unique<VcpCommandHandlers>(m_iMonitorID, m_iIsGsyncMonitor,
                                                      [this] { return monitorControlManager(); });
    installNotificationHandler();
    // The settings path and the current display id have to be set before updateAppPosData, which
    // reads the stored list from that path and compares the application-position display with the
    // current one.
    m_cObjDismora_Plist_Path = QString::fromStdString(dmr::Paths::agentSettingsFile());
    m_cCurrentDisplayID = m_iMonitorID;
    updateAppPosData();

    m_sdkQueue = std::make_unique<dmr::SerialQueue>();
    const std::uint32_t displayId = m_iMonitorID;
    // Opening the session runs on its own queue, so launching goes on meanwhile. Requests that
    // need the finished session wait for this queue in postOnceStarted.
    m_sdkQueue->add([this, displayId] { initMonitorControlMgr(displayId); });

    // Comes last because it can go straight on to startScreenSplit, which needs the settings path,
    // the display id and the position list set above.
    updateInstalledApplications();
}

bool AppDelegate::checkTrust() const
{
    // Asked up to three times, as a user may grant it while being asked. A
    // session that offers window control to nobody passes: the agent then
    // controls its monitor and leaves the windows alone.
    using Control = dmr::Workspace::WindowControl;
    const dmr::Workspace& workspace = dmr::Workspace::instance();
    // The second request is made only if the first was not granted, while the one below is always
    // made and alone decides. Denied, granted, granted passes after three requests; granted,
    // granted passes after two.
    if (workspace.windowControl(true) != Control::Granted)
        workspace.windowControl(true);
    return dmr::Workspace::passesStartGate(workspace.windowControl(true));
}

void AppDelegate::verifyAcessbility()
{
    sendMessageDMRNotaddedInAcessibility(checkTrust());
    terminate();
}

// The reply carries the probe display id, not that of a real monitor, and the answer as the text
// "1" or "0". Outside a probe run nothing is posted.
void AppDelegate::sendMessageDMRNotaddedInAcessibility(bool trusted)
{
    if (!m_arguments.isProbe())
        return;
    post("DMRAccessibilityPermissionStatus",
         {{QStringLiteral("MonitorID"), static_cast<int>(LaunchArguments::kProbeDisplayId)},
          {QStringLiteral("Value"), trusted ? QStringLiteral("1") : QStringLiteral("0")}});
}

// Subscribes a method that runs at once on delivery. Notifications that arrive after termination
// has begun are dropped.
void AppDelegate::observe(const char* name, void (AppDelegate::*handler)(const QVariantMap&))
{
    m_center->observe(QLatin1String(name), this,
                      [this, handler](const QString&, const QString&, const QVariantMap& userInfo) {
                          if (m_terminating)
                              return;
                          // Writes that came earlier are carried out first, so a reader sees their
                          // effect: an updateMonitorControlCmd followed by GetMonitorOpcodeValue
                          // is written before the value is read, although the write was only
                          // queued.
                          runPendingWrites();
                          (this->*handler)(userInfo);
                      });
}

// Subscribes a control write that is held back instead of run on delivery. The received name is
// kept with it, because runPendingWrites chooses the method by that name.
void AppDelegate::observeWrite(const char* name)
{
    m_center->observe(QLatin1String(name), this,
                      [this](const QString& received, const QString&, const QVariantMap& userInfo) {
                          if (!m_terminating)
                              queueWrite(received, userInfo);
                      });
}

void AppDelegate::queueWrite(const QString& name, const QVariantMap& userInfo)
{
    // Filtered before it is stored, so that a write meant for another display cannot replace a
    // pending one of this display.
    if (!MonitorIdFilter::intOrAll(userInfo, m_iMonitorID))
        return;
    // The run is queued behind the notifications delivered so far: those
    // that write the same control replace this one before it runs.
    if (m_pendingWrites.add(name, userInfo))
        QMetaObject::invokeMethod(this, [this] { runPendingWrites(); }, Qt::QueuedConnection);
}

// Reached from the queued call of queueWrite and from each directly observed notification,
// whichever comes first.
void AppDelegate::runPendingWrites()
{
    for (const PendingWrites::Write& write : m_pendingWrites.take()) {
        // Tested before each write, so that the rest of the batch is dropped once termination has
        // begun.
        if (m_terminating)
            return;
        // The last branch takes any name not matched before it. A further name registered through
        // observeWrite needs its own branch here, or it would be handled as
        // CmdUpdateMonitorGameSettingCLI.
        if (write.name == QLatin1String("updateMonitorControlCmd"))
            onUpdateMonitorControlCmd(write.userInfo);
        else if (write.name == QLatin1String("CmdUpdateMonitorGameSetting"))
            OnCmdUpdateMonitorGameSetting(write.userInfo);
        else
            OnCmdUpdateMonitorGameSettingCLI(write.userInfo);
    }
}

// Names registered with observeWrite are the ones that may be batched; all others flush the batch.
// Two names lead to ScreenSplitModeReceiver, which tells its cases apart by the content of the
// message and not by the name.
void AppDelegate::installNotificationHandler()
{
    observe("screenSettingsForCLI", &AppDelegate::onRetrieveScreenSettingsForCLI);
    observeWrite("updateMonitorControlCmd");
    observe("GetMonitorOpcodeValue", &AppDelegate::onCommandGetOpcodeValue);
    observe("quitDMRMonitorManager", &AppDelegate::onQuitDMRMonitorManager);
    observe("GetMonitorStatusCmd", &AppDelegate::onGetMonitorStatus);
    observe("CmdGetGameSettings", &AppDelegate::OnCmdGetGameSettings);
    observeWrite("CmdUpdateMonitorGameSetting");
    observeWrite("CmdUpdateMonitorGameSettingCLI");
    observe("CommandGetScrenSplitModeOfMonitor", &AppDelegate::OnCommandGetCurrentScrenSplitMode);
    observe("ISDMRSupportrd", &AppDelegate::OnCommandIsDMRSupported);
    observe("CmdApplicationPresetPictureMode", &AppDelegate::OnCmdApplicationPreset);
    observe("IsAutoPivotSupported", &AppDelegate::OnCommandGetCurrentAutoPivotMode);
    observe("applyScreenSplitMode", &AppDelegate::ScreenSplitModeReceiver);
    observe("ApplicationPosition", &AppDelegate::applyApplicationPosition);
    observe("NotifyToUpdateAppPosData", &AppDelegate::updateAppPosMonitor);
    observe("LayoutInit", &AppDelegate::layoutInitilization);
    observe("MonitorChangeNotification", &AppDelegate::ScreenSplitModeReceiver);
}

void AppDelegate::uninstallNotificationHandler()
{
    m_center->removeObservers(this);
}

// Runs on m_sdkQueue. The manager is first stored as the starting one, so that shutdown can cancel
// it, and becomes the current one when the attempt is over, even if it failed;
// m_bIsDDCCIInitialized tells the two outcomes apart.
void AppDelegate::initMonitorControlMgr(std::uint32_t displayId)
{
    auto manager = std::make_shared<MonitorControlManager>();
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        m_startingManager = manager;
    }
    // Covers a shutdown that began before the manager was stored above. Shutdown sets the flag
    // first and then looks for a starting manager, so either it finds this one or the flag is seen
    // here.
    if (m_terminating)
        manager->cancelStartup();
    // Called without the lock, so that reporters and shutdown can take it while the start-up is
    // still running.
    const bool started = manager->initializeMonitorControlManager(displayId);
    {
        // The manager and its flag change under one lock, and the starting manager is cleared with
        // them, so shutdown no longer tries to cancel a start-up that has ended.
        std::lock_guard<std::mutex> lock(m_managerMutex);
        m_pMonitorControlMgr = manager;
        m_startingManager.reset();
        m_bIsDDCCIInitialized = started;
    }
    if (started)
        SystemLog::write("DDCCI - DDCCi init Success = %d", static_cast<int>(displayId));
    else
        SystemLog::write("DDCCI - DDCCi init Failed = %d", static_cast<int>(displayId));
    // Posted after a failure too, so listeners also learn of a monitor that did not start.
    processMonitorStatusRequest({{QStringLiteral("MonitorID"), QString::number(displayId)}});
}

// The start-up status reply, posted although nobody asked for it.
void AppDelegate::processMonitorStatusRequest(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::present(userInfo, m_iMonitorID) || !mQueueMonitorData)
        return;
    mQueueMonitorData->add([this] {
        post("GetMonitorStatusResponseCLI", reporter().startupStatus());
    });
}

void AppDelegate::updateInstalledApplications()
{
    m_cObjAppsListPtr.clear();
    queryDidFinishGathering();
}

void AppDelegate::queryDidFinishGathering()
{
    for (const dmr::InstalledApplication& app : dmr::Workspace::instance().installedApplications()) {
        const QString identifier = QString::fromStdString(app.bundleIdentifier);
        const QString name = QString::fromStdString(app.displayName);
        // An application needs both an identifier and a name to be offered, and the agent itself
        // is left out along with the fixed exclusions.
        bool excluded = identifier.isEmpty() || name.isEmpty() || identifier == QLatin1String(kBundleIdentifier);
        for (const char* other : kExcludedIdentifiers)
            excluded = excluded || identifier == QLatin1String(other);
        if (!excluded)
            m_cObjAppsListPtr.append(
                QVariantMap{{QStringLiteral("DisplayName"), name}, {QStringLiteral("BundleIdentifier"), identifier}});
    }
    // An empty result is taken as not ready yet: the gathering is repeated after a delay, and the
    // layout engine does not start until at least one application is found.
    if (m_cObjAppsListPtr.isEmpty()) {
        dmr::DelayedCall::after(kInstalledApplicationsRetryMs, this, [this] {
            if (!m_terminating)
                updateInstalledApplications();
        });
        return;
    }
    SystemLog::write("Installed applications gathered: %lld", static_cast<long long>(m_cObjAppsListPtr.size()));
    startScreenSplit();
}

void AppDelegate::startScreenSplit()
{
    // The engine is created once. A controller whose start failed is kept too, so a later call
    // returns here as well.
    if (m_screenSplit)
        return;
    dmr::WindowServices& windows = dmr::WindowServices::instance();
    // Without window control no controller is created. Layout requests are then merely remembered
    // in m_pendingScreenSplitMode, and no layout is announced.
    if (!windows.available()) {
        SystemLog::write("Window layouts are off: other applications' windows cannot be moved in this session");
        return;
    }
    dmr::AlignmentManager::setLogSink([](const std::string& line) { ScreenSplitLogDebug("%s", line.c_str()); });
    const bool appPositions = canAppPosExecute();
    SystemLog::write("DDCCI app posotion bool is %d", appPositions ? 1 : 0);
    if (appPositions) {
        AppPositionLauncher launcher(dmr::Workspace::instance(), windows,
                                     QString::fromStdString(dmr::Paths::appSettingsFile()));
        m_launchedAppPositions =
            launcher.LaunchAppPosApplications(m_pAppPositionIDList, m_cObjAppsListPtr, m_IsDmrAppLaunch);
    }
    // Fills the context before the controller is created, as the controller is handed its address.
    // Later changes to the list go through the same object.
    updateLayoutAppPositions();
    m_screenSplit = std::make_unique<ScreenSplitController>(
        m_cCurrentDisplayID, m_cObjDismora_Plist_Path, QString::fromStdString(dmr::Paths::agentUserDefaultsFile()),
        windows, &m_layoutContext);
    if (!m_screenSplit->start()) {
        SystemLog::write("No layout runs: display %u has no screen of the maker", m_cCurrentDisplayID);
        return;
    }
    // A display without a stored layout starts, and is stored, as "off".
    ScreenSplitModeStore modes(m_cObjDismora_Plist_Path);
    // The default is stored before a pending layout is applied, so that it cannot overwrite a
    // choice made while the engine was starting.
    if (!modes.savedMode(m_cCurrentDisplayID))
        modes.saveMode(m_cCurrentDisplayID, QStringLiteral("off"));
    // A layout chosen while the engine was not yet running takes over now.
    if (const std::optional<QString> pending = std::exchange(m_pendingScreenSplitMode, std::nullopt))
        applyScreenSplitMode(*pending);
    announceLayoutInForce();
}

// An empty list passes. Otherwise there must be exactly one entry per region of the stored layout,
// with "off" assumed when none is stored: three entries pass with a layout of three regions and
// fail with one of two.
bool AppDelegate::canAppPosExecute() const
{
    if (m_pAppPositionIDList.isEmpty())
        return true;
    const std::optional<QString> mode = ScreenSplitModeStore(m_cObjDismora_Plist_Path).savedMode(m_cCurrentDisplayID);
    return m_pAppPositionIDList.size() == dmr::LayoutModes::regionCount(mode.value_or(QStringLiteral("off")).toStdString());
}

// Handles four cases by MonitorID and Value; a message that fits none is ignored. A direct choice
// for this display is applied without an announcement, while a layout for all displays and a
// monitor change are followed by one.
void AppDelegate::ScreenSplitModeReceiver(const QVariantMap& userInfo)
{
    const QString monitor = userInfo.value(QStringLiteral("MonitorID")).toString();
    const QString value = userInfo.value(QStringLiteral("Value")).toString();
    const bool own = MonitorIdFilter::text(userInfo, m_iMonitorID);
    const QString all = QStringLiteral("ApplyAllMonitor");
    auto stored = [this] { return ScreenSplitModeStore(m_cObjDismora_Plist_Path).savedMode(m_iMonitorID); };
    // This display is asked to share its layout. It posts its stored mode addressed to
    // "ApplyAllMonitor", and an agent that receives that message takes the next branch and applies
    // the mode.
    if (own && value == all) {
        post("applyScreenSplitMode",
             QVariantMap{{QStringLiteral("MonitorID"), all}, {QStringLiteral("Value"), stored().value_or(QString())}});
    } else if (monitor == all) {
        applyScreenSplitMode(value);
        announceLayoutInForce();
    } else if (own && value == QLatin1String("MonitorChangeNotification")) {
        // A display that has gone has no identity to find its stored layout
        // by: the layout in force stays rather than falling back to "off".
        if (const std::optional<QString> mode = stored())
            applyScreenSplitMode(*mode);
        announceLayoutInForce();
    } else if (own) {
        applyScreenSplitMode(value);
    }
}

// Until the controller exists, just the latest request is kept: of two early choices the second
// wins, and startScreenSplit applies it once the engine runs.
void AppDelegate::applyScreenSplitMode(const QString& mode)
{
    if (!m_screenSplit) {
        m_pendingScreenSplitMode = mode;
        return;
    }
    // A mode is a layout identifier; anything else is refused here rather
    // than stored or used to look up ratios, and the layout in force stays.
    if (!m_screenSplit->applyScreenSplitMode(mode))
        SystemLog::write("Screen split mode %s not applied", qPrintable(mode));
}

void AppDelegate::announceLayoutInForce()
{
    // The application shows what the agent runs, never a text it refused.
    if (m_screenSplit && m_screenSplit->running())
        updateScreenSplitView(m_screenSplit->mode());
}

// Replaces the list of this display in memory, in the settings and in the layout context. A
// message without Value clears the list and saves no text, which is distinct from a Value that is
// present but empty.
void AppDelegate::applyApplicationPosition(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::text(userInfo, m_iMonitorID))
        return;
    m_pAppPositionIDList.clear();
    std::optional<QString> text;
    if (userInfo.contains(QStringLiteral("Value"))) {
        text = userInfo.value(QStringLiteral("Value")).toString();
        // The split entries serve the layout, while the text is saved as it was received.
        m_pAppPositionIDList = AppPositionStore::split(*text);
    }
    // The positions are those of the display the command addresses, this
    // agent's own: kept under the application-position display, a command
    // about this display would replace what another agent stored for that
    // one, and a command handled late would wipe what the user assigned since.
    AppPositionStore(m_cObjDismora_Plist_Path).save(m_iMonitorID, text);
    updateLayoutAppPositions();
}

// Has to be called after each change of m_pAppPositionIDList or m_cAppPosDisplayID, since the
// context holds its own copy of what follows from them.
void AppDelegate::updateLayoutAppPositions()
{
    // The engine places each window of a listed application into its region
    // from the list in force now, not the one the agent started with.
    m_layoutContext.appPositionDisplay = m_cAppPosDisplayID == m_cCurrentDisplayID;
    m_layoutContext.appPositionIds.clear();
    for (const QString& id : std::as_const(m_pAppPositionIDList))
        m_layoutContext.appPositionIds.push_back(id.toStdString());
}

void AppDelegate::layoutInitilization(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::text(userInfo, m_iMonitorID))
        return;
    // Set before the controller is called, so that it finds the flag raised when it sets up the
    // layout again.
    m_layoutContext.initializing = true;
    if (m_screenSplit)
        m_screenSplit->initScreenSplitModeAndShowOverlayWindow();
}

// No display filter here: MonitorID names the display that now holds the application positions,
// and agents of other displays need to know it too. Text that is not a number, or a missing entry,
// gives 0.
void AppDelegate::updateAppPosMonitor(const QVariantMap& userInfo)
{
    m_cAppPosDisplayID = userInfo.value(QStringLiteral("MonitorID")).toString().toUInt();
    updateAppPosData();
}

// Reads the list stored for the application-position display, which may not be the display of this
// agent. If nothing is stored, the list in memory becomes empty.
void AppDelegate::updateAppPosData()
{
    const std::optional<QString> text = AppPositionStore(m_cObjDismora_Plist_Path).read(m_cAppPosDisplayID);
    m_pAppPositionIDList = text ? AppPositionStore::split(*text) : QStringList();
    updateLayoutAppPositions();
    applicationPositionSender(m_pAppPositionIDList);
}

void AppDelegate::applicationPositionSender(const QStringList& entries)
{
    // Only the agent whose display holds the positions sends them, so the other agents, which read
    // the same list, do not repeat it.
    if (entries.isEmpty() || m_cAppPosDisplayID != m_cCurrentDisplayID)
        return;
    post("applicationPositionSender", QVariantMap{{QStringLiteral("MonitorID"), QString::number(m_cAppPosDisplayID)},
                                                  {QStringLiteral("Value"), entries.join(AppPositionStore::kSeparator)}});
}

void AppDelegate::updateScreenSplitView(const QString& mode)
{
    post("UpdateScreenSplitView", QVariantMap{{QStringLiteral("MonitorID"), QString::number(m_cCurrentDisplayID)},
                                              {QStringLiteral("Value"), mode}});
}

// A failed post is logged and not retried, and callers are not told.
void AppDelegate::post(const char* name, const QVariantMap& userInfo)
{
    if (!m_center->post(QLatin1String(name), QString(), userInfo))
        SystemLog::write("%s could not be posted", name);
}

// Only asks for the end. With the default terminator the cleanup is left to
// applicationWillTerminate, and m_terminating is not yet set when this returns.
void AppDelegate::terminate()
{
    m_terminator();
}

void AppDelegate::applicationWillTerminate()
{
    // The exchange lets one call through, so the destructor can call this again without harm. From
    // here on the observers drop what they receive.
    if (m_terminating.exchange(true))
        return;
    {
        // The lock is released before the wait below. A start-up that is ending needs the same
        // mutex to publish its manager, so holding it while waiting would deadlock.
        std::lock_guard<std::mutex> lock(m_managerMutex);
        if (m_startingManager)
            m_startingManager->cancelStartup();
    }
    // The start-up first: it queues the start-up status reply when it ends.
    for (dmr::SerialQueue* queue :
         {m_sdkQueue.get(), mApplicationPresetQueue.get(), mQueueMonitorData.get(), m_backgroundQueue.get()}) {
        if (queue) {
            // Cancelling first leaves less to wait for; the wait then makes sure that no task
            // still uses this object.
            queue->cancelAll();
            queue->waitUntilAllOperationsAreFinished();
        }
    }
    // Closed after the queues are idle, so that no queued task still works with the session.
    if (const std::shared_ptr<MonitorControlManager> manager = monitorControlManager())
        manager->uninitializeDDCCI();
}

// Waits without cancelling anything, so pending replies still go out. The SDK queue comes first
// because its start-up task adds a status reply to mQueueMonitorData as it ends.
void AppDelegate::waitForBackgroundWork()
{
    for (dmr::SerialQueue* queue :
         {m_sdkQueue.get(), mQueueMonitorData.get(), m_backgroundQueue.get(), mApplicationPresetQueue.get()}) {
        if (queue)
            queue->waitUntilAllOperationsAreFinished();
    }
}

void AppDelegate::onRetrieveScreenSettingsForCLI(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_iMonitorID))
        return;
    // Unlike postOnceStarted this does not wait for the session: a request during start-up is
    // answered with the state known at that moment.
    mQueueMonitorData->add([this] {
        post("GetMonitorStatusResponseCLI", reporter().commandLineStatus());
    });
}

// Called from runPendingWrites, after queueWrite has checked the display. The handler decides
// whether there is a reply, and without one nothing is posted.
void AppDelegate::onUpdateMonitorControlCmd(const QVariantMap& userInfo)
{
    if (const std::optional<QVariantMap> reply = m_handlers->updateMonitorControl(userInfo))
        post("updateMonitorControlResponse", *reply);
}

void AppDelegate::onCommandGetOpcodeValue(const QVariantMap& userInfo)
{
    if (const std::optional<QVariantMap> reply = m_handlers->getOpcodeValue(userInfo))
        post("GetMonitorOpcodeValueResponse", *reply);
}

// Takes no account of MonitorID, so each agent that receives the notification quits. The layout
// engine is stopped before the end is requested.
void AppDelegate::onQuitDMRMonitorManager(const QVariantMap&)
{
    SystemLog::write("onQuitDMRMonitorManager:");
    if (m_screenSplit)
        m_screenSplit->stop();
    terminate();
}

// Ends the agent the same way as a quit notification, with the reason logged first.
void AppDelegate::ownerGone(const char* how)
{
    SystemLog::write("the agent of display %u quits: %s", m_iMonitorID, how);
    onQuitDMRMonitorManager({});
}

void AppDelegate::onGetMonitorStatus(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::present(userInfo, m_iMonitorID))
        return;
    postOnceStarted("GetMonitorStatusResponse", &MonitorStatusReporter::monitorStatus);
}

// The build method is chosen by the caller and runs on m_backgroundQueue, so the wait for the
// session does not hold up the delivery of notifications. It must not be moved to m_sdkQueue,
// where the task would wait for itself.
void AppDelegate::postOnceStarted(const char* name, QVariantMap (MonitorStatusReporter::*build)())
{
    m_backgroundQueue->add([this, name, build] {
        // A request that arrives while the SDK session still starts (a slow
        // or loaded machine) is answered from the started session: answered
        // at once it would tell the application that the monitor failed
        // DDC/CI, and the monitor would stay "not supported".
        if (m_sdkQueue)
            m_sdkQueue->waitUntilAllOperationsAreFinished();
        // Shared with OnCommandGetCurrentAutoPivotMode, so that the two do not query at the same
        // time. The reporter is created after the wait, which lets it see the started session.
        std::lock_guard<std::recursive_mutex> lock(m_delegateLock);
        MonitorStatusReporter status = reporter();
        post(name, (status.*build)());
    });
}

void AppDelegate::OnCmdGetGameSettings(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::present(userInfo, m_iMonitorID))
        return;
    // Answered at once from the current state, without waiting for a session that is still
    // starting.
    post("ResponseGetGameSettings", reporter().gameSettings());
}

void AppDelegate::OnCmdUpdateMonitorGameSetting(const QVariantMap& userInfo)
{
    if (const std::optional<QVariantMap> reply = m_handlers->updateGameSetting(userInfo))
        post("ResponseUpdateMonitorGameSetting", *reply);
}

void AppDelegate::OnCmdUpdateMonitorGameSettingCLI(const QVariantMap& userInfo)
{
    if (const std::optional<QVariantMap> reply = m_handlers->updateGameSettingForCommandLine(userInfo))
        post("ResponseUpdateMonitorGameSettingCLI", *reply);
}

void AppDelegate::OnCommandGetCurrentScrenSplitMode(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::text(userInfo, m_iMonitorID))
        return;
    // Reports the stored layout, which need not be the one that is running. If none is stored, the
    // handler gets an empty text.
    const std::optional<QString> mode = ScreenSplitModeStore(m_cObjDismora_Plist_Path).savedMode(m_cCurrentDisplayID);
    if (const std::optional<QVariantMap> reply = m_handlers->screenSplitMode(userInfo, mode.value_or(QString())))
        post("SendScreenSplitModeOfMonitor", *reply);
}

void AppDelegate::OnCommandIsDMRSupported(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::present(userInfo, m_iMonitorID))
        return;
    postOnceStarted("ResponseIsDMRSupported", &MonitorStatusReporter::supportStatus);
}

void AppDelegate::OnCmdApplicationPreset(const QVariantMap& userInfo)
{
    // Presets still waiting are cancelled before the new one is added, so quick switches between
    // applications do not build up a backlog of outdated picture modes.
    mApplicationPresetQueue->cancelAll();
    mApplicationPresetQueue->add([this, userInfo] { m_handlers->applyPresetPictureMode(userInfo); });
}

void AppDelegate::OnCommandGetCurrentAutoPivotMode(const QVariantMap& userInfo)
{
    // Waits while a status reply is being built on the background queue, which holds the same
    // lock.
    std::lock_guard<std::recursive_mutex> lock(m_delegateLock);
    if (const std::optional<QVariantMap> reply = m_handlers->autoPivotMode(userInfo))
        post("autoPivotMonitorResponse", *reply);
}
