/*
 * Runs the main window: it builds the top bar, monitor buttons, main menu and stacked pages once,
 * then moves between pages and monitors as the user, the agents and the delegate require. Choosing
 * a monitor changes the delegate's current display ID and has the delegate check its support. The
 * answer arrives as ResponseIsDMRSupported and settles the tabs, the page and the follow-up
 * windows. loadDesiredView moves m_CurrentDisplyedView and m_DesiredView together, and the reply
 * handlers use the former to decide whether a page gets the data.
 */
#include "Dismora/settings_ui/DMRMainWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/StatusIntake.h"
#include "Dismora/firmware_service/FirmwareModelTable.h"
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/CategoryViewController.h"
#include "Dismora/settings_ui/GameSettings.h"
#include "Dismora/settings_ui/LayoutMirror.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/NoMonitorConnectedView.h"
#include "Dismora/settings_ui/SupportedPictureModes.h"
#include "platform/notify/DelayedCall.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/workspace/Workspace.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "dismora.mainwindow")

namespace {

constexpr int kMaxButtons = 4;
constexpr int kPresetPageRefreshMs = 500;
constexpr int kLayoutMirrorDelayMs = 1000;

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

AppDelegate* delegate()
{
    return AppDelegate::sharedInstance();
}

const char* pageTitle(int viewId)
{
    switch (viewId) {
    case 1: return "SCREEN_SPLIT_LOC_REF";
    case 2: return "MONITOR_SETTINGS_LOC_REF";
    case 3: return "MY_APPLICATION_PRESET_LOC_REF";
    default: return "MY_GAME_LOC_REF";
    }
}

// A button's picture: the image name it shows, kept as a property for tests
// and drawn as a coloured frame.
void showImage(QPushButton* button, const char* image)
{
    button->setProperty("image", QString::fromLatin1(image));
    const QString name = QString::fromLatin1(image);
    QString style;
    // img_monitor_disconnected marks the selected monitor: UpdateConnectedMonitorView gives it to
    // the current one, drawn in red. img_monitor_dot and img_monitor_off both take the last style
    // and look alike, so only the property tells them apart.
    if (name == QLatin1String("img_monitor_disconnected"))
        style = QStringLiteral("background: #c8102e; color: white; border: 2px solid #7a0a1c;");
    else if (name == QLatin1String("img_monitor_on"))
        style = QStringLiteral("background: #e8e8e8; color: #202020; border: 2px solid #909090;");
    else
        style = QStringLiteral("background: #3a3a3a; color: #808080; border: 2px solid #2a2a2a;");
    button->setStyleSheet(style + QStringLiteral(" border-radius: 4px;"));
}

}  // namespace

namespace {
// Set once the constructor has returned. Until then existingController gives null, also to code
// that runs inside the constructor.
DMRMainWindowController* g_sharedController = nullptr;
}  // namespace

DMRMainWindowController& DMRMainWindowController::sharedDMRMainWindowController()
{
    // Created on the first call and kept from then on. Nothing reached from the constructor may
    // call this method, since re-entering the initialisation of a local static is undefined;
    // existingController is there for such callers.
    static DMRMainWindowController* controller = g_sharedController = new DMRMainWindowController();
    return *controller;
}

DMRMainWindowController* DMRMainWindowController::existingController()
{
    return g_sharedController;
}

DMRMainWindowController::DMRMainWindowController()
{
    buildWindow();
    ApplicationLists::Context lists;
    // The functions ask the delegate at each call, because the path and the monitor may be known
    // only later. The empty string returned until then makes ApplicationLists leave the stored
    // lists alone.
    lists.plist = [] { return delegate() ? delegate()->m_cObjDMR_Plist_Path : QString(); };
    lists.currentStorageId = [] { return delegate() ? delegate()->getStorageID(delegate()->m_cCurrentDisplayID) : QString(); };
    lists.appPosStorageId = [] { return delegate() ? delegate()->getStorageID(delegate()->m_pAppPosMonitorID) : QString(); };
    lists.installed = [] { return dmr::Workspace::instance().installedApplications(); };
    lists.ownIdentifier = AppResources::desktopFileId();
    m_applicationLists = new ApplicationLists(std::move(lists), this);
    m_layoutMirror = new LayoutMirror(
        [](const QString& name, const QVariantMap& userInfo) {
            if (delegate())
                delegate()->postToAgents(name, userInfo);
        },
        this);
    // Comes last, as it uses the pages, the application lists and the layout mirror made above.
    awakeFromNib();
}

void DMRMainWindowController::awakeFromNib()
{
    // Removing the observers first lets this method run again without each answer being handled
    // twice.
    dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(this);
    LocalNotificationCenter::defaultCenter().removeObservers(this);
    dmr::DistributedNotificationCenter::defaultCenter()->observe(
        QStringLiteral("ResponseIsDMRSupported"), this,
        [this](const QString&, const QString&, const QVariantMap& reply) { handleDMRSupportedCommandReceiver(reply); });
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("updateMonitorPreviewImage"), this,
                                                     [this](const QVariantMap&) { updateMonitorPreviewImage(); });
    // -1 is no view id, so the first loadDesiredView cannot mistake its page for one already on
    // show.
    m_CurrentDisplyedView = -1;
    m_DesiredView = -1;
    m_supportKind = -1;
    m_bDefaultPreset = true;
    m_bDoesConnectedMonitorChanged = false;
    m_bDoesApplicationPresetUIEnable = false;
    m_bAppPosAppListEdit = false;
    m_bWindowButtonsEnabled = true;
    m_bMonitorDefaultsRead = false;
    m_uiDefaultPictureMode = 0;
    m_pCurrentMonitorID = 0;
    m_pCurrentMonitorExtendID = 0;
    m_pCurrentMonitorIDofCGDirectDisplayID = 0;
    m_pObjPictureModeList.clear();
    m_layoutMirror->reset();
    m_applicationLists->updateInstalledApplications();
    updateSSModeForAllMonitors();
    m_screenSplitPage->observeNotifications();
    m_screenSplitPage->updateView();
    m_DesiredView = 1;
    // Loads the split page set just above as the desired one. With no monitor listed, the call
    // that follows replaces it with the no-monitor view.
    UpdateConnectedMonitorView();
    if (!delegate() || delegate()->m_cObjMonitorListPtr.isEmpty())
        updatedViewForNonDMRSupportedMonitor(0);
}

void DMRMainWindowController::readOrCreateMonitorDefaults()
{
    // The window loads before the delegate knows its monitors and its
    // settings file, so the defaults are settled for the first monitor the
    // window shows.
    const QString plist = plistPath();
    const QString storageId = currentStorageId();
    // Settled once after each awakeFromNib, which clears the flag. While the path or the storage
    // ID is empty the flag stays clear, so the next UpdateConnectedMonitorView tries again.
    if (m_bMonitorDefaultsRead || plist.isEmpty() || storageId.isEmpty())
        return;
    m_bMonitorDefaultsRead = true;
    bool present = false;
    // What this call writes to present is overwritten by the next one; only the answer for
    // DefaultPreset is used.
    m_uiDefaultPictureMode = MonitorSettingsStore::seedValue(plist, storageId, "DefaultPictureMode",
                                                             m_presetPage->defaultPictureModeValue(), &present)
                                 .toULongLong();
    const QVariant preset = MonitorSettingsStore::seedValue(plist, storageId, "DefaultPreset", false, &present);
    // A switch that was missing leaves the window's own as it started until
    // the preset page reads the stored one.
    if (present)
        m_bDefaultPreset = preset.toBool();
}

DMRMainWindowController::~DMRMainWindowController()
{
    // The observers hold lambdas that use this object, so they must be gone before its members
    // are.
    dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(this);
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

void DMRMainWindowController::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("DMRMainWindow"));
    m_window->setWindowTitle(text("DISMORA_LOC_REF"));
    m_window->resize(900, 600);
    // Held at its size: a page laid out for a monitor with more rows, or
    // drawn for the tutorial's pictures, must not make the window grow.
    m_window->setMinimumSize(m_window->size());
    m_window->installEventFilter(this);
    m_window->setStyleSheet(QStringLiteral(
        "#DMRMainWindow { background: #1f1f1f; } #CategoryView { background: #262626; }"
        "#CategoryView QPushButton { color: #e0e0e0; background: #303030; border: none; text-align: left; padding: 8px; }"
        "#CategoryView QPushButton:checked { background: #c8102e; color: white; }"
        "#CategoryView QPushButton:disabled { color: #aaaaaa; background: #2a2a2a; }"
        "#NavigationView { background: #2b2b2b; } #NavigationView QLabel#title { color: white; font-weight: bold; }"
        "#MonitorStrip, #Preview { background: #2b2b2b; } #Preview QLabel { color: #e0e0e0; }"
        "#DetailArea { background: #f2f2f2; }"));

    // Row 0 holds the top bar across both columns. Below it the main menu fills column 0, while
    // column 1 has the preview and monitor buttons in row 1 and the pages in row 2, which takes
    // the spare space.
    auto* grid = new QGridLayout(m_window.get());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_navigationViewController = new NavigationViewController(m_window.get());
    grid->addWidget(m_navigationViewController, 0, 0, 1, 2);

    m_categoryViewControllerObj = new CategoryViewController(m_window.get());
    m_categoryViewControllerObj->setFixedWidth(200);
    connect(m_categoryViewControllerObj, &CategoryViewController::tabClicked, this, [this](int viewId) {
        // The menu has already ticked the tab by itself, so a click on the page on show needs
        // nothing more.
        if (viewId != m_CurrentDisplyedView)
            loadDesiredView(viewId);
    });
    grid->addWidget(m_categoryViewControllerObj, 1, 0, 2, 1);

    auto* top = new QWidget(m_window.get());
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    auto* preview = new QWidget(top);
    preview->setObjectName(QStringLiteral("Preview"));
    preview->setAttribute(Qt::WA_StyledBackground);
    auto* previewLayout = new QVBoxLayout(preview);
    m_cObjSelectedMoniotrImage = new QLabel(preview);
    m_cObjSelectedMoniotrImage->setFixedSize(160, 90);
    m_cObjSelectedMoniotrImage->setAlignment(Qt::AlignCenter);
    // The longer layout names take two lines inside the frame.
    m_cObjSelectedMoniotrImage->setWordWrap(true);
    m_cObjSelectedMoniotrImage->setMargin(4);
    m_cObjSelectedMoniotrImage->setStyleSheet(QStringLiteral("border: 2px solid #606060; background: #101010;"));
    m_cObjSelectedMonitorName = new QLabel(preview);
    // The preview and the name are read out as the keyboard passes them.
    m_cObjSelectedMoniotrImage->setFocusPolicy(Qt::TabFocus);
    m_cObjSelectedMonitorName->setFocusPolicy(Qt::TabFocus);
    previewLayout->addWidget(m_cObjSelectedMoniotrImage, 0, Qt::AlignHCenter);
    previewLayout->addWidget(m_cObjSelectedMonitorName, 0, Qt::AlignHCenter);
    topLayout->addWidget(preview, 1);

    auto* strip = new QWidget(top);
    strip->setObjectName(QStringLiteral("MonitorStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    auto* stripLayout = new QHBoxLayout(strip);
    for (int n = 0; n < kMaxButtons; ++n) {
        auto* button = new QPushButton(QString::number(n + 1), strip);
        button->setFixedSize(64, 44);
        button->setCheckable(true);
        button->setProperty("tag", n);
        // The index counts from 0 while the caption counts from 1: the button "1" chooses monitor
        // 0 of the delegate's list. handleDMRSupportedCommandReceiver sets blackStabilzerSupport
        // again when a supported monitor answers.
        connect(button, &QPushButton::clicked, this, [this, n] {
            onMonitorChange(static_cast<unsigned>(n));
            if (delegate())
                delegate()->blackStabilzerSupport = 0;
        });
        m_monitorButtons[static_cast<std::size_t>(n)] = button;
        stripLayout->addWidget(button);
    }
    topLayout->addWidget(strip);
    grid->addWidget(top, 1, 1);

    m_detailedViewPtr = new QStackedWidget(m_window.get());
    m_detailedViewPtr->setObjectName(QStringLiteral("DetailArea"));
    m_detailedViewPtr->setAttribute(Qt::WA_StyledBackground);
    m_pNoMonitorConnectedView = new NoMonitorConnectedView(m_detailedViewPtr);
    // Slot 0 serves view 0 and view 7, which differ only in their message. Slots 1 to 4 match the
    // view ids of the tabs.
    m_pages[0] = m_pNoMonitorConnectedView;
    m_detailedViewPtr->addWidget(m_pNoMonitorConnectedView);
    for (int id = 1; id <= 4; ++id) {
        // The pages' own controls come with their subsystems; each page is
        // named here so that switching between them shows where one is.
        QWidget* page = nullptr;
        if (id == 2) {
            m_pMonitorSettingsPicture = new MonitorSettingsPicture(m_detailedViewPtr);
            page = m_pMonitorSettingsPicture;
        } else if (id == 4) {
            m_pGameSettings = new GameSettings(m_detailedViewPtr);
            page = m_pGameSettings;
        } else if (id == 1) {
            m_screenSplitPage = new ScreenSplitViewController(m_detailedViewPtr);
            page = m_screenSplitPage;
        } else if (id == 3) {
            m_presetPage = new MyApplicationPresetController(m_detailedViewPtr);
            page = m_presetPage;
        } else {
            auto* label = new QLabel(text(pageTitle(id)), m_detailedViewPtr);
            label->setAlignment(Qt::AlignCenter);
            label->setObjectName(QString::fromLatin1(pageTitle(id)));
            page = label;
        }
        m_pages[static_cast<std::size_t>(id)] = page;
        m_detailedViewPtr->addWidget(page);
    }
    grid->addWidget(m_detailedViewPtr, 2, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);
}

bool DMRMainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // With a tray icon closing the window only hides it; without one the
    // window is the only way back to the menu, so closing it quits, unless a
    // firmware update forbids quitting now.
    if (watched != m_window.get())
        return false;
    if (!m_bWindowButtonsEnabled && event->type() == QEvent::WindowStateChange
        && m_window->windowState().testFlag(Qt::WindowMinimized)) {
        // The state has already changed when this event arrives, so it is reversed here, not
        // prevented. Clearing just the minimised bit keeps a maximised window maximised.
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        return true;
    }
    if (!m_bWindowButtonsEnabled && event->type() == QEvent::Close) {
        // A close event starts out accepted, and Qt hides the window if it is still accepted
        // afterwards. Returning true alone would therefore not keep the window open.
        event->ignore();
        return true;
    }
    if (event->type() != QEvent::Close || !delegate())
        return false;
    // Returning false lets Qt go on with the close, which hides the window and leaves the
    // application running.
    if (delegate()->statusMenu() && delegate()->statusMenu()->hasTrayIcon())
        return false;
    if (!delegate()->applicationShouldTerminate()) {
        event->ignore();
        return true;
    }
    delegate()->requestQuit();
    return false;
}

QWidget* DMRMainWindowController::currentView() const
{
    return m_detailedViewPtr->currentWidget();
}

void DMRMainWindowController::setStatusMenu(QMenu* menu)
{
    m_navigationViewController->setStatusMenu(menu);
}

QString DMRMainWindowController::plistPath() const
{
    // An empty path means the delegate or its settings file is not there yet;
    // readOrCreateMonitorDefaults waits in that case.
    return delegate() ? delegate()->m_cObjDMR_Plist_Path : QString();
}

QString DMRMainWindowController::currentStorageId() const
{
    return delegate() ? delegate()->getStorageID(delegate()->m_cCurrentDisplayID) : QString();
}

QString DMRMainWindowController::appPosStorageId() const
{
    return delegate() ? delegate()->getStorageID(delegate()->m_pAppPosMonitorID) : QString();
}

bool DMRMainWindowController::checkApplicationPresetEnabled()
{
    // More than a query: it also refreshes m_bDefaultPreset from the settings of the current
    // monitor.
    m_bDefaultPreset = MonitorSettingsStore::checkApplicationPresetEnabled(plistPath(), currentStorageId());
    return m_bDefaultPreset;
}

void DMRMainWindowController::setApplicationPictureModeValue(qulonglong value)
{
    // Dropped without notice unless m_bDoesApplicationPresetUIEnable is set, which happens when
    // the current monitor answers as supported and its stored switch is on.
    if (!m_bDoesApplicationPresetUIEnable || !delegate())
        return;
    delegate()->postToAgents(QStringLiteral("CmdApplicationPresetPictureMode"),
                             {{QStringLiteral("MonitorID"),
                               QString::asprintf("%d", static_cast<int>(delegate()->m_cCurrentDisplayID))},
                              {QStringLiteral("Command"), 21},
                              {QStringLiteral("Value"), static_cast<qint32>(value)}});
}

void DMRMainWindowController::postForCurrent(const char* name)
{
    if (!delegate())
        return;
    // The ID travels as signed decimal text, so 4294967295 goes out as "-1". A reader that casts
    // the number to 32 unsigned bits, as handleDMRSupportedCommandReceiver does, gets the same ID
    // back.
    delegate()->postToAgents(QString::fromLatin1(name),
                             {{QStringLiteral("MonitorID"),
                               QString::asprintf("%d", static_cast<int>(delegate()->m_cCurrentDisplayID))}});
}

void DMRMainWindowController::placePage(int viewId)
{
    // viewId must be 0 to 4 or 7, since it indexes m_pages directly. The page is raised before its
    // keyboard loop is linked, because linkKeyboardLoop looks at the current widget.
    m_detailedViewPtr->setCurrentWidget(m_pages[static_cast<std::size_t>(viewId == 7 ? 0 : viewId)]);
    switch (viewId) {
    case 1: linkKeyboardLoop(m_screenSplitPage->firstView(), m_screenSplitPage->lastView()); break;
    case 2: linkKeyboardLoop(m_pMonitorSettingsPicture->firstView(), m_pMonitorSettingsPicture->lastView()); break;
    case 3: linkKeyboardLoop(m_presetPage->firstView(), m_presetPage->lastView()); break;
    case 4: linkKeyboardLoop(m_pGameSettings->firstView(), m_pGameSettings->lastView()); break;
    default: linkKeyboardLoop(m_pNoMonitorConnectedView->element(), m_pNoMonitorConnectedView->element()); break;
    }
}

void DMRMainWindowController::linkKeyboardLoop(QWidget* first, QWidget* last)
{
    // The page's own order, from its first view to its last, follows the
    // main menu; the page leads to the window's title (in the top bar, as the
    // window has no title bar of its own), and the title to the top bar's
    // first button.
    QWidget* page = m_detailedViewPtr->currentWidget();
    std::vector<QWidget*> chain{first};
    // Follows Qt's focus ring from first, keeping widgets inside the page, until last has been
    // added or the ring is back at first. A ring of first, A, a menu tab, last gives first, A,
    // last. When first and last are the same widget the loop does not run.
    for (QWidget* w = first->nextInFocusChain(); w != first && chain.back() != last; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w))
            chain.push_back(w);
    }
    QWidget* previous = m_categoryViewControllerObj->lastView();
    // setTabOrder moves widgets within the ring walked above, so the chain is collected in full
    // before any link is changed.
    for (QWidget* w : chain) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    QWidget::setTabOrder(previous, m_navigationViewController->titleView());
    QWidget::setTabOrder(m_navigationViewController->titleView(), m_navigationViewController->firstView());
}

void DMRMainWindowController::loadDesiredView(int viewId)
{
    // Recursive, so that a call coming back here on the same thread, for instance through the
    // delegate, does not block on itself.
    std::lock_guard<std::recursive_mutex> lock(m_viewLock);
    const bool reinit = delegate() && delegate()->m_bisAppReinit;
    // The page on show is loaded again only during a re-initialisation or a monitor change.
    // onMonitorChange raises its flag for this reason: the page stays the same but belongs to
    // another monitor.
    if (viewId == m_CurrentDisplyedView && !reinit && !m_bDoesConnectedMonitorChanged)
        return;
    switch (viewId) {
    case 0:
    case 7:
        placePage(viewId);
        m_pNoMonitorConnectedView->setDisplayString(
            text(viewId == 0 ? "NO_QV_MONITOR_CONNECTED_VIEW_INFO_LOC_REF" : "MIRROR_MODE_ENABLE_POPUP_MSG_LOC_REF"),
            delegate() ? delegate()->getCurrentLanguage() : QString());
        // Nothing of the former monitor may remain: picture, property and name are emptied, and
        // the accessible name becomes a blank.
        m_cObjSelectedMoniotrImage->clear();
        m_cObjSelectedMoniotrImage->setProperty("image", QString());
        m_cObjSelectedMoniotrImage->setAccessibleName(QStringLiteral(" "));
        m_cObjSelectedMonitorName->setText(QStringLiteral(""));
        // State 0 disables every tab and refreshUI unticks them, so the menu points at no page
        // while this view shows.
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(0);
        m_categoryViewControllerObj->refreshUI();
        // Despite the method's name, true disables: all the monitor buttons go inactive here.
        enableDisbaleControlDuringSettingUI(true);
        if (delegate())
            delegate()->enableDisableMenuItem(false);
        break;
    case 1:
        m_categoryViewControllerObj->updateSelectedTabButton(1);
        placePage(1);
        m_screenSplitPage->enableDisbaleScreenSPlitApplyAllButton();
        if (delegate())
            delegate()->enableDisableMenuItem(true);
        break;
    case 2:
    case 3:
        m_categoryViewControllerObj->updateSelectedTabButton(viewId);
        placePage(viewId);
        postForCurrent("GetMonitorStatusCmd");
        if (viewId == 2)
            m_pMonitorSettingsPicture->enableDisbaleMonitorCtlApplyAllButton();
        if (delegate())
            delegate()->enableDisableMenuItem(true);
        break;
    case 4:
        placePage(4);
        postForCurrent("CmdGetGameSettings");
        m_categoryViewControllerObj->updateSelectedTabButton(4);
        if (delegate())
            delegate()->enableDisableMenuItem(true);
        break;
    default:
        break;
    }
    // Set together, so that UpdateConnectedMonitorView, which loads the desired view, comes back
    // to the page shown last.
    m_CurrentDisplyedView = viewId;
    m_DesiredView = viewId;
}

void DMRMainWindowController::UpdateConnectedMonitorView()
{
    const MonitorList list = delegate() ? delegate()->m_cObjMonitorListPtr : MonitorList();
    const int n = list.size();
    for (int k = 0; k < kMaxButtons; ++k) {
        QPushButton* button = monitorButton(k);
        button->setChecked(false);
        // With two monitors, buttons 0 and 1 are on and enabled while 2 and 3 show the dot and are
        // disabled. With none, or with more than four, all four are first set to off and disabled.
        if (n >= 1 && n <= kMaxButtons) {
            showImage(button, k < n ? "img_monitor_on" : "img_monitor_dot");
            button->setEnabled(k < n);
        } else {
            showImage(button, "img_monitor_off");
            button->setEnabled(false);
        }
        button->setAccessibleName(k < n ? list.at(k)->m_cObjDisplayNamePtr : QString());
    }
    if (n >= 1 && n <= kMaxButtons)
        updateMonitorPreviewImage();
    // A list with entries can only have come from the delegate, so the delegate is used below
    // without another test.
    if (n >= 1) {
        readOrCreateMonitorDefaults();
        const int current = delegate()->indexOfDisplay(delegate()->m_cCurrentDisplayID);
        // A negative index means the current display is not in the list. No button is ticked then,
        // and the monitor name stays as it was.
        if (current >= 0) {
            if (current < kMaxButtons) {
                // Replaces the picture set in the loop above, so it has to come after it.
                showImage(monitorButton(current), "img_monitor_disconnected");
                monitorButton(current)->setChecked(true);
                linkMonitorStrip(current);
            }
            m_cObjSelectedMonitorName->setText(list.at(current)->m_cObjDisplayNamePtr);
        }
    }
    // Agents launched a moment ago are given a second to listen before they
    // are asked; the window does not block meanwhile.
    if (m_DesiredView != 0 && m_DesiredView != 7)
        dmr::DelayedCall::after(kLayoutMirrorDelayMs, this, [this] { updateSSModeForAllMonitors(); });
    // Returns at once when the desired page is already on show and neither the monitor nor the
    // application's state has changed.
    loadDesiredView(m_DesiredView);
}

// current must be 0 to 3, which the caller checks. For 2 the order is the top bar, buttons 2, 0,
// 1, 3, the preview, the name and then the main menu. It is linked anew whenever the selection is
// shown, because the selected button comes first.
void DMRMainWindowController::linkMonitorStrip(int current)
{
    // From the top bar through the selected monitor to its preview and name,
    // then the main menu. The other monitors' buttons follow the selected
    // one, so that every listed monitor stays within the keyboard's reach.
    QWidget* previous = m_navigationViewController->lastView();
    QWidget::setTabOrder(previous, monitorButton(current));
    previous = monitorButton(current);
    for (int k = 0; k < kMaxButtons; ++k) {
        if (k == current)
            continue;
        QWidget::setTabOrder(previous, monitorButton(k));
        previous = monitorButton(k);
    }
    QWidget::setTabOrder(previous, m_cObjSelectedMoniotrImage);
    QWidget::setTabOrder(m_cObjSelectedMoniotrImage, m_cObjSelectedMonitorName);
    QWidget::setTabOrder(m_cObjSelectedMonitorName, m_categoryViewControllerObj->firstView());
}

void DMRMainWindowController::updateMonitorPreviewImage()
{
    const QString layout = delegate() ? delegate()->getCurrentScreenSpliMode() : QString();
    const bool connected = delegate() && !delegate()->m_cObjMonitorListPtr.isEmpty();
    // The layout table of the tray menu supplies the captions here as well, so a layout added
    // there gets its preview text without a change in this method.
    for (const auto& entry : StatusMenu::layouts()) {
        if (entry.first == layout) {
            m_cObjSelectedMoniotrImage->setText(LocalizedStrings::localizedString(entry.second));
            m_cObjSelectedMoniotrImage->setAccessibleName(LocalizedStrings::localizedString(entry.second));
            return;
        }
    }
    // An identifier the table does not know is logged and shown as full screen; without a monitor
    // the frame is emptied.
    if (connected) {
        qCInfo(lcMainWindow) << "no preview for layout" << layout << "; showing full screen";
        m_cObjSelectedMoniotrImage->setText(LocalizedStrings::localizedString(QStringLiteral("Full Screen")));
    } else {
        m_cObjSelectedMoniotrImage->clear();
        m_cObjSelectedMoniotrImage->setAccessibleName(QStringLiteral(" "));
    }
}

void DMRMainWindowController::cancelFreeSyncTimer()
{
    m_pGameSettings->stopFreeSyncFlashTimer();
}

void DMRMainWindowController::updateScreenSplitView()
{
    // The split page and the preview are refreshed whichever page is on show, so the split page is
    // up to date when the user returns to it.
    m_screenSplitPage->updateView();
    updateMonitorPreviewImage();
    // A layout report may come while the no-monitor view still shows for a
    // list that has filled since: the split page takes the area back.
    const bool monitorsListed = delegate() && !delegate()->m_cObjMonitorListPtr.isEmpty();
    if (m_CurrentDisplyedView == 1 || (m_CurrentDisplyedView == 0 && monitorsListed))
        placePage(1);
}

void DMRMainWindowController::updateSSModeForAllMonitors()
{
    if (!delegate())
        return;
    // Asks for every listed monitor, not just the current one. It runs at start and again a second
    // after UpdateConnectedMonitorView, unless a message view is wanted.
    for (const auto& monitor : delegate()->m_cObjMonitorListPtr)
        m_layoutMirror->ask(monitor->m_cDisplayId);
}

void DMRMainWindowController::enableDisbaleControlDuringSettingUI(bool disable)
{
    const int n = delegate() ? delegate()->m_cObjMonitorListPtr.size() : 0;
    // true disables all four buttons. false enables only those with a monitor behind them: with
    // two listed, buttons 0 and 1.
    for (int k = 0; k < kMaxButtons; ++k)
        monitorButton(k)->setEnabled(!disable && n > k);
}

void DMRMainWindowController::enableDiableTransparencySlider(bool enable)
{
    // The flag is read in eventFilter: while it is false the window refuses to be minimised or
    // closed.
    m_bWindowButtonsEnabled = enable;
}

void DMRMainWindowController::updateFWVersionInfoONMonitorModelUpdate()
{
    if (m_CurrentDisplyedView == 2 && m_pMonitorSettingsPicture)
        m_pMonitorSettingsPicture->updateFWVersionInfo();
}

void DMRMainWindowController::onMonitorChange(unsigned index)
{
    AppDelegate* d = delegate();
    // The index comes from a button and the list may have shrunk since, so an index beyond its end
    // is ignored.
    if (!d || static_cast<int>(index) >= d->m_cObjMonitorListPtr.size())
        return;
    const std::uint32_t id = d->m_cObjMonitorListPtr.at(static_cast<int>(index))->m_cDisplayId;
    // Choosing the current monitor again still refreshes the installed
    // applications: the user may have installed one since.
    m_applicationLists->updateInstalledApplications();
    if (id == d->m_cCurrentDisplayID)
        return;
    // Stays raised until the end of this method. Without it loadDesiredView would return early for
    // an unchanged page and leave the former monitor's content there.
    m_bDoesConnectedMonitorChanged = true;
    // The old ID has to be saved before it is overwritten, and all three IDs are in place before
    // monitorChangeNotification runs.
    d->m_cPreviousDisplayID = d->m_cCurrentDisplayID;
    d->m_cCurrentDisplayID = id;
    d->m_pAppPosMonitorID = id;
    d->monitorChangeNotification();
    // Such a monitor offers only the split and settings pages, so the tabs are narrowed at once
    // and do not wait for the support answer.
    if (d->isCurrentGSyncMonitor()) {
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(2);
        m_categoryViewControllerObj->displayMenuBasedOnConnectedMonitor(2);
    }
    // The page on show stays, now for the new monitor, where that monitor
    // offers it; its support answer settles which pages it offers.
    const bool monitorPage = m_CurrentDisplyedView >= 1 && m_CurrentDisplyedView <= 4;
    // Pages 1 and 2 are offered everywhere, 3 and 4 only without G-Sync. Going from the game page
    // to a G-Sync monitor therefore opens the split page, while the settings page stays open.
    const bool offered = m_CurrentDisplyedView <= 2 || !d->isCurrentGSyncMonitor();
    m_DesiredView = monitorPage && offered ? m_CurrentDisplyedView : 1;
    UpdateConnectedMonitorView();
    // Comes after the page was loaded, because it chooses its request by the view now on show.
    sendCommandToMultiMonitorToGetValueForCurrentView();
    m_bDoesConnectedMonitorChanged = false;
}

void DMRMainWindowController::sendCommandToMultiMonitorToGetValueForCurrentView()
{
    AppDelegate* d = delegate();
    if (!d)
        return;
    // Sent for every page, since the answer decides which tabs the monitor gets. The requests
    // below only fetch values for the page on show.
    d->sendCommandTocheckIfDMRSupportedMonitorOrNot();
    if (m_CurrentDisplyedView == 2)
        postForCurrent("GetMonitorStatusCmd");
    else if (m_CurrentDisplyedView == 4 && !d->isCurrentGSyncMonitor())
        postForCurrent("CmdGetGameSettings");
    else if (m_CurrentDisplyedView == 3 && !d->isCurrentGSyncMonitor())
        dmr::DelayedCall::after(kPresetPageRefreshMs, m_presetPage,
                                [this] { m_presetPage->initMyApplicationPresetUI(); });
}

void DMRMainWindowController::updatedViewForNonDMRSupportedMonitor(int kind)
{
    // The kind chooses the tabs and the page: 0 shows the no-monitor view, 1 leaves the split
    // page, 2 enables all tabs and keeps the page. 3 (G-Sync) and 4 (tiled) enable split and
    // settings, so page 3 or 4 gives way to the split page. An unknown kind returns without being
    // recorded.
    switch (kind) {
    case 0:
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(0);
        loadDesiredView(0);
        updateMonitorPreviewImage();
        break;
    case 1:
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(1);
        loadDesiredView(1);
        break;
    case 2:
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(3);
        loadDesiredView(m_CurrentDisplyedView);
        break;
    case 3:
    case 4:
        m_categoryViewControllerObj->showMonitorCtrlAndDisplayPrest(2);
        loadDesiredView(m_CurrentDisplyedView == 2 ? 2 : 1);
        break;
    default:
        return;
    }
    m_supportKind = kind;
}

void DMRMainWindowController::updateViewForDDCCIExecutionfail()
{
    qCInfo(lcMainWindow, "DDCCI failed. So non DMR supported monitor");
    // Kind 1 enables the split tab alone, and level 5 below hides the other three.
    updatedViewForNonDMRSupportedMonitor(1);
    m_categoryViewControllerObj->displayMenuBasedOnConnectedMonitor(5);
}

// Answers with a model name, not a yes or no. startPopupChain takes an empty name to mean that
// there is no firmware update to run.
QString DMRMainWindowController::isFWUpdateSupported(std::uint16_t monitorId, std::uint16_t extendId) const
{
    return FirmwareModelTable::instance().modelName(monitorId, extendId);
}

// The service warning is started in either case; the firmware process follows only for a known
// model. The result tells the caller whether a chain of windows is under way, in which case the
// self-update is held back.
bool DMRMainWindowController::startPopupChain(AppDelegate* d)
{
    d->m_strFWMonitorModel = isFWUpdateSupported(m_pCurrentMonitorID, m_pCurrentMonitorExtendID);
    // A local copy, so both calls below get the same name even if the delegate's field changes in
    // between.
    const QString model = d->m_strFWMonitorModel;
    d->startQVServiceWarningWithMonitorID(model);
    if (model.isEmpty()) {
        d->m_bisFWUpdateNeedToRun = false;
        return false;
    }
    d->startTBT4FWUpdateProcessWithMonitorId(model);
    return true;
}

void DMRMainWindowController::handleDMRSupportedCommandReceiver(const QVariantMap& reply)
{
    AppDelegate* d = delegate();
    if (!d)
        return;
    // Negative text is expected: "-1" becomes 4294967295 through the cast, the reverse of how the
    // ID is written when a command is posted.
    const auto id = static_cast<std::uint32_t>(reply.value(QStringLiteral("MonitorID")).toLongLong());
    const bool failed = static_cast<std::uint16_t>(StatusIntake::whole(reply.value(QStringLiteral("IsDDCCIFailed")))) != 0;
    // An answer from a display that is not listed (a late agent of an
    // earlier run, or any other sender) concerns no monitor of ours.
    const auto record = d->readDisplayInfoByID(id);
    if (!record)
        return;
    // Kept for any listed monitor, so it is set before answers from monitors other than the
    // current one are dropped.
    record->m_bDDCCIFailed = failed;
    // Everything else of an answer belongs to the current monitor; another
    // monitor's answer must not change what the window keeps for it.
    if (id != d->m_cCurrentDisplayID)
        return;
    m_pCurrentMonitorIDofCGDirectDisplayID = id;
    d->mAutoPivotSupport = static_cast<std::uint16_t>(reply.value(QStringLiteral("isAutoPivotMonitor")).toLongLong());
    if (!d->m_cObjMonitorListPtr.isEmpty())
        AppsTrackingObserver::sharedInstance().addAllApplications();
    const bool gsync = d->isCurrentGSyncMonitor();
    const bool tiled = d->isCurrentTiledDisplayMonitor();
    int level = 0;
    bool chainStarted = false;
    // The order of the tests matters. A failure on an ordinary monitor settles it at once with
    // level 5, while a tiled display goes on to the branches below even when the command failed.
    if (failed && !tiled) {
        updateViewForDDCCIExecutionfail();
        level = 5;
    } else if (gsync) {
        // By now a failure can only belong to a display that is tiled as well as G-Sync, since the
        // branch above took the others.
        if (failed) {
            updateViewForDDCCIExecutionfail();
            level = 5;
        } else {
            updatedViewForNonDMRSupportedMonitor(3);
            level = 2;
            d->m_strFWMonitorModel = isFWUpdateSupported(m_pCurrentMonitorID, m_pCurrentMonitorExtendID);
            d->startQVServiceWarningWithMonitorID(d->m_strFWMonitorModel);
        }
    } else if (tiled) {
        // Zeroed so that the bit test further down does not start the pivot service for a tiled
        // display.
        d->mAutoPivotSupport = 0;
        updatedViewForNonDMRSupportedMonitor(4);
        level = 3;
        chainStarted = startPopupChain(d);
    } else if (SupportedPictureModes::handleIsDMRSupportedMonitor(reply)) {
        updatedViewForNonDMRSupportedMonitor(2);
        m_pCurrentMonitorID = static_cast<std::uint16_t>(reply.value(QStringLiteral("SupportedFreeSync")).toLongLong());
        // Keeps the low ten bits of the value: 0x1405 becomes 0x005. Both IDs must be set before
        // startPopupChain, which looks up the model by them.
        m_pCurrentMonitorExtendID =
            static_cast<std::uint16_t>(reply.value(QStringLiteral("ExtendedMonitorID")).toLongLong() & 0x3FF);
        chainStarted = startPopupChain(d);
        d->blackStabilzerSupport =
            static_cast<std::uint16_t>(reply.value(QStringLiteral("currentBlackStabilizer")).toLongLong());
        // A value of 255 gives level 4, which hides the game tab; any other value, such as 12,
        // gives level 1 with all four tabs.
        level = d->blackStabilzerSupport == 255 ? 4 : 1;
        m_bDoesApplicationPresetUIEnable = checkApplicationPresetEnabled();
    } else {
        updatedViewForNonDMRSupportedMonitor(1);
        level = 5;
        d->startQVServiceWarningWithMonitorID(QString());
    }
    // Has to come before the test below, which reads the visibility set here. isHidden reports an
    // explicit hide, so the test also works while the window itself is not on screen.
    m_categoryViewControllerObj->displayMenuBasedOnConnectedMonitor(level);
    // A page whose tab the monitor's level hides gives way to the split page.
    if (m_CurrentDisplyedView >= 2 && m_CurrentDisplyedView <= 4
        && m_categoryViewControllerObj->tab(m_CurrentDisplyedView)->isHidden())
        loadDesiredView(1);
    // The level and the stabilizer value are also kept on the monitor's own record, apart from the
    // window's state for the current monitor.
    record->m_eSupportedMenu = level;
    record->m_uBlackStabilizerSupport =
        static_cast<std::uint16_t>(reply.value(QStringLiteral("currentBlackStabilizer")).toLongLong());
    // Tests one bit: 0x13 contains 0x10 and starts the service, 0x0F does not.
    if (d->mAutoPivotSupport & 0x10)
        QVAutoPivotManager::defaultManager().startService();
    m_pObjPictureModeList = SupportedPictureModes::handleGetSupportedPictureModeList(reply);
    // The self-update window would collide with the chain's windows.
    if (chainStarted || d->m_bShowServiceWarningPopUp)
        d->m_bIsSWUpdateVerificationCompleted = true;
    else
        d->startSoftwareUpdate();
    // Reached only by an answer of the current monitor; the answers dropped above leave the
    // start-up state as it is.
    d->updateIsAppInitInProgress(false);
}

void DMRMainWindowController::updateMonitorControl(const QVariantMap& reply)
{
    AppDelegate* d = delegate();
    // Starts as not supported, then the first match wins: tiled before supported, supported before
    // G-Sync. A tiled display thus stays kind 4 even if its reply reports support.
    int kind = 1;
    if (d && d->isCurrentTiledDisplayMonitor())
        kind = 4;
    else if (SupportedPictureModes::handleIsDMRSupportedMonitor(reply))
        kind = 2;
    else if (d && d->isCurrentGSyncMonitor())
        kind = 3;
    updatedViewForNonDMRSupportedMonitor(kind);
    // The view is read after the kind was applied, because that may just have replaced the page.
    // The values then go only to a page that is still on show.
    if (m_CurrentDisplyedView == 2) {
        m_pMonitorSettingsPicture->updateMonitorControl(reply);
        emit pageReply(2, reply);
    }
    else if (m_CurrentDisplyedView == 3)
        m_pObjPictureModeList = SupportedPictureModes::handleGetSupportedPictureModeList(reply);
}

void DMRMainWindowController::updateMonitorControlByCLI(const QVariantMap& reply)
{
    AppDelegate* d = delegate();
    // Only the current monitor with its settings page open is updated. Unlike
    // updateMonitorControl, this leaves the tabs and the support kind alone.
    if (d && reply.value(QStringLiteral("MonitorID")).toLongLong() == static_cast<qint64>(d->m_cCurrentDisplayID)
        && m_CurrentDisplyedView == 2) {
        m_pMonitorSettingsPicture->updateMonitorControl(reply);
        emit pageReply(2, reply);
    }
}

void DMRMainWindowController::onMonitorCommandStatuReceive(long command, std::uint16_t value)
{
    // A result that arrives after the user has left the settings page is dropped; entering the
    // page posts a fresh GetMonitorStatusCmd.
    if (m_CurrentDisplyedView == 2) {
        m_pMonitorSettingsPicture->updateUIOnMonitorcmdStatus(command, value);
        emit pageReply(2, {{QStringLiteral("Command"), static_cast<qint64>(command)}, {QStringLiteral("Value"), value}});
    }
}

void DMRMainWindowController::updateGameSettings(const QVariantMap& reply)
{
    // Values are dropped unless the game page is on show; loadDesiredView asks for them again each
    // time it loads that page.
    if (m_CurrentDisplyedView == 4) {
        m_pGameSettings->updateGameSettingsUIValue(reply);
        emit pageReply(4, reply);
    }
}

void DMRMainWindowController::onGameSettingsCommandStatuReceive(long command, std::uint16_t value)
{
    if (m_CurrentDisplyedView == 4) {
        m_pGameSettings->updateUIOnGameSettingcmdStatus(command, value);
        emit pageReply(4, {{QStringLiteral("Command"), static_cast<qint64>(command)}, {QStringLiteral("Value"), value}});
    }
}
