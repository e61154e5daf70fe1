#pragma once

#include "Dismora/core/PictureModeInfo.h"
#include "Dismora/settings_ui/LayoutMirror.h"

#include <QObject>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AppDelegate;
class ApplicationLists;
class CategoryViewController;
class GameSettings;
class MonitorSettingsPicture;
class MyApplicationPresetController;
class ScreenSplitViewController;
class NavigationViewController;
class NoMonitorConnectedView;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QWidget;

// The main window: the main menu, the top bar, the strip of monitor buttons,
// the selected monitor's preview and the detail area with one page at a
// time. It turns the agents' answers into the page to show and the menu
// level, and keeps the current monitor's model ID word and extended ID.
class DMRMainWindowController : public QObject {
    Q_OBJECT
public:
    static DMRMainWindowController& sharedDMRMainWindowController();
    // The one controller when it has been made, else null.
    static DMRMainWindowController* existingController();
    ~DMRMainWindowController() override;

    // Puts the window as it is when it loads: no page, no monitor, nothing
    // heard from the agents, the observers on the current centres. It runs
    // once at creation; a test starts each case from here.
    void awakeFromNib();
    void loadDesiredView(int viewId);
    void onMonitorChange(unsigned index);
    void sendCommandToMultiMonitorToGetValueForCurrentView();
    void UpdateConnectedMonitorView();
    void setM_DesiredView(int viewId) { m_DesiredView = viewId; }
    int desiredView() const { return m_DesiredView; }
    int getCurrentSelectedView() const { return m_CurrentDisplyedView; }
    void updatedViewForNonDMRSupportedMonitor(int supportKind);
    void handleDMRSupportedCommandReceiver(const QVariantMap& reply);
    void updateMonitorControl(const QVariantMap& reply);
    void updateMonitorControlByCLI(const QVariantMap& reply);
    void onMonitorCommandStatuReceive(long command, std::uint16_t value);
    void updateGameSettings(const QVariantMap& reply);
    void onGameSettingsCommandStatuReceive(long command, std::uint16_t value);
    void cancelFreeSyncTimer();
    void updateScreenSplitView();
    void updateMonitorPreviewImage();
    void enableDisbaleControlDuringSettingUI(bool disable);
    // The window's own controls: its close and minimise buttons refuse while
    // a popup holds the window.
    void enableDiableTransparencySlider(bool enable);
    bool readWindowButtonsEnabled() const { return m_bWindowButtonsEnabled; }
    // Refreshes the picture page's firmware section when that page is shown.
    void updateFWVersionInfoONMonitorModelUpdate();
    QString isFWUpdateSupported(std::uint16_t monitorId, std::uint16_t extendId) const;
    void setStatusMenu(QMenu* menu);

    // Application presets of the current monitor: whether they are on, and
    // the value the tracker asks to send (dropped while they are off).
    bool b_doesApplicationPresetUIEnable() const { return m_bDoesApplicationPresetUIEnable; }
    void setB_doesApplicationPresetUIEnable(bool on) { m_bDoesApplicationPresetUIEnable = on; }
    bool checkApplicationPresetEnabled();
    bool defaultPreset() const { return m_bDefaultPreset; }
    // The default picture mode settled when the window first showed a monitor.
    qulonglong defaultPictureMode() const { return m_uiDefaultPictureMode; }
    void setApplicationPictureModeValue(qulonglong value);
    // The settings file and the current and application-position monitors' storage IDs.
    QString plistPath() const;
    QString currentStorageId() const;
    QString appPosStorageId() const;
    // The layout mirror: what each monitor's agent last said it keeps (the
    // empty text when it keeps none), or what the user last chose here;
    // "Off" for a monitor never heard of.
    QString getScreenSplitModeOfMonitor(std::uint32_t displayId) const { return m_layoutMirror->modeOf(displayId); }
    void updateSSmode(const QString& mode, std::uint32_t displayId) { m_layoutMirror->record(mode, displayId); }
    // Asks the agents of every listed monitor, or of one, for their layouts.
    void updateSSModeForAllMonitors();
    void updateScreenSplitModeOfMonitor(std::uint32_t displayId) { m_layoutMirror->ask(displayId); }
    // Which list the application list editor edits: the application-position
    // list (true) or the preset list.
    ScreenSplitViewController* screenSplitPage() const { return m_screenSplitPage; }
    MyApplicationPresetController* readMyApplicationPresetController() const { return m_presetPage; }
    bool getAppPosAppListEdit() const { return m_bAppPosAppListEdit; }
    void setAppPosAppListEdit(bool appPos) { m_bAppPosAppListEdit = appPos; }

    QWidget* window() const { return m_window.get(); }
    CategoryViewController* categoryView() const { return m_categoryViewControllerObj; }
    NavigationViewController* readNavigationViewController() const { return m_navigationViewController; }
    NoMonitorConnectedView* noMonitorView() const { return m_pNoMonitorConnectedView; }
    QPushButton* monitorButton(int n) const { return m_monitorButtons.at(static_cast<std::size_t>(n)); }
    QLabel* selectedMonitorName() const { return m_cObjSelectedMonitorName; }
    QLabel* previewImage() const { return m_cObjSelectedMoniotrImage; }
    QWidget* currentView() const;
    MonitorSettingsPicture* picturePage() const { return m_pMonitorSettingsPicture; }
    GameSettings* gamePage() const { return m_pGameSettings; }
    ApplicationLists& applicationLists() const { return *m_applicationLists; }
    const PictureModeList& pictureModeList() const { return m_pObjPictureModeList; }
    int supportKind() const { return m_supportKind; }

    std::uint16_t m_pCurrentMonitorID = 0;
    std::uint16_t m_pCurrentMonitorExtendID = 0;
    std::uint64_t m_pCurrentMonitorIDofCGDirectDisplayID = 0;

signals:
    // The last status or game reply the shown page took (tests, pages).
    void pageReply(int viewId, const QVariantMap& reply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DMRMainWindowController();
    void buildWindow();
    void placePage(int viewId);
    void updateViewForDDCCIExecutionfail();
    // The current monitor's stored default picture mode and preset switch,
    // written where missing.
    void readOrCreateMonitorDefaults();
    // Keyboard order: the main menu, the page from first to last, the top
    // bar; the top bar, the monitor strip, the preview, the main menu.
    void linkKeyboardLoop(QWidget* first, QWidget* last);
    void linkMonitorStrip(int current);
    // The firmware popup chain of a monitor that the settings pages serve;
    // true when it went on past the service warning.
    bool startPopupChain(AppDelegate* d);
    void postForCurrent(const char* name);

    std::unique_ptr<QWidget> m_window;
    CategoryViewController* m_categoryViewControllerObj = nullptr;
    NavigationViewController* m_navigationViewController = nullptr;
    NoMonitorConnectedView* m_pNoMonitorConnectedView = nullptr;
    MonitorSettingsPicture* m_pMonitorSettingsPicture = nullptr;
    GameSettings* m_pGameSettings = nullptr;
    ApplicationLists* m_applicationLists = nullptr;
    QStackedWidget* m_detailedViewPtr = nullptr;
    std::array<QWidget*, 5> m_pages{};
    std::array<QPushButton*, 4> m_monitorButtons{};
    QLabel* m_cObjSelectedMoniotrImage = nullptr;
    QLabel* m_cObjSelectedMonitorName = nullptr;
    std::recursive_mutex m_viewLock;
    int m_CurrentDisplyedView = -1;
    int m_DesiredView = -1;
    int m_supportKind = -1;
    bool m_bDoesConnectedMonitorChanged = false;
    PictureModeList m_pObjPictureModeList;
    bool m_bDoesApplicationPresetUIEnable = false;
    bool m_bDefaultPreset = true;
    bool m_bMonitorDefaultsRead = false;
    qulonglong m_uiDefaultPictureMode = 0;
    bool m_bAppPosAppListEdit = false;
    bool m_bWindowButtonsEnabled = true;
    LayoutMirror* m_layoutMirror = nullptr;
    ScreenSplitViewController* m_screenSplitPage = nullptr;
    MyApplicationPresetController* m_presetPage = nullptr;
};
