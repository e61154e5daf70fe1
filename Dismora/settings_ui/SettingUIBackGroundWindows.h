// The grey that lies over the main window while one of its popups is open.
// It is a child widget of the main window, painted into the main window's
// own surface: translucent with or without a compositing manager, and never
// a window of its own that the window manager could stack above a popup.
// The popups are child windows of the main window (transient for it), which
// the window manager keeps above it. The application delegate greys the main
// window around popups with one, the top bar around the settings window with
// another. While it is up the main window takes no key: each popup opened
// over it is given the keyboard as it shows, before the user clicks (a
// window manager gives none to a tool window that maps), and a key that
// still reaches the main window goes nowhere.
#pragma once

#include <QPointer>
#include <QWidget>

class SettingUIBackGroundWindows : public QWidget {
    Q_OBJECT
public:
    // The share of black laid over the main window.
    static constexpr double kOpacity = 0.6;

    // Over the whole of mainWindow, which it follows as it is resized; not
    // yet shown.
    explicit SettingUIBackGroundWindows(QWidget* mainWindow);

    // Shows the grey above every other widget of the main window.
    void cover();
    // The popup that takes the keyboard while the main window is grey: the
    // one that was last active, else the last one opened; null when no
    // popup is up.
    QWidget* topPopup() const;
    // While the grey is up, raises its top popup and gives it the keyboard
    // that the main window has (or no window of the application): the grey
    // main window keeps neither.
    void handToTopPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rememberActivePopup(QWindow* focused);
    bool underAnotherBackdrop() const;
    // Whether an event's receiver belongs to the main window itself rather
    // than to one of its popups.
    bool inMainWindow(QObject* receiver) const;
    void handToTopPopupSoon();

    QPointer<QWidget> m_lastActivePopup;
};
