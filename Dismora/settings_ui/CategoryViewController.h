#pragma once

#include <QWidget>

class QPushButton;

// The main menu: four tabs switching the detail area between the
// screen-split, monitor-settings, application-preset and game pages. The
// menu level decides which tabs are shown, the tab state which are enabled.
class CategoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit CategoryViewController(QWidget* parent = nullptr);

    void displayMenuBasedOnConnectedMonitor(int level);
    void showMonitorCtrlAndDisplayPrest(int state);
    void updateSelectedTabButton(int viewId);
    void refreshUI();

    // The tab of a view id (1 to 4), or null.
    QPushButton* tab(int viewId) const;
    // The menu's ends in the main window's keyboard loop: the screen-split
    // tab and the game tab.
    QWidget* firstView() const;
    QWidget* lastView() const;

signals:
    void tabClicked(int viewId);

private:
    QPushButton* m_screenSplitTabBtnPtr = nullptr;
    QPushButton* m_myApplicationPresetTabBtnPtr = nullptr;
    QPushButton* m_myGameTabBtnPtr = nullptr;
    QPushButton* m_monitorSettingsTabBtnPtr = nullptr;
};
