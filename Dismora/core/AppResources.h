#pragma once

#include <QString>

// Where the main application's data files live: the strings tables
// ("<code>.lproj/Localizable.json") and the model tables. Installed beside the
// binaries under ../share/Dismora; DISMORA_RESOURCE_DIR points elsewhere.
// Also what the installation says about the application itself.
class AppResources {
public:
    static QString resourceDir();
    static QString modelTablesFile();
    // The folder of one language's strings table, "<resources>/<code>.lproj".
    static QString lprojDir(const QString& languageCode);
    // The suite's version, as the build was given it.
    static QString applicationVersion();
    // The application's own identifier among the installed applications:
    // the desktop-file ID of the entry it installs (Dismora.desktop).
    static QString desktopFileId();
};
