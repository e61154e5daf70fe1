#pragma once

#include <QWidget>

class QMenu;
class QPushButton;

// The top bar: the Tutorial and Settings buttons, and the status-bar menu
// where the desktop has no tray to hang it on.
class NavigationViewController : public QWidget {
    Q_OBJECT
public:
    explicit NavigationViewController(QWidget* parent = nullptr);

    void setStatusMenu(QMenu* menu);
    QPushButton* menuButton() const { return m_menuButtonPtr; }
    // No settings window is open while it is not built.
    QWidget* readSettingsController() const { return nullptr; }

private:
    QPushButton* m_settingsButtonPtr = nullptr;
    QPushButton* m_playButtonPtr = nullptr;
    QPushButton* m_menuButtonPtr = nullptr;
};
