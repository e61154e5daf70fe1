#pragma once

#include <QString>
#include <QStringList>

// Start at login through the XDG autostart folder: the application's own
// entry is the desktop entry whose Exec starts this installation's binary.
class AutoStart {
public:
    // The running binary in the user's autostart folder.
    static bool isLoginItemExists();
    static void onAutoStartToggleButtonPressed(bool on);

    // The same on a given autostart folder and binary.
    static void enableLoginItem(const QString& autostartDir, const QString& binaryPath);
    // Removes every entry of the binary, then the entries named "Dismora".
    static void disableLoginItem(const QString& autostartDir, const QString& binaryPath);
    static bool loginItemExists(const QString& autostartDir, const QString& binaryPath);
    // Removes the entries whose Name is "Dismora", however they were added.
    static void removeLoginItem(const QString& autostartDir);

    // The program of an Exec line: its first word, quotes and escapes undone.
    static QString execProgram(const QString& execLine);
    static QString applicationPath();
    static QString autostartDir();
};
