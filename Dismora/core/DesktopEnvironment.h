#pragma once

#include <QString>

// What the application asks of the desktop at start-up: whether other
// applications' windows may be moved (accessibility trust), and whether an
// application is installed (desktop entries on Linux, the virtual world's
// "applications" section in the virtual world).
class DesktopEnvironment {
public:
    static bool accessibilityTrusted();
    static bool isApplicationInstalled(const QString& name);
};
