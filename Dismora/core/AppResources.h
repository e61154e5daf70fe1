#pragma once

#include <QString>

// Where the main application's data files live: the strings tables
// ("<code>.lproj/Localizable.json") and the model tables. Installed beside the
// binaries under ../share/Dismora; DISMORA_RESOURCE_DIR points elsewhere.
class AppResources {
public:
    static QString resourceDir();
    static QString modelTablesFile();
    // The folder of one language's strings table, "<resources>/<code>.lproj".
    static QString lprojDir(const QString& languageCode);
};
