#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"

#include "Dismora/core/LocalizedStrings.h"

SettingUIBackGroundWindows::SettingUIBackGroundWindows(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SettingUIBackGroundWindows"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("#SettingUIBackGroundWindows { background: black; }"));
    setWindowOpacity(0.6);
    setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("Settings")));
    if (mainWindow)
        resize(mainWindow->size());
}
