#pragma once

#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class SettingsController;
class TutorialViewController;

// The top bar: the Tutorial and Settings buttons, and the status-bar menu
// where the desktop has no tray to hang it on. The tutorial lies over the
// main window's content; the settings window stands over the main window
// and a grey backdrop, with the main window's controls disabled until the
// settings window's close event hands them back.
class NavigationViewController : public QWidget {
    Q_OBJECT
public:
    explicit NavigationViewController(QWidget* parent = nullptr);
    ~NavigationViewController() override;

    void setStatusMenu(QMenu* menu);
    QPushButton* menuButton() const { return m_menuButtonPtr; }
    QPushButton* tutorialButton() const { return m_playButtonPtr; }
    QPushButton* settingsButton() const { return m_settingsButtonPtr; }
    // Tutorial, Settings and Menu take no click while the window is greyed.
    void enableButtons(bool enable);
    // The top bar's ends in the main window's keyboard loop.
    // The window's title: the window has no title bar of its own.
    QWidget* titleView() const;
    QWidget* firstView() const;
    QWidget* lastView() const;

    void onHelpManualButtonClicked();
    void onSettingButtonClicked();
    void openSettingsWindow();
    void enableDisbaleMainWindowUI(bool enable);
    // The grey backdrop over the main window, under its child windows.
    void showGrayWindow();
    void closeGrayWindow();

    // The open settings window, or null; closing it hands the main window back.
    SettingsController* readSettingsController() const;
    TutorialViewController* tutorialViewController() const;
    SettingUIBackGroundWindows* grayWindow() const { return m_grayWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSettingsDialogClose();
    void onTutorialUIClose();
    void coverMainWindow(QWidget* overlay);

    QPushButton* m_settingsButtonPtr = nullptr;
    QLabel* m_titleView = nullptr;
    QPushButton* m_playButtonPtr = nullptr;
    QPushButton* m_menuButtonPtr = nullptr;
    QPointer<SettingsController> m_pSettingsController;
    QPointer<TutorialViewController> m_cObjTutorialViewController;
    QPointer<SettingUIBackGroundWindows> m_grayWindow;
    double m_fCurrentTransparencyVal = 1.0;
    bool m_mainWindowGreyed = false;
};
