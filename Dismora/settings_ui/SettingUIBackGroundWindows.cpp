#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

SettingUIBackGroundWindows::SettingUIBackGroundWindows(QWidget* mainWindow)
    : QWidget(mainWindow)
{
    setObjectName(QStringLiteral("SettingUIBackGroundWindows"));
    setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("Settings")));
    hide();
    if (mainWindow)
        setGeometry(mainWindow->rect());
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &SettingUIBackGroundWindows::rememberActivePopup);
}

void SettingUIBackGroundWindows::cover()
{
    if (QWidget* main = parentWidget())
        setGeometry(main->rect());
    raise();
    show();
}

QWidget* SettingUIBackGroundWindows::topPopup() const
{
    if (m_lastActivePopup && m_lastActivePopup->isVisible())
        return m_lastActivePopup;
    const QWidget* main = parentWidget();
    if (!main)
        return nullptr;
    QWidget* last = nullptr;
    for (QObject* child : main->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && w->isVisible())
            last = w;
    }
    return last;
}

void SettingUIBackGroundWindows::rememberActivePopup(QWindow* focused)
{
    const QWidget* main = parentWidget();
    if (!focused || !main)
        return;
    for (QObject* child : main->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && w->windowHandle() == focused)
            m_lastActivePopup = w;
    }
}

// Raised as well, in case the window manager lowered it. A window of ours
// other than the main one keeps the keyboard it has: the hand-over is for the
// main window's, or for none.
void SettingUIBackGroundWindows::handToTopPopup()
{
    const QWindow* focused = QGuiApplication::focusWindow();
    const QWidget* main = parentWidget();
    if (!isVisible() || !main || (focused && focused != main->windowHandle()))
        return;
    if (QWidget* popup = topPopup()) {
        popup->raise();
        popup->activateWindow();
    }
}

// After the event at hand has run its course: the window system may still be
// handing the focus to the main window, or mapping the popup.
void SettingUIBackGroundWindows::handToTopPopupSoon()
{
    QMetaObject::invokeMethod(this, &SettingUIBackGroundWindows::handToTopPopup, Qt::QueuedConnection);
}

// Watches every event of the application while the grey is up: the main
// window's own, its popups' showing, and keys wherever they are sent.
void SettingUIBackGroundWindows::showEvent(QShowEvent* event)
{
    qApp->installEventFilter(this);
    handToTopPopupSoon();
    QWidget::showEvent(event);
}

void SettingUIBackGroundWindows::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool SettingUIBackGroundWindows::inMainWindow(QObject* receiver) const
{
    const QWidget* main = parentWidget();
    if (!main)
        return false;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver))
        return widget->window() == main;
    return receiver == main->windowHandle();
}

bool SettingUIBackGroundWindows::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* main = parentWidget();
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == main)
            setGeometry(main->rect());
        break;
    case QEvent::WindowActivate:
        if (watched == main)
            handToTopPopupSoon();
        break;
    case QEvent::Show:
        // A popup opened over the grey takes the keyboard from whichever
        // window had it.
        if (auto* shown = qobject_cast<QWidget*>(watched);
            shown && shown->isWindow() && shown->parentWidget() == main) {
            m_lastActivePopup = shown;
            QMetaObject::invokeMethod(
                this,
                [popup = QPointer<QWidget>(shown)] {
                    if (popup && popup->isVisible()) {
                        popup->raise();
                        popup->activateWindow();
                    }
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The grey main window's controls, its keyboard shortcuts among
        // them, take no key; the keyboard is handed back to the popup.
        if (inMainWindow(watched)) {
            // An accepted override keeps the key from the shortcuts; the key
            // itself then ends here.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                handToTopPopupSoon();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SettingUIBackGroundWindows::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    handToTopPopup();
}

// One grey however many popups are stacked: a second backdrop over a first
// one would darken the main window twice.
bool SettingUIBackGroundWindows::underAnotherBackdrop() const
{
    const QWidget* main = parentWidget();
    if (!main)
        return false;
    for (QObject* child : main->children()) {
        if (child == this)
            return false;
        const auto* other = qobject_cast<const SettingUIBackGroundWindows*>(child);
        if (other && other->isVisible())
            return true;
    }
    return false;
}

void SettingUIBackGroundWindows::paintEvent(QPaintEvent*)
{
    if (underAnotherBackdrop())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * kOpacity))));
}
