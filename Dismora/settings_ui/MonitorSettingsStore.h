#pragma once

#include <QVariant>

// The switches the main window keeps per monitor in "Dismora2.plist", each
// under "<storage ID>_<name>". Storage IDs hold monitor names, which may hold
// dots, so every key is a literal root key, never a key path.
class MonitorSettingsStore {
public:
    static QString key(const QString& storageId, const char* name);

    static bool saveAutoPivotEnableValueInPlist(const QString& plist, const QString& storageId, bool on);
    // Invalid when never written.
    static QVariant getAutoPivotMode(const QString& plist, const QString& storageId);

    static bool saveApplicationPresetEnableValueInPlist(const QString& plist, const QString& storageId, bool on);
    // Absent reads as NO.
    static bool checkApplicationPresetEnabled(const QString& plist, const QString& storageId);

    static bool saveApplicationDefaultPictureModeInPlist(const QString& plist, const QString& storageId,
                                                         qulonglong value);
    // 0 when absent.
    static qulonglong getApplicationPresetDefaultPictureMode(const QString& plist, const QString& storageId);

    static bool saveApplicationPresetList(const QString& plist, const QString& storageId, const QVariantList& entries);
    // Invalid when absent.
    static QVariant getApplicationPresetList(const QString& plist, const QString& storageId);
    static bool saveApplicationPosEditList(const QString& plist, const QString& storageId, const QVariantList& entries);
    static QVariant getApplicationPosEditList(const QString& plist, const QString& storageId);

    // The value the file holds under the monitor's key name; where it holds
    // none, value, which is stored. present says whether the file held one.
    static QVariant seedValue(const QString& plist, const QString& storageId, const char* name,
                              const QVariant& value, bool* present);
};
