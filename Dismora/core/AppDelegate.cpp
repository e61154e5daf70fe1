/*
 * Runs the application from launch to quit: it passes the permission gate, starts a probe agent,
 * and on the probe's answer builds the monitor list, launches an agent per listed monitor and
 * fills the menu and main window. Agent replies then come in as notifications and are passed by
 * display ID to the monitor records, the main window and the command-line bridge. A display change
 * tells the agents to quit and runs the same initialisation again. The monitor list and the
 * current display ID are the shared state, replaced on the main thread. On Apple silicon the slow
 * work runs on a serial queue and hands its results back through onMain, so the order of those
 * hand-overs matters.
 */
#include "Dismora/core/AppDelegate.h"

#include "Dismora/core/AgentLauncher.h"
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/core/EDID.h"
#include "Dismora/core/GSyncMapping.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/ModelIdReader.h"
#include "Dismora/core/MonitorClassifier.h"
#include "Dismora/core/PictureModeParser.h"
#include "Dismora/core/StatusIntake.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/DismoraPopup.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "platform/core/Paths.h"
#include "platform/display/DisplayServices.h"
#include "platform/hotplug/UsbMonitor.h"
#include "platform/notify/DelayedCall.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/SerialQueue.h"
#include "platform/workspace/Workspace.h"
#include "shared/LogTracer.h"
#include "shared/PlistFile.h"
#include "shared/RavelAddition.h"
#include "util/Clock.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <thread>

Q_LOGGING_CATEGORY(lcApp, "dismora.app")

namespace {

// Set once the permission gate has been passed and cleared by the destructor of the same object.
// sharedInstance therefore returns null during the first part of launch and after destruction.
AppDelegate* g_shared = nullptr;

// Kept as an int because the MonitorID of a probe answer is read with toInt before the two are
// compared.
constexpr int kProbeDisplay = static_cast<int>(AgentLauncher::kProbeDisplay);
constexpr int kSupportQuestionDelayMs = 1000;
constexpr int kWindowRaiseMs = 2000;
constexpr int kReconfigurationWaitMs = 2000;
constexpr int kQuitWaitMs = 2000;
constexpr int kScreenPollMs = 1000;
// The poll sleeps before it looks, so it takes between 1 and 11 seconds (11 tries of 1000 ms).
// With the 5000 ms start delay, the 2000 ms quit wait and the 4000 ms DSC wait, a
// re-initialisation on the queue can sleep for up to 22 seconds before it builds the list.
constexpr int kScreenPollTries = 11;
constexpr int kDscWaitMs = 4000;
constexpr int kSecondRoadReinitDelayMs = 5000;

// The main window's child windows on screen: the windows whose parent it is.
int visibleChildWindows(const QWidget* main)
{
    // Looks at direct children only. The isWindow test leaves out ordinary controls and the grey
    // overlay, so the count stands for open popups and dialogs.
    int n = 0;
    for (const QObject* child : main->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && w->isWindow() && w->isVisible())
            ++n;
    }
    return n;
}

QString displayText(std::uint32_t id)
{
    return QString::asprintf("%d", static_cast<int>(id));
}

std::shared_ptr<dmr::DistributedNotificationCenter> center()
{
    return dmr::DistributedNotificationCenter::defaultCenter();
}

DMRMainWindowController& mainWindow()
{
    return DMRMainWindowController::sharedDMRMainWindowController();
}

}  // namespace

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // Environment fields left unset get the real implementation here. The display service has to
    // be settled first, because the identity reader created further down is given a reference to
    // it.
    m_displays = m_env.displays ? m_env.displays : &dmr::DisplayServices::instance();
    if (!m_env.accessibilityTrusted)
        m_env.accessibilityTrusted = [] {
            // The argument true asks with the prompt, while gateRefusal passes false to look at
            // the state without asking again.
            return dmr::Workspace::passesStartGate(dmr::Workspace::instance().windowControl(true));
        };
    if (!m_env.applicationInstalled) {
        // The whole display name is compared, ignoring case: "tilewright" matches "Tilewright",
        // but "Tilewright 2" does not.
        m_env.applicationInstalled = [](const QString& name) {
            for (const dmr::InstalledApplication& app : dmr::Workspace::instance().installedApplications()) {
                if (QString::fromStdString(app.displayName).compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        };
    }
    if (!m_env.usbMonitor)
        m_env.usbMonitor = &dmr::UsbMonitor::create;
    m_identity = std::make_unique<RavelAddition>(&EDID::parsedDictionaryForEDID, *m_displays);
    m_agents = new AgentLauncher(m_env.agentProgram.isEmpty() ? AgentLauncher::defaultProgram() : m_env.agentProgram,
                                 this);
    m_cliBridge = new CommandLineBridge(this);
    // A lost agent is logged and not restarted on the spot. The next run of launchMonitorProcess
    // starts agents for the listed monitors again.
    connect(m_agents, &AgentLauncher::agentDied, this, [](std::uint32_t display, int exitCode) {
        qCWarning(lcApp) << "the agent of display" << display << "is gone (exit code" << exitCode
                         << "); the monitor stays silent until the next initialisation";
    });
}

// The sources of events are stopped first, then the queue is emptied and destroyed, because its
// tasks capture this object and use its members. After applicationWillTerminate the token is 0 and
// m_observing is false, so neither is released a second time.
AppDelegate::~AppDelegate()
{
    if (m_usbMonitor)
        m_usbMonitor->stop();
    if (m_reconfigurationToken)
        m_displays->removeReconfigurationCallback(m_reconfigurationToken);
    if (m_queueAppInit)
        m_queueAppInit->cancelAll();
    m_queueAppInit.reset();
    if (m_observing)
        unInstallNotifications();
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate* AppDelegate::sharedInstance()
{
    return g_shared;
}

bool AppDelegate::isAppleSiliconChip() const
{
    return m_identity->isAppleSiliconChip();
}

// Runs the work at once when the caller is already on this object's thread; otherwise it queues
// the work and returns without waiting. Code on the initialisation queue must not count on the
// effect having happened by the next line, but pieces of work posted one after another do run in
// that order.
void AppDelegate::onMain(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void AppDelegate::postToAgents(const QString& name, const QVariantMap& userInfo)
{
    // A failed post is logged and not repeated, and callers get no sign of it.
    if (!center()->post(name, QString(), userInfo))
        qCWarning(lcApp) << "notification not sent:" << name;
}

// Copies the flag to where command-line clients can see it. It has to be called after each change
// of m_bisAppReinit, or those clients keep the old state.
void AppDelegate::writeReinitTracker()
{
    IPCServerManager::sharedManager().writeAppReInitStateToCLI(m_bisAppReinit);
}

// ---- Launch ----

void AppDelegate::applicationDidFinishLaunching()
{
    writeReinitTracker();
    IPCServerManager::sharedManager().writeClientsCountToCLI(0);
    isAppLaunchStep = true;
    // Created before the probe is launched, because on Apple silicon the probe's answer puts
    // initApplication on this queue.
    m_queueAppInit = std::make_unique<dmr::SerialQueue>();
    m_bIsAppInitInProgress = true;
    LogTracer::tracerNotificationWithPriority(2, QStringLiteral("AppDelegate"), QStringLiteral("App did launch"), 10,
                                              __LINE__, __func__, __FILE__);
    FWHistoryLog::createHistoryFile();
    installFirmwareUserDefaults();
    // The update dialog observes the firmware notifications from now on, and
    // its window follows every update.
    FirmwareUpdateWindow::shared();
    // A refusal returns before the shared instance, the observers, the probe and the display
    // callback are set up, so no agent has been started and the later shutdown has little to undo.
    if (!verifyDMRAcessbility()) {
        qCWarning(lcApp).noquote() << gateRefusal() + QStringLiteral("; Dismora ends");
        terminateApplication();
        return;
    }
    // A server that cannot be created does not stop the launch: the outcome is logged and the
    // application goes on without it.
    if (IPCServerEngine::sharedInstance().createTCPServer())
        qCInfo(lcApp, "Created the IPC TCP Server successfully.");
    else
        qCInfo(lcApp, "Failed to create IPC TCP Server.");
    g_shared = this;
    m_cPreviousDisplayID = 0;
    // A first guess, the system's main display. finishInitApplication keeps it when it is in the
    // monitor list and otherwise moves to the first listed monitor.
    m_cCurrentDisplayID = m_displays->mainDisplay();
    m_bIsFirstFWUpdateCheck = m_bIsFirstTBTFWUpdateCheck = m_bIsFirstServiceWarningCheck = true;
    // Stays true until the first initialisation without mirroring has finished. Until then it is
    // passed to the agents as their first-start argument, lets Tilewright count as incompatible
    // and allows the software update check.
    m_bisFirstTimeInit = true;
    m_bisAppReinit = false;
    m_bFWPopUpAfterSW = m_bFWPopUpAfterTBT = m_bServicePopUpBeforeTBT = false;
    m_bShowFWUpdatePopUp = m_bShowTBTFWUpdatePopUp = m_bShowServiceWarningPopUp = false;
    m_bIsFreeSyncChanged = false;
    blackStabilzerSupport = 0;
    mAutoPivotSupport = 0;
    // Sent before this run starts any agent, so that agents already listening quit. Sent after the
    // probe's launch it could reach the probe too, and the answer that starts the initialisation
    // might never come.
    postToAgents(QStringLiteral("quitDMRMonitorManager"));
    // The observers must be in place before the probe starts. An answer that arrived with nobody
    // listening would be lost, and the initialisation would wait for a display change.
    installNotification();
    launchDummyProcessToCheckAceesbility();
    retrieveAvailablePortsAndRegisterForChangeNotifications();
    // The handler is queued onto this object's thread, so it touches the windows from the right
    // thread, and its two-second sleep does not hold up the display service's own callback.
    m_reconfigurationToken = m_displays->addReconfigurationCallback([this](std::uint32_t id, std::uint32_t flags) {
        QMetaObject::invokeMethod(this, [this, id, flags] { DisplayReconfigurationCallback(id, flags); },
                                  Qt::QueuedConnection);
    });
    // Without a valid token the application keeps running but no longer re-initialises itself when
    // displays come or go.
    if (m_reconfigurationToken <= 0)
        qCWarning(lcApp, " Failed to register display change notification handler");
}

bool AppDelegate::verifyDMRAcessbility()
{
    // Asked twice with the prompt; the third answer decides.
    if (!m_env.accessibilityTrusted())
        m_env.accessibilityTrusted();
    // The last answer counts, so a permission granted while the earlier questions were open is
    // accepted. If the first answer is yes, two calls are made in all; if it is no, three.
    return m_env.accessibilityTrusted();
}

// Builds the reason for the log. A reachable backend that says no is a plain permission refusal;
// an unreachable one gets a text that names the environment setting or missing device behind it.
QString AppDelegate::gateRefusal()
{
    if (dmr::Workspace::instance().windowControl(false) != dmr::Workspace::WindowControl::Unreachable)
        return QStringLiteral("window control (accessibility) not granted");
    // Without a monitor backend nothing could be shown: say which one was
    // chosen and what it lacks, not a permission the user cannot give.
    const QString why = qEnvironmentVariable("DISMORA_BACKEND") == QLatin1String("sim")
                            ? QStringLiteral("DISMORA_BACKEND=sim")
                            : QStringLiteral("this machine has no /dev/i2c-* device with a connected display");
    return QStringLiteral("no virtual world answers (the virtual backend is in use: %1); start one with scripts/run "
                          "or dmr-sim --world FILE, or use DISMORA_BACKEND=linux for real monitors")
        .arg(why);
}

void AppDelegate::terminateApplication()
{
    // Termination can be asked for more than once, for example by the menu and then by a signal.
    // The signal is not emitted again once the flag is set, while the windows are hidden and the
    // exit is posted each time.
    if (!m_terminated)
        emit quitting();
    m_terminated = true;
    if (!QCoreApplication::instance())
        return;
    closeEveryWindow();
    // Qt's own quit asks every window to close and gives up when one refuses
    // (the greyed main window does): the event loop is ended instead, and
    // the agents are told and ended as it ends (applicationWillTerminate).
    QMetaObject::invokeMethod(
        qApp,
        [] {
            // Outside a running event loop there is nothing to end.
            if (QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void AppDelegate::closeEveryWindow()
{
    // These posts come first so that the settings and tutorial dialogs can close in their own way.
    // The loop below then hides whatever is still visible.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"));
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("TUTORIAL_DIALOG_CLOSE_EVENT"));
    // Hidden, not asked to close: a dialog's close action may refuse, or
    // hand over to the next window of its chain.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible())
            window->hide();
    }
}

void AppDelegate::launchDummyProcessToCheckAceesbility()
{
    // The agent's start is not waited for; a probe that cannot start leaves
    // the application waiting for the first display change.
    m_probeAnswerAwaited = m_agents->launchProbe();
}

// Takes the probe's answer and decides how launch goes on: end, wait for the incompatible-software
// popup, or initialise. The observer lets it through only while an answer is awaited.
void AppDelegate::onDMRAccessibilityPermissionStatus(const QVariantMap& userInfo)
{
    const int monitor = userInfo.value(QStringLiteral("MonitorID")).toInt();
    const auto value = static_cast<std::uint16_t>(userInfo.value(QStringLiteral("Value")).toInt());
    // Value 0 from the probe display means the agents lack the permission, and they could not do
    // their work. The flag keeps a repeated refusal from ending the application twice.
    if (monitor == kProbeDisplay && value == 0 && !m_bIsSSInstallPopopDisplayed) {
        m_bIsSSInstallPopopDisplayed = true;
        qCWarning(lcApp) << "the agents have no accessibility permission; Dismora ends";
        terminateApplication();
        return;
    }
    // With the popup open nothing is initialised yet. popupWindowClosedCallback picks up from here
    // once the user closes it.
    if (isNonCompatibleSWInstalled()) {
        IPCServerManager::sharedManager().writeLaunchWithPopupMessageToCLI();
        return;
    }
    IPCServerManager::sharedManager().writeLaunchWithoutPopupMessageToCLI();
    // On Apple silicon the window is shown first, because the list is then built on the queue and
    // takes its time. Otherwise the whole initialisation runs here and blocks the main thread
    // until it is done.
    if (isAppleSiliconChip()) {
        applicationShouldHandleReopen();
        m_queueAppInit->add([this] { initApplication(); });
    } else {
        initApplication();
    }
}

// Returns true when a popup was opened, which tells the caller to hold the initialisation back.
// The check is made once in the life of this object; later calls return false.
bool AppDelegate::isNonCompatibleSWInstalled()
{
    if (m_bISSCreenSplitInstallationPoupClosed || m_objScreenSplitInsatlledopoup)
        return false;
    m_bISSCreenSplitInstallationPoupClosed = true;
    const bool tilewright = m_env.applicationInstalled(QStringLiteral("Tilewright"));
    const bool relaymark = m_env.applicationInstalled(QStringLiteral("Relaymark"));
    // Relaymark counts whenever the check runs, Tilewright only during the first initialisation.
    // With Tilewright alone installed and the first initialisation over, no popup appears.
    if (!((tilewright && m_bisFirstTimeInit) || relaymark))
        return false;
    IPCServerManager::sharedManager().writeLaunchWithPopupMessageToCLI();
    auto* popup = new DismoraPopup(tilewright, relaymark);
    popup->setDelegate([this] { popupWindowClosedCallback(); });
    m_objScreenSplitInsatlledopoup = popup;
    popup->show();
    popup->raise();
    popup->activateWindow();
    return true;
}

// Starts the initialisation that the popup held back. The pointer is cleared first because
// isNonCompatibleSWInstalled uses it to tell whether a popup is open.
void AppDelegate::popupWindowClosedCallback()
{
    m_objScreenSplitInsatlledopoup = nullptr;
    initApplication();
}

void AppDelegate::startSoftwareUpdate()
{
    if (m_bIsSWUpdateVerificationCompleted)
        return;
    // Set before the update starts, so a call made while updateSoftware is still working returns
    // at once and no second check begins.
    m_bIsSWUpdateVerificationCompleted = true;
    updateSoftware();
}

QString AppDelegate::getCurrentLanguage() const
{
    // The list is ordered by preference, so the first entry is the user's first choice. English
    // stands in when the locale gives no language.
    const QStringList languages = QLocale().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("en") : languages.first();
}

void AppDelegate::applicationShouldHandleReopen()
{
    onMain([] {
        QWidget* window = mainWindow().window();
        // A minimised window would stay an icon however high it is raised;
        // asking for it active also has the window manager bring it back.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
        // A grey main window comes back with its popup above it.
        for (auto* backdrop : window->findChildren<SettingUIBackGroundWindows*>(Qt::FindDirectChildrenOnly))
            backdrop->handToTopPopup();
    });
}

void AppDelegate::enableDisableMenuItem(bool enable)
{
    // The menu does not exist until finishInitApplication creates it, so a request made before
    // then is dropped and not remembered. The same holds for hideMenu.
    if (m_statusMenu)
        m_statusMenu->enableDisableMenuItem(enable);
}

void AppDelegate::hideMenu(bool hide)
{
    if (m_statusMenu)
        m_statusMenu->hideMenu(hide);
}

void AppDelegate::enableTopBar(bool enable)
{
    if (NavigationViewController* bar = mainWindow().readNavigationViewController())
        bar->enableButtons(enable);
}

// Called with false when a popup opens and with true when one closes. A firmware operation locks
// or frees the whole menu instead of the usual items. The main window's own control call takes the
// opposite sense: true there means that a popup is open.
void AppDelegate::enableDisbaleUIDuringPopupOpen(bool enable, bool firmwareOperation)
{
    if (m_statusMenu) {
        if (firmwareOperation)
            m_statusMenu->enableDisableAllMenuDuringFWUPdate(enable);
        else
            m_statusMenu->enableDisableMenuItem(enable);
    }
    mainWindow().enableDiableTransparencySlider(enable);
    QWidget* main = mainWindow().window();
    // The closing popup is still visible at this point and counts as one. With popups A and B
    // open, closing B counts 2 and the window stays grey; closing A afterwards counts 1, so the
    // overlay goes and the controls come back.
    if (enable) {
        // The popup that is closing and one more: that one still needs the
        // main window grey. The overlay is no window of its own.
        if (visibleChildWindows(main) > 1)
            return;
        if (m_pSettingUIBackGroundWindows) {
            // Hidden at once but deleted later from the event loop, since this call may come from
            // a popup that is still handling its own close. The cleared pointer makes the next
            // popup create a fresh overlay.
            m_pSettingUIBackGroundWindows->hide();
            m_pSettingUIBackGroundWindows->deleteLater();
            m_pSettingUIBackGroundWindows = nullptr;
        }
        mainWindow().enableDisbaleControlDuringSettingUI(false);
        enableTopBar(true);
        return;
    }
    // An overlay left by an earlier popup is used again, so stacked popups share one. The main
    // window is its parent and owns it.
    if (!m_pSettingUIBackGroundWindows)
        m_pSettingUIBackGroundWindows = new SettingUIBackGroundWindows(main);
    // Over the whole of the main window's content, top bar included; it
    // hands the keyboard to the popup.
    m_pSettingUIBackGroundWindows->cover();
    mainWindow().enableDisbaleControlDuringSettingUI(true);
    // The top bar's buttons must not open another window over a greyed one,
    // from the keyboard either.
    enableTopBar(false);
}

// ---- The monitor list ----

MonitorListBuilder AppDelegate::builder() const
{
    // A new builder is made for each use and given references to the display service and the
    // identity reader, so it must not outlive this object. The two readers capture nothing, which
    // lets the builder run on the initialisation queue.
    MonitorListBuilder b(*m_displays, *m_identity);
    b.setModelIdReader([](int ordinal, std::optional<int> skip) {
        const ModelIdReader::Result r = ModelIdReader::readDisplay(ordinal, skip);
        return MonitorListBuilder::ModelIdReading{r.accepted, r.modelId, r.extendId, r.fwSupported};
    });
    b.setBridgeExtendIdReader([](const QString& firmwareModel) -> std::optional<std::uint32_t> {
        dmr::fw::NXP_Slave_Devices bridge(firmwareModel.toStdString());
        return bridge.readMonitorExtendIdWord();
    });
    return b;
}

bool AppDelegate::updateMonitorList(bool* mirror)
{
    // The current monitor's IDs go in with the request, and the values in the result are written
    // back by applyMonitorList.
    MonitorListBuilder::MonitorIds ids{mainWindow().m_pCurrentMonitorID, mainWindow().m_pCurrentMonitorExtendID};
    const MonitorListBuilder::Result built = builder().build(ids);
    applyMonitorList(built);
    *mirror = built.mirror;
    return !built.list.isEmpty();
}

void AppDelegate::applyMonitorList(const MonitorListBuilder::Result& built)
{
    // The whole list is replaced, so lookups by display ID see the new records from here on. A
    // caller that still holds a shared pointer to an old record keeps it alive, but changes to it
    // no longer reach the list.
    m_cObjMonitorListPtr = built.list;
    mainWindow().m_pCurrentMonitorID = built.ids.monitorId;
    mainWindow().m_pCurrentMonitorExtendID = built.ids.extendId;
    // Mirroring ends the initialisation early, since finishInitApplication launches no agents
    // then. The flag is only ever raised here, so initApplication has to lower it beforehand.
    if (built.mirror) {
        m_bIsMirrorMode = true;
        m_bIsAppInitInProgress = false;
    }
}

// Builds the monitor list on the calling thread and finishes on the main thread. The thread it is
// called from picks the road: on the main thread it has finished when it returns, on the queue the
// last part is merely posted.
void AppDelegate::initApplication()
{
    const bool onQueue = QThread::currentThread() != thread();
    MonitorListBuilder::MonitorIds ids;
    if (!onQueue)
        ids = {mainWindow().m_pCurrentMonitorID, mainWindow().m_pCurrentMonitorExtendID};
    else
        ids = {0, 0};  // the second road reads the current monitor's IDs afresh
    // On the main thread the old list is dropped before the slow build. On the queue it must be
    // left alone, because the main thread may be reading it at that moment; the posted work below
    // replaces it.
    if (!onQueue) {
        m_strFWMonitorModel = QStringLiteral("");
        m_cObjMonitorListPtr = MonitorList();
    }
    // On the second road the list (with its model-ID readings) is built on
    // the initialisation queue; everything else happens on the main thread.
    const MonitorListBuilder::Result built = builder().build(ids);
    // The result is captured by value because on the queue this function may have returned before
    // the work runs.
    onMain([this, built] {
        m_strFWMonitorModel = QStringLiteral("");
        // The path is set on the first run and kept. It must be known before
        // finishInitApplication, since launchMonitorProcess reads the stored application position
        // display from that file.
        if (m_cObjDMR_Plist_Path.isEmpty()) {
            m_cObjDMR_Plist_Path = QString::fromStdString(dmr::Paths::appSettingsFile());
            // The windows store their settings here from now on.
            dmr::Paths::ensureParentDir(m_cObjDMR_Plist_Path.toStdString());
        }
        m_cObjApplicatioNPositionList.clear();
        // Lowered before applyMonitorList, which raises it again if the displays are still
        // mirrored. The other order would wipe out the new state.
        m_bIsMirrorMode = false;
        applyMonitorList(built);
        finishInitApplication(built.mirror);
    });
}

void AppDelegate::finishInitApplication(bool mirror)
{
    // The menu and its connections are made once. Connecting again on each re-initialisation would
    // make a single click act several times.
    if (!m_statusMenu) {
        m_statusMenu = new StatusMenu(this);
        connect(m_statusMenu, &StatusMenu::openRequested, this, [this] {
            applicationShouldHandleReopen();
            sendCommandTocheckIfDMRSupportedMonitorOrNot();
        });
        connect(m_statusMenu, &StatusMenu::monitorSelected, this, [this](std::uint32_t id) {
            // The menu hands over a display ID, but the main window wants a position in the list.
            // An ID that is no longer listed gives -1 and the click is ignored.
            const int index = indexOfDisplay(id);
            if (index >= 0)
                mainWindow().onMonitorChange(static_cast<unsigned>(index));
        });
        connect(m_statusMenu, &StatusMenu::layoutSelected, this, &AppDelegate::changeScreenSpiltModeFromMenu);
        connect(m_statusMenu, &StatusMenu::exitRequested, this, &AppDelegate::requestQuit);
        mainWindow().setStatusMenu(m_statusMenu->menu());
    }
    QList<StatusMenu::Monitor> monitors;
    for (const auto& r : m_cObjMonitorListPtr)
        monitors.append({r->m_cDisplayId, r->m_cObjDisplayNamePtr});
    m_statusMenu->initTrayMenu(monitors, m_cCurrentDisplayID);

    // A mirrored set-up gets its own view and returns before any agent is launched.
    // m_bisFirstTimeInit stays true, so the first run without mirroring still counts as the first.
    if (mirror) {
        mainWindow().updatedViewForNonDMRSupportedMonitor(0);
        mainWindow().setM_DesiredView(7);
        mainWindow().UpdateConnectedMonitorView();
        emit initialisationFinished();
        return;
    }
    launchMonitorProcess();
    if (m_cObjMonitorListPtr.isEmpty()) {
        m_cPreviousDisplayID = m_cCurrentDisplayID;
        m_cCurrentDisplayID = 0;
        mainWindow().setM_DesiredView(0);
    } else if (isMonitorAlive(m_cCurrentDisplayID)) {
        mainWindow().setM_DesiredView(1);
    } else {
        // The current display is not in the list, so the first monitor takes its place. With
        // current display 5 and a list of 7 and 9, the previous ID becomes 5 and the current one
        // 7.
        m_cPreviousDisplayID = m_cCurrentDisplayID;
        m_cCurrentDisplayID = m_cObjMonitorListPtr.first()->m_cDisplayId;
        mainWindow().setM_DesiredView(1);
    }
    m_statusMenu->updateSelectedMonitorTickMarkInTrayMenu(m_cCurrentDisplayID);
    mainWindow().UpdateConnectedMonitorView();
    // The agents were started a moment ago and are not waited for, so a question posted right away
    // could come before they listen.
    dmr::DelayedCall::after(kSupportQuestionDelayMs, this, [this] { sendCommandTocheckIfDMRSupportedMonitorOrNot(); });
    if (m_bisFirstTimeInit)
        startSoftwareUpdate();
    mainWindow().sendCommandToMultiMonitorToGetValueForCurrentView();
    // Cleared only now, after launchMonitorProcess has passed it to the agents and the update
    // check has looked at it.
    m_bisFirstTimeInit = false;
    const int index = indexOfDisplay(m_cCurrentDisplayID);
    if (index >= 0)
        mainWindow().onMonitorChange(static_cast<unsigned>(index));
    emit initialisationFinished();
}

// Goes through a builder and not the list, so it can also be asked about a display that has no
// record. getStorageID relies on that for its fallback.
QString AppDelegate::getMonitorName(std::uint32_t displayId) const
{
    return builder().monitorName(displayId);
}

QString AppDelegate::getMonitorPID(std::uint32_t displayId) const
{
    const auto r = readDisplayInfoByID(displayId);
    return r ? r->m_cObjPidValue : QString();
}

QString AppDelegate::getMonitorSerialNumber(std::uint32_t displayId) const
{
    const auto r = readDisplayInfoByID(displayId);
    return r ? r->m_cObjSerialNumber : QString();
}

QString AppDelegate::getStorageID(std::uint32_t displayId) const
{
    QString id;
    if (const auto r = readDisplayInfoByID(displayId)) {
        id = MonitorListBuilder::storageID(*r);
    } else {
        // Without a record the ID is put together from the display service's own data, with 0 for
        // the model and serial number if the display is gone as well.
        const auto d = m_displays->display(displayId);
        id = MonitorListBuilder::storageID(getMonitorName(displayId), d ? d->modelNumber : 0, d ? d->serialNumber : 0);
    }
    qCDebug(lcApp) << "getStorageID-----" << id;
    return id;
}

QString AppDelegate::getStorageIdWithoutPID(std::uint32_t displayId) const
{
    // Model "M1" and serial "77" give "M1_77", and a display without a record gives "M1_". Both
    // parts are filled in by one arg call, so a percent sign in the model text is not taken for a
    // placeholder.
    const QString id = QStringLiteral("%1_%2").arg(m_strFWMonitorModel, getMonitorSerialNumber(displayId));
    qCInfo(lcApp) << "getStorageIdWithoutPID-----" << id;
    return id;
}

// Searches by the same text that getStorageID produces for a listed monitor. If two records share
// a storage ID the first one wins, and 0 means that none matched.
std::uint32_t AppDelegate::getMonitorIDFromStorageString(const QString& storageId) const
{
    // The identity that stored the choice is the one that finds it again.
    for (const auto& r : m_cObjMonitorListPtr) {
        if (MonitorListBuilder::storageID(*r) == storageId)
            return r->m_cDisplayId;
    }
    return 0;
}

bool AppDelegate::isMonitorAlive(std::uint32_t displayId) const
{
    return indexOfDisplay(displayId) >= 0;
}

int AppDelegate::indexOfDisplay(std::uint32_t displayId) const
{
    for (int i = 0; i < m_cObjMonitorListPtr.size(); ++i) {
        if (m_cObjMonitorListPtr.at(i)->m_cDisplayId == displayId)
            return i;
    }
    return -1;
}

std::shared_ptr<DisplayInfo> AppDelegate::readDisplayInfoByID(std::uint32_t displayId) const
{
    const int i = indexOfDisplay(displayId);
    return i < 0 ? nullptr : m_cObjMonitorListPtr.at(i);
}

QString AppDelegate::readMonitorID()
{
    // The ID is worked out on first use and then kept. updateMonitorID has to be called for it to
    // follow a change of the current display.
    if (m_strMonitorID.isEmpty())
        updateMonitorID();
    return m_strMonitorID;
}

void AppDelegate::updateMonitorID()
{
    m_strMonitorID = getStorageIdWithoutPID(m_cCurrentDisplayID);
}

// Type 0 stands for a monitor without G-Sync, which is why the callers test for a value other than
// 0. The type depends on the display name alone.
int AppDelegate::gsyncType(const DisplayInfo& record) const
{
    return GSyncMapping::typeForName(record.m_cObjDisplayNamePtr);
}

bool AppDelegate::isCurrentGSyncMonitor() const
{
    const auto r = readDisplayInfoByID(m_cCurrentDisplayID);
    return r && gsyncType(*r) != 0;
}

bool AppDelegate::isCurrentTiledDisplayMonitor() const
{
    const auto r = readDisplayInfoByID(m_cCurrentDisplayID);
    return r && isTiledDisplayMonitor(*r);
}

bool AppDelegate::isTiledDisplayMonitor(const DisplayInfo& record) const
{
    // The product table is searched by the record's PID text read as a number. A product that is
    // not in the table is not a tiled display.
    const MonitorModelTable::ProductRow* row = MonitorModelTable::instance().findProduct(record.m_cObjPidValue.toInt());
    return row && row->kind == MonitorModelTable::ProductRow::Kind::AllMacs;
}

// ---- Agents ----

void AppDelegate::launchMonitorProcess()
{
    // On Apple silicon the list was built on the queue, so the window may have lost its place in
    // the meantime. It is brought to the front before the agents start.
    if (isAppleSiliconChip()) {
        applicationShouldHandleReopen();
        mainWindow().loadDesiredView(0);
    }
    if (m_cObjMonitorListPtr.isEmpty()) {
        m_bIsAppInitInProgress = false;
    } else {
        const QString stored =
            PlistFile::getDataFromPath(m_cObjDMR_Plist_Path, QStringLiteral("ApplicationPositionDeviceInfo")).toString();
        const std::uint32_t r = getMonitorIDFromStorageString(stored);
        // Works out which monitor takes the application positions and which one did before. If the
        // stored choice is 9 in a list of 7 and 9, a first run sets both to 9. If it matches
        // nothing, r is 0: the first monitor, 7, takes over and the previous ID becomes 0, so the
        // next run counts as a first one again.
        m_pPreviousAppPosMonitorId = m_pPreviousAppPosMonitorId != 0 ? m_pAppPosMonitorID : r;
        m_pAppPosMonitorID = r;
        if (r == 0 || !isMonitorAlive(r)) {
            m_pPreviousAppPosMonitorId = r;
            m_pAppPosMonitorID = m_cObjMonitorListPtr.first()->m_cDisplayId;
        }
        // The agents share the first-start flag and the application position display and differ in
        // their own display and G-Sync class. A failed launch is logged by the launcher, and the
        // loop goes on with the next monitor.
        for (const auto& monitor : m_cObjMonitorListPtr) {
            const QStringList args = AgentLauncher::arguments(GSyncMapping::agentClass(gsyncType(*monitor)),
                                                              m_bisFirstTimeInit, m_pAppPosMonitorID,
                                                              monitor->m_cDisplayId);
            qCInfo(lcApp) << "Launching DMR:" << monitor->m_cDisplayId;
            m_agents->launch(monitor->m_cDisplayId, args);
        }
    }
    if (isAppLaunchStep) {
        isAppLaunchStep = false;
        // Floating for a moment, set on the shown window itself: the widget's
        // own flag would make a new native window, and the windows it parents
        // (the start-up offer, the grey overlay) would stay behind with the
        // old one, under the new main window.
        QWidget* window = mainWindow().window();
        // Shown before the flag is set, because a top-level widget has no native window handle
        // until it has been created.
        window->show();
        window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
        window->raise();
        window->activateWindow();
        // The handle is fetched again after the two seconds, since the native window may have been
        // replaced or destroyed by then.
        dmr::DelayedCall::after(kWindowRaiseMs, window, [window] {
            if (QWindow* shown = window->windowHandle())
                shown->setFlag(Qt::WindowStaysOnTopHint, false);
        });
    }
}

void AppDelegate::sendCommandTocheckIfDMRSupportedMonitorOrNot()
{
    postToAgents(QStringLiteral("ISDMRSupportrd"), {{QStringLiteral("MonitorID"), displayText(m_cCurrentDisplayID)}});
}

void AppDelegate::monitorChangeNotification()
{
    postToAgents(QStringLiteral("MonitorChangeNotification"),
                 {{QStringLiteral("MonitorID"), displayText(m_cCurrentDisplayID)},
                  {QStringLiteral("Value"), QStringLiteral("MonitorChangeNotification")}});
    if (m_statusMenu)
        m_statusMenu->updateSelectedMonitorTickMarkInTrayMenu(m_cCurrentDisplayID);
}

// A null pointer clears the positions and sends an empty value. Otherwise the entries are joined
// with a marker, so "a" and "b" travel as "a#$#b". The message goes to the application position
// display, which need not be the current one.
void AppDelegate::applicationPositionInfoSender(const QStringList* items)
{
    m_cObjApplicatioNPositionList = items ? *items : QStringList();
    postToAgents(QStringLiteral("ApplicationPosition"),
                 {{QStringLiteral("MonitorID"), displayText(m_pAppPosMonitorID)},
                  {QStringLiteral("Value"), m_cObjApplicatioNPositionList.join(QStringLiteral("#$#"))}});
}

void AppDelegate::screenSplitModeSender(const QString& layoutId)
{
    // A null text means that no layout is known yet, as after a re-initialisation, which an empty
    // text would not say. In that case, or when the layout changes, the old positions no longer
    // fit and are cleared before the new layout is sent. Choosing the same layout again keeps
    // them.
    if (m_strCurrentScreenSplit.isNull() || layoutId != m_strCurrentScreenSplit)
        applicationPositionInfoSender(nullptr);
    postToAgents(QStringLiteral("applyScreenSplitMode"),
                 {{QStringLiteral("MonitorID"), displayText(m_cCurrentDisplayID)}, {QStringLiteral("Value"), layoutId}});
}

void AppDelegate::changeScreenSpiltModeFromMenu(const QString& layoutId)
{
    // Must come before the new layout is stored. screenSplitModeSender compares it with the old
    // one, and with the two already equal it would not clear the application positions.
    screenSplitModeSender(layoutId);
    setCurrentScreenSpliMode(layoutId);
    mainWindow().updateSSmode(layoutId, m_cCurrentDisplayID);
    mainWindow().updateScreenSplitView();
}

bool AppDelegate::isCurrentDisplay(const QVariantMap& userInfo) const
{
    // Both sides are compared as 64-bit numbers, so a display ID above 2147483647 does not turn
    // negative on one side only.
    return userInfo.value(QStringLiteral("MonitorID")).toLongLong() == static_cast<qint64>(m_cCurrentDisplayID);
}

void AppDelegate::installNotification()
{
    installObservers();
    m_observing = true;
}

void AppDelegate::installObservers()
{
    // Ties a notification name to a member function. Observers are registered under this object,
    // which is how unInstallNotifications removes them without knowing the names.
    auto observe = [this](const char* name, void (AppDelegate::*handler)(const QVariantMap&)) {
        center()->observe(QString::fromLatin1(name), this,
                          [this, handler](const QString&, const QString&, const QVariantMap& info) { (this->*handler)(info); });
    };
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("FWUPDATE_POPUP_CLOSE_EVENT"), this,
                                                     [this](const QVariantMap&) { onFWUPdateCloseEvent(); });
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("Screen_Split_Layout"), this, [this](const QVariantMap& info) {
        if (m_statusMenu)
            m_statusMenu->updateScreenSplitMenu(info.value(QStringLiteral("Value")).toString());
    });
    observe("updateMonitorControlResponse", &AppDelegate::onMonitorCmdStatus);
    observe("GetMonitorOpcodeValueResponse", &AppDelegate::onGetMonitorOpcodeValueResponse);
    observe("GetMonitorStatusResponse", &AppDelegate::onCmdGetMonitorResponse);
    observe("GetMonitorStatusResponseCLI", &AppDelegate::onMonitorStatusResponseCLI);
    observe("ResponseUpdateMonitorGameSetting", &AppDelegate::onGameSettingResponse);
    observe("ResponseUpdateMonitorGameSettingCLI", &AppDelegate::onCmdGetMonitorResponseCLI);
    observe("ResponseGetGameSettings", &AppDelegate::onGetGameSettingsCmdResponse);
    observe("UpdateScreenSplitView", &AppDelegate::updateScreenSplitParameters);
    // Every probe in the session answers on the same name: only the answer
    // to this application's own probe counts, and only once.
    center()->observe(QStringLiteral("DMRAccessibilityPermissionStatus"), this,
                      [this](const QString&, const QString&, const QVariantMap& info) {
                          if (!m_probeAnswerAwaited) {
                              qCInfo(lcApp) << "a probe answer that this application did not ask for is ignored";
                              return;
                          }
                          m_probeAnswerAwaited = false;
                          onDMRAccessibilityPermissionStatus(info);
                      });
}

void AppDelegate::unInstallNotifications()
{
    center()->removeObservers(this);
    LocalNotificationCenter::defaultCenter().removeObservers(this);
    m_observing = false;
}

void AppDelegate::onMonitorCmdStatus(const QVariantMap& info)
{
    if (!isCurrentDisplay(info))
        return;
    // The record takes the new value before the main window hears of it, so whatever the window
    // looks up in the record is already current. The value is cut to 16 bits: 65537 would arrive
    // as 1.
    if (const auto record = readDisplayInfoByID(m_cCurrentDisplayID))
        StatusIntake::rememberSet(info.value(QStringLiteral("Command")).toLongLong(),
                                  static_cast<std::uint16_t>(info.value(QStringLiteral("Value")).toInt()), *record);
    mainWindow().onMonitorCommandStatuReceive(info.value(QStringLiteral("Command")).toLongLong(),
                                              static_cast<std::uint16_t>(info.value(QStringLiteral("Value")).toInt()));
}

void AppDelegate::onGetMonitorOpcodeValueResponse(const QVariantMap& info)
{
    // Replies reach the firmware popup only for command 242 on the current display; others are
    // dropped without a log entry.
    if (!isCurrentDisplay(info) || info.value(QStringLiteral("Command")).toInt() != 242)
        return;
    const auto value = static_cast<std::uint16_t>(info.value(QStringLiteral("Value")).toInt());
    qCInfo(lcApp, "USB_Pooling_> Received value %d from DDC/CI", value);
    FirmwareUpdatePopUp::sharedFWUpdateWindowController().updateReceivedUSBPoolingValue(value);
}

void AppDelegate::onCmdGetMonitorResponse(const QVariantMap& info)
{
    // A reply is used in three places: the record of whichever monitor sent it, the main window if
    // that monitor is the current one, and the command-line bridge in every case. A reply from a
    // monitor without a record skips the first.
    if (const auto record = readDisplayInfoByID(info.value(QStringLiteral("MonitorID")).toUInt()))
        StatusIntake::remember(info, *record);
    if (isCurrentDisplay(info))
        mainWindow().updateMonitorControl(info);
    m_cliBridge->checkAndUpdateMonitorDataToCLI(info);
}

void AppDelegate::onMonitorStatusResponseCLI(const QVariantMap& info)
{
    // The start-up form (no command-line mark) is an agent's first word: it
    // listens now, so it is asked for the layout it restored.
    if (!info.contains(QStringLiteral("IsFromCLI"))) {
        const auto record = readDisplayInfoByID(info.value(QStringLiteral("MonitorID")).toUInt());
        if (record)
            mainWindow().updateScreenSplitModeOfMonitor(record->m_cDisplayId);
    }
    onCmdGetMonitorResponseCLI(info);
}

void AppDelegate::onCmdGetMonitorResponseCLI(const QVariantMap& info)
{
    m_cliBridge->onCmdGetMonitorResponseCLI(info);
}

void AppDelegate::onGameSettingResponse(const QVariantMap& info)
{
    if (!isCurrentDisplay(info))
        return;
    mainWindow().onGameSettingsCommandStatuReceive(info.value(QStringLiteral("Command")).toLongLong(),
                                                   static_cast<std::uint16_t>(info.value(QStringLiteral("Value")).toInt()));
}

void AppDelegate::onGetGameSettingsCmdResponse(const QVariantMap& info)
{
    if (isCurrentDisplay(info))
        mainWindow().updateGameSettings(info);
}

void AppDelegate::updateScreenSplitParameters(const QVariantMap& info)
{
    if (info.value(QStringLiteral("MonitorID")).toLongLong() != static_cast<qint64>(m_cCurrentDisplayID))
        return;
    // Stored before the window is refreshed, since updateScreenSplitView is not handed the layout.
    // The stored text is also what screenSplitModeSender later compares a new choice with.
    m_strCurrentScreenSplit = info.value(QStringLiteral("Value")).toString();
    if (m_statusMenu)
        m_statusMenu->updateScreenSplitMenu(m_strCurrentScreenSplit);
    mainWindow().updateScreenSplitView();
}

// ---- Status intake ----

void AppDelegate::extractAndSaveMonitorDetailsFrom(const QVariantMap& reply)
{
    const auto displayId = static_cast<std::uint32_t>(reply.value(QStringLiteral("MonitorID")).toLongLong());
    const auto record = readDisplayInfoByID(displayId);
    // Level 0 means that the monitor's menu level has not been settled yet. For the current
    // display the main window settles it, even when there is no record; for another listed monitor
    // it is worked out here from the reply.
    if (!record || record->m_eSupportedMenu == 0) {
        if (displayId == m_cCurrentDisplayID) {
            mainWindow().handleDMRSupportedCommandReceiver(reply);
        } else if (record) {
            // Another monitor's first answer settles its own menu level and
            // nothing of the current monitor.
            const bool hasModes = !PictureModeParser::parseSupportedPictureModeList(
                                       reply.value(QStringLiteral("SupportedPictureModeList")).toString())
                                       .isEmpty();
            record->m_eSupportedMenu =
                StatusIntake::menuLevelFor(reply, gsyncType(*record) != 0, isTiledDisplayMonitor(*record), hasModes);
            record->m_uBlackStabilizerSupport =
                static_cast<std::uint16_t>(reply.value(QStringLiteral("currentBlackStabilizer")).toLongLong());
        }
    }
    // Later replies skip the settling above and come straight here to have their values stored. A
    // reply for a display without a record ends here.
    if (!record)
        return;
    StatusIntake::store(reply, *record, gsyncType(*record), [](std::uint16_t id, std::uint16_t extend) {
        return mainWindow().isFWUpdateSupported(id, extend);
    });
}

void AppDelegate::updateSupportedValuesToDisplayInfo(std::uint32_t displayId)
{
    if (const auto record = readDisplayInfoByID(displayId))
        StatusIntake::updateSupportedValues(*record);
}

// ---- Display changes, re-initialisation and quit ----

void AppDelegate::DisplayReconfigurationCallback(std::uint32_t displayId, std::uint32_t flags)
{
    Q_UNUSED(displayId);
    // Published before the wait, so a command-line client that asks during those two seconds
    // already sees a re-initialisation coming. It is withdrawn below if the change turns out not
    // to matter.
    m_bisAppReinit = true;
    writeReinitTracker();
    dmr::clock().sleepMs(kReconfigurationWaitMs);
    mainWindow().cancelFreeSyncTimer();
    // An added or removed display always matters. A move matters only together with a mode change,
    // so rearranging the screens on its own does not restart the agents.
    const bool matters = (flags & (dmr::kDisplayAddFlag | dmr::kDisplayRemoveFlag)) != 0
        || ((flags & dmr::kDisplayMovedFlag) && (flags & dmr::kDisplaySetModeFlag));
    if (!matters) {
        m_bisAppReinit = false;
        writeReinitTracker();
        return;
    }
    m_bisAppReinit = true;
    writeReinitTracker();
    m_bIsAppInitInProgress = true;
    qCInfo(lcApp, "***Step 1***DISPLAY_CHANGE:%s*****%d*", "displayConfigChanged", static_cast<int>(flags));
    // The agents must not be restarted under a running firmware update, so the change is dropped
    // and not kept for later.
    if (IsFWUpdateInProgress) {
        m_bisAppReinit = false;
        writeReinitTracker();
        return;
    }
    qCInfo(lcApp, "***Step 2***DISPLAY_CHANGE:%s******", "displayConfigChanged");
    reinitApplication();
    // On this road the work has only been queued. The tracker has to stay set until
    // reInitDMRAppHandler clears it in its last step.
    if (isAppleSiliconChip()) {
        qCInfo(lcApp, "App init in background thread in progress.");
        return;
    }
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("ScreenParameterChange"));
    emit screenParameterChanged();
    m_bisAppReinit = false;
    writeReinitTracker();
}

// Runs the re-initialisation on the calling thread or, on Apple silicon, puts it on the serial
// queue. There, display changes that follow each other closely are handled one after another and
// never at the same time.
void AppDelegate::reinitApplication()
{
    if (!isAppleSiliconChip()) {
        qCInfo(lcApp, "INTEL MAC, before triggerering app reinit");
        reInitDMRAppHandler();
        qCInfo(lcApp, "INTEL MAC, triggered app reinit");
        return;
    }
    qCInfo(lcApp, "APPLE SILICON MAC, before entering the thread for app init");
    m_queueAppInit->add([this] {
        qCInfo(lcApp, "APPLE SILICON MAC, entered the thread for app init and will wait for 5 seconds to before "
                      "triggerering app reinit");
        dmr::clock().sleepMs(kSecondRoadReinitDelayMs);
        qCInfo(lcApp, "APPLE SILICON MAC, after waiting for 5 seconds to trigger app reinit");
        reInitDMRAppHandler();
        qCInfo(lcApp, "APPLE SILICON MAC, triggered app reinit");
    });
}

// Serves as the sign that a display can be identified again after a change. A single screen with a
// model name is enough; the others need not have answered.
bool AppDelegate::anyScreenHasModelName() const
{
    for (const dmr::DisplayState& d : m_displays->activeDisplays()) {
        const auto info = m_identity->detailedDeviceInfo(d.id);
        if (info && !info->value(QStringLiteral("modelName")).toString().isEmpty())
            return true;
    }
    return false;
}

// Tells the agents to quit, waits, ends the ones that remain, waits for a screen that can be
// identified and then initialises again. Called directly it blocks its thread for all the waits;
// on the queue the main thread stays free and gets the window work through onMain.
void AppDelegate::reInitDMRAppHandler()
{
    qCInfo(lcApp, "DMR_CLI_> Init Started");
    onMain([this] {
        m_strCurrentScreenSplit = QString();
        if (m_statusMenu)
            m_statusMenu->clearMonitorSubmenu();
        qCInfo(lcApp, "***Step 1***reinitApplication:%s******", "reInitDMRAppHandler");
        LocalNotificationCenter::defaultCenter().post(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"));
        LocalNotificationCenter::defaultCenter().post(QStringLiteral("TUTORIAL_DIALOG_CLOSE_EVENT"));
        postToAgents(QStringLiteral("quitDMRMonitorManager"));
        // Follows the quit notice directly, so that agents ending because of it are not reported
        // as lost.
        m_agents->quitNoticeSent();
        if (QVAutoPivotManager::defaultManager().isAutoServiceRunning())
            QVAutoPivotManager::defaultManager().stopService();
    });
    dmr::clock().sleepMs(kQuitWaitMs);
    // The agents had the quit notice and its wait; whichever still runs is
    // ended now, so that no monitor ever has two agents.
    onMain([this] { m_agents->endAll(0); });
    // Stops at the first screen with a model name. If none turns up in all the tries, the
    // initialisation goes ahead anyway with what the displays report.
    for (int i = 0; i < kScreenPollTries; ++i) {
        dmr::clock().sleepMs(kScreenPollMs);
        if (anyScreenHasModelName())
            break;
    }
    if (isDSCSupported()) {
        qCInfo(lcApp, " *************************   DSC sleepForTimeInterval start*******************************");
        dmr::clock().sleepMs(kDscWaitMs);
        qCInfo(lcApp, " *************************   DSC sleepForTimeInterval end*******************************");
    }
    // On the queue this posts its finishing work to the main thread. The block posted next runs
    // after it, so the end of the re-initialisation is announced when the new list is already in
    // place.
    initApplication();
    onMain([this] {
        LocalNotificationCenter::defaultCenter().post(QStringLiteral("ScreenParameterChange"));
        emit screenParameterChanged();
        m_bisAppReinit = false;
        writeReinitTracker();
        qCInfo(lcApp, "DMR_CLI_> Init Completed");
    });
}

bool AppDelegate::isDSCSupported() const
{
    const auto d = m_displays->display(m_cCurrentDisplayID);
    return d && MonitorClassifier::isDSCModel(d->modelNumber);
}

void AppDelegate::retrieveAvailablePortsAndRegisterForChangeNotifications()
{
    m_usbMonitor = m_env.usbMonitor();
    std::string error;
    // The callback may come from another thread, so the event is copied and handled on this
    // object's thread. Events without known IDs are dropped, because usbDeviceEvent recognises
    // devices by those IDs. A failed start is logged and the application runs on without USB
    // events.
    const bool started = m_usbMonitor->start(
        [this](const dmr::UsbMonitor::Event& e) {
            if (!e.idsKnown)
                return;
            QMetaObject::invokeMethod(
                this, [this, e] { usbDeviceEvent(e.added, e.vendorId, e.productId); }, Qt::QueuedConnection);
        },
        &error);
    if (!started)
        qCWarning(lcApp, "Error getting serialPort list:%s", error.c_str());
}

void AppDelegate::usbDeviceEvent(bool added, std::uint16_t vendorId, std::uint16_t productId)
{
    const bool realtekHub = vendorId == 0x0BDA && productId == 0x5411;
    const bool nxpBridge = vendorId == 0x5B2D && productId == 0x9A39;
    const bool visionStorage = vendorId == 0x5B2D && productId == 0x9C27;
    // The hub and the bridge also reset the firmware interface, while the third device is only
    // reported as plugged in or out. Removing 0x0BDA/0x5411 thus posts the reset with "NO" and
    // then the unplug notice; adding 0x5B2D/0x9C27 posts just the plug notice.
    if (realtekHub || nxpBridge) {
        qCInfo(lcApp) << (added ? "REALTEK USB Added" : "REALTEK USB Removed");
        // The result is not used: the call makes sure the shared popup controller exists before
        // the reset is posted.
        FirmwareUpdatePopUp::sharedFWUpdateWindowController();
        LocalNotificationCenter::defaultCenter().post(
            QStringLiteral("ResetUIOnUSBPlugEvent"),
            {{QStringLiteral("enableUI"), added ? QStringLiteral("YES") : QStringLiteral("NO")}});
    }
    if (realtekHub || nxpBridge || visionStorage) {
        qCInfo(lcApp, "MONITOR_USB_DEVICE_> [PID_>%d] [VID_>%d]", productId, vendorId);
        LocalNotificationCenter::defaultCenter().post(added ? QStringLiteral("MONITOR_USB_PLUGGED_IN")
                                                            : QStringLiteral("MONITOR_USB_PLUGGED_OUT"));
    }
}

bool AppDelegate::applicationShouldTerminate() const
{
    // A firmware update is tracked in two places, here and in the update popup, and both must be
    // clear before quitting is allowed.
    return !IsFWUpdateInProgress && !FirmwareUpdatePopUp::getFWUpdateInProgress();
}

// For a user's request, which is refused outright during a firmware update and has to be made
// again. requestQuitFromSignal remembers its request instead.
bool AppDelegate::requestQuit()
{
    if (!applicationShouldTerminate()) {
        qCWarning(lcApp) << "quitting is refused while a firmware update runs";
        return false;
    }
    terminateApplication();
    return true;
}

void AppDelegate::requestQuitFromSignal()
{
    // A monitor left half-flashed may not start again: the update ends
    // first, and the quit follows it.
    if (!applicationShouldTerminate()) {
        // Repeated signals during one update are logged once, and a single pending quit stands for
        // all of them.
        if (!m_quitAfterFirmwareUpdate)
            qCWarning(lcApp) << "a firmware update runs; Dismora quits once it has ended";
        m_quitAfterFirmwareUpdate = true;
        return;
    }
    terminateApplication();
}

void AppDelegate::updateFWUpdateInProgress(bool inProgress)
{
    // The flag must change before the check, which reads it. When a quit is pending and the
    // popup's own flag is already clear, passing false here ends the application.
    IsFWUpdateInProgress = inProgress;
    quitIfNothingHoldsIt();
}

void AppDelegate::quitIfNothingHoldsIt()
{
    // Does nothing unless a signal was put off earlier and neither update flag is still set, so it
    // can be called after any change of state.
    if (!m_quitAfterFirmwareUpdate || !applicationShouldTerminate())
        return;
    qCInfo(lcApp) << "the firmware update has ended; Dismora quits";
    terminateApplication();
}

void AppDelegate::applicationWillTerminate()
{
    // Pending initialisations are dropped first, since one that still ran could start new agents
    // during the shutdown.
    if (m_queueAppInit)
        m_queueAppInit->cancelAll();
    // Has to come before endAll at the end, which gives the agents time to quit by themselves on
    // the understanding that they have been told.
    postToAgents(QStringLiteral("quitDMRMonitorManager"), {{QStringLiteral("MonitorID"), QStringLiteral("ApplyAll")}});
    if (QVAutoPivotManager::defaultManager().isAutoServiceRunning())
        QVAutoPivotManager::defaultManager().stopService();
    AppsTrackingObserver::sharedInstance().removeAllApplications();
    unInstallNotifications();
    if (m_reconfigurationToken)
        m_displays->removeReconfigurationCallback(m_reconfigurationToken);
    // Zeroed so that the destructor does not remove the same callback again.
    m_reconfigurationToken = 0;
    if (m_usbMonitor)
        m_usbMonitor->stop();
    // Comes last because it blocks for up to the grace time, and by then the observers, the
    // display callback and the USB monitor have been shut off, so nothing new is started in the
    // meantime.
    m_agents->endAll(m_env.agentQuitGraceMs);
}
