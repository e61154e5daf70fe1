// The grey translucent window that lies over the main window while one of its
// popups is open: a frameless child window of the main window, which the
// application delegate places, shows and lets go.
#pragma once

#include <QWidget>

class SettingUIBackGroundWindows : public QWidget {
    Q_OBJECT
public:
    // A child window of mainWindow, the size of mainWindow; not yet shown.
    explicit SettingUIBackGroundWindows(QWidget* mainWindow);
};
