#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include "Dismora/core/LocalizedStrings.h"
#include "platform/windows/DesktopTranslucency.h"

#include <QGuiApplication>

#include <cmath>

SettingUIBackGroundWindows::SettingUIBackGroundWindows(QWidget* mainWindow)
    : SettingUIBackGroundWindows(mainWindow, desktopBlends())
{
}

bool SettingUIBackGroundWindows::desktopBlends()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return dmr::translucencyAvailable(dmr::WindowSurface::X11);
    if (platform.startsWith(QLatin1String("wayland")))
        return dmr::translucencyAvailable(dmr::WindowSurface::Wayland);
    // Offscreen and the other image-painting platforms.
    return dmr::translucencyAvailable(dmr::WindowSurface::Offscreen);
}

SettingUIBackGroundWindows::SettingUIBackGroundWindows(QWidget* mainWindow, bool translucent)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SettingUIBackGroundWindows"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QColor background = mainWindow ? mainWindow->palette().color(QPalette::Window) : QColor(Qt::white);
    const QColor fill = translucent ? QColor(Qt::black) : greyOver(background);
    setStyleSheet(QStringLiteral("#SettingUIBackGroundWindows { background: %1; }").arg(fill.name()));
    if (translucent)
        setWindowOpacity(kOpacity);
    setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("Settings")));
    if (mainWindow)
        resize(mainWindow->size());
}

QColor SettingUIBackGroundWindows::greyOver(const QColor& background)
{
    const auto keep = [](int channel) { return static_cast<int>(std::lround(channel * (1.0 - kOpacity))); };
    return QColor(keep(background.red()), keep(background.green()), keep(background.blue()));
}
