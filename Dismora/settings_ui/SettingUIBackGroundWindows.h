// The grey translucent window that lies over the main window while one of its
// popups is open: a frameless child window of the main window, which the
// application delegate places, shows and lets go.
#pragma once

#include <QColor>
#include <QWidget>

class SettingUIBackGroundWindows : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.6;

    // A child window of mainWindow, the size of mainWindow; not yet shown.
    // Black at kOpacity where the desktop blends translucent windows;
    // elsewhere the grey that would give over the main window's background,
    // since a translucent window would be painted black there.
    explicit SettingUIBackGroundWindows(QWidget* mainWindow);
    SettingUIBackGroundWindows(QWidget* mainWindow, bool translucent);

    // What black at kOpacity makes of this background.
    static QColor greyOver(const QColor& background);
    // Whether the desktop this application paints on blends translucent
    // windows: on X11 while a compositing manager runs, always on Wayland,
    // never on the offscreen platform (tests, headless runs), which paints
    // the grey instead.
    static bool desktopBlends();
};
