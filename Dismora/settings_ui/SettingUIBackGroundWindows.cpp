#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QEvent>
#include <QGuiApplication>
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
    if (mainWindow) {
        setGeometry(mainWindow->rect());
        mainWindow->installEventFilter(this);
    }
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

// Raised as well, in case the window manager lowered it.
void SettingUIBackGroundWindows::handToTopPopup()
{
    if (!isVisible())
        return;
    if (QWidget* popup = topPopup()) {
        popup->raise();
        popup->activateWindow();
    }
}

bool SettingUIBackGroundWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::WindowActivate && isVisible())
            // After the activation has run its course: the window system
            // may still be handing the focus to the main window.
            QMetaObject::invokeMethod(this, &SettingUIBackGroundWindows::handToTopPopup, Qt::QueuedConnection);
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
