#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include "Dismora/core/LocalizedStrings.h"
#include "platform/windows/WindowServices.h"

#include <cmath>

SettingUIBackGroundWindows::SettingUIBackGroundWindows(QWidget* mainWindow)
    : SettingUIBackGroundWindows(mainWindow, dmr::WindowServices::instance().translucencyAvailable())
{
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
