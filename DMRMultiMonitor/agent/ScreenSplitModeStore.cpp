/*
 * Reads and changes a display's layout mode in a property list shared by several displays. Both
 * operations first derive the display's key and give up without one, then look for the first entry
 * holding a non-empty string under that key.
 */
#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"

#include "DMRMultiMonitor/agent/EDID.h"
#include "shared/PlistFile.h"
#include "shared/RavelAddition.h"

#include <QVariantList>
#include <QVariantMap>

ScreenSplitModeStore::ScreenSplitModeStore(QString plistPath)
    : m_plistPath(std::move(plistPath))
{
}

std::optional<QString> ScreenSplitModeStore::storageKey(std::uint32_t displayId)
{
    // An unknown display is ruled out before its device information is asked for.
    if (!dmr::DisplayServices::instance().display(displayId))
        return std::nullopt;
    const RavelAddition identity(&EDID::parsedDictionaryForEDID);
    const std::optional<QVariantMap> info = identity.detailedDeviceInfo(displayId);
    if (!info || info->isEmpty())
        return std::nullopt;
    return QStringLiteral("%1_%2_%3")
        .arg(info->value(QStringLiteral("modelName")).toString(), info->value(QStringLiteral("productID")).toString(),
             info->value(QStringLiteral("serialNumber")).toString());
}

std::optional<QString> ScreenSplitModeStore::savedMode(std::uint32_t displayId) const
{
    const std::optional<QString> key = storageKey(displayId);
    if (!key)
        return std::nullopt;
    const QVariant modes = PlistFile::getDataFromPath(m_plistPath, QStringLiteral("ScreenSplitMode"));
    // A missing or non-list value converts to an empty list, so the loop finds nothing.
    for (const QVariant& entry : modes.toList()) {
        const QVariant mode = entry.toMap().value(*key);
        if (mode.typeId() == QMetaType::QString && !mode.toString().isEmpty())
            return mode.toString();
    }
    return std::nullopt;
}

bool ScreenSplitModeStore::saveMode(std::uint32_t displayId, const QString& mode) const
{
    const std::optional<QString> key = storageKey(displayId);
    if (!key)
        return false;
    // With key A, saving "z" into [{A: "x"}, {B: "y"}] gives [{B: "y"}, {A: "z"}]. Removal uses
    // the same test as savedMode, so the entry replaced is the one that was being read.
    return PlistFile::modifyDataAtPath(m_plistPath, QStringLiteral("ScreenSplitMode"), [&](const QVariant& stored) {
        QVariantList entries = stored.toList();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QVariant value = entries[i].toMap().value(*key);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
                entries.removeAt(i);
                break;
            }
        }
        // An empty mode only removes the stored entry.
        if (!mode.isEmpty())
            entries.append(QVariantMap{{*key, mode}});
        return QVariant(entries);
    });
}
