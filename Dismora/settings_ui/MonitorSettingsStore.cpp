/*
 * Stores and reads the per-monitor settings of a property list through PlistFile, with no state of
 * its own. Each getter and its setter build the same key from the storage ID and a fixed name, so
 * the two names have to change together, and changing one orphans values already saved. The caller
 * passes the file's path on every call.
 */
#include "Dismora/settings_ui/MonitorSettingsStore.h"

#include "shared/PlistFile.h"

// A storage ID of "A.B" and the name "AutoPivot" give "A.B_AutoPivot".
QString MonitorSettingsStore::key(const QString& storageId, const char* name)
{
    return storageId + QLatin1Char('_') + QLatin1String(name);
}

bool MonitorSettingsStore::saveAutoPivotEnableValueInPlist(const QString& plist, const QString& storageId, bool on)
{
    return PlistFile::setValueForKey(plist, on, key(storageId, "AutoPivot"));
}

// Returned as a QVariant so that the caller can tell a setting that was never saved from one saved
// as off.
QVariant MonitorSettingsStore::getAutoPivotMode(const QString& plist, const QString& storageId)
{
    return PlistFile::valueForKey(plist, key(storageId, "AutoPivot"));
}

bool MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(const QString& plist, const QString& storageId,
                                                                   bool on)
{
    return PlistFile::setValueForKey(plist, on, key(storageId, "DefaultPreset"));
}

bool MonitorSettingsStore::checkApplicationPresetEnabled(const QString& plist, const QString& storageId)
{
    return PlistFile::valueForKey(plist, key(storageId, "DefaultPreset"), QMetaType::Bool).toBool();
}

bool MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(const QString& plist, const QString& storageId,
                                                                    qulonglong value)
{
    return PlistFile::setValueForKey(plist, value, key(storageId, "DefaultPictureMode"));
}

// An invalid QVariant converts to 0, so a stored 0 and a missing entry look the same to the
// caller.
qulonglong MonitorSettingsStore::getApplicationPresetDefaultPictureMode(const QString& plist, const QString& storageId)
{
    return PlistFile::valueForKey(plist, key(storageId, "DefaultPictureMode"), QMetaType::LongLong).toULongLong();
}

bool MonitorSettingsStore::saveApplicationPresetList(const QString& plist, const QString& storageId,
                                                     const QVariantList& entries)
{
    return PlistFile::setValueForKey(plist, entries, key(storageId, "AutoPictureMode"));
}

QVariant MonitorSettingsStore::getApplicationPresetList(const QString& plist, const QString& storageId)
{
    return PlistFile::valueForKey(plist, key(storageId, "AutoPictureMode"));
}

bool MonitorSettingsStore::saveApplicationPosEditList(const QString& plist, const QString& storageId,
                                                      const QVariantList& entries)
{
    return PlistFile::setValueForKey(plist, entries, key(storageId, "AppPosAppList"));
}

QVariant MonitorSettingsStore::getApplicationPosEditList(const QString& plist, const QString& storageId)
{
    return PlistFile::valueForKey(plist, key(storageId, "AppPosAppList"));
}

// The callback's return value decides what happens to the file: an invalid QVariant leaves the
// entry alone, a valid one is stored. An entry that exists therefore wins over value. The present
// pointer is written without a test and must not be null.
QVariant MonitorSettingsStore::seedValue(const QString& plist, const QString& storageId, const char* name,
                                         const QVariant& value, bool* present)
{
    QVariant held;
    // Read and written under the file's lock, so a value another process
    // stores meanwhile is kept; a file that is no property list is left as
    // it is and the value only counts for this run.
    PlistFile::modifyDataAtPath(plist, key(storageId, name), [&held, &value](const QVariant& current) {
        held = current;
        return current.isValid() ? QVariant() : value;
    });
    *present = held.isValid();
    return *present ? held : value;
}
