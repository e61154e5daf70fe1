#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// Where the main application's data files live: the strings tables
// ("<code>.lproj/Localizable.json") and the model tables. Installed beside the
// binaries under ../share/Dismora; DISMORA_RESOURCE_DIR points elsewhere.
// Also what the installation says about the application itself.
class AppResources {
public:
    static QString resourceDir();
    // Shipped files are small; one beyond this is no file of the installation.
    static constexpr std::uint64_t kMaxFileBytes = 1 << 20;
    // Every read of a shipped file goes through these: only a regular file of
    // at most kMaxFileBytes is read, without blocking on a FIFO. False with
    // "<path>: <reason>" in *error otherwise, or when the text is no JSON object.
    static bool readFile(const QString& path, QByteArray* out, QString* error);
    static bool readJsonObject(const QString& path, QJsonObject* out, QString* error);
    static QString modelTablesFile();
    // The folder of one language's strings table, "<resources>/<code>.lproj".
    static QString lprojDir(const QString& languageCode);
    // The suite's version, as the build was given it.
    static QString applicationVersion();
    // The application's own identifier among the installed applications:
    // the desktop-file ID of the entry it installs (Dismora.desktop).
    static QString desktopFileId();
};
