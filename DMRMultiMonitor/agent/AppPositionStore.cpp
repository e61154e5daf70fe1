/*
 * Reads and rewrites one display's text inside an array that several displays share, with the key
 * from ScreenSplitModeStore picking out the entries. Saving rebuilds the array inside PlistFile's
 * callback, from the value handed to it, so the other displays' entries carry over.
 */
#include "DMRMultiMonitor/agent/AppPositionStore.h"

#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"
#include "shared/PlistFile.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

const QString kKey = QStringLiteral("ApplicationPositionLayerValue");

}  // namespace

const QString AppPositionStore::kSeparator = QStringLiteral("#$#");

AppPositionStore::AppPositionStore(QString plistPath)
    : m_plistPath(std::move(plistPath))
{
}

std::optional<QString> AppPositionStore::read(std::uint32_t displayId) const
{
    const std::optional<QString> key = ScreenSplitModeStore::storageKey(displayId);
    if (!key)
        return std::nullopt;
    // An entry of another display, of another type or with an empty text does not end the search;
    // a later one can still answer.
    for (const QVariant& entry : PlistFile::getDataFromPath(m_plistPath, kKey).toList()) {
        const QVariant text = entry.toMap().value(*key);
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            return text.toString();
    }
    return std::nullopt;
}

bool AppPositionStore::save(std::uint32_t displayId, const std::optional<QString>& text) const
{
    const std::optional<QString> key = ScreenSplitModeStore::storageKey(displayId);
    if (!key)
        return false;
    return PlistFile::modifyDataAtPath(m_plistPath, kKey, [&](const QVariant& stored) {
        // The display's old entries go, empty ones too, or every store of an
        // empty text would leave one more behind.
        QVariantList kept;
        for (const QVariant& entry : stored.toList()) {
            if (!entry.toMap().contains(*key))
                kept.append(entry);
        }
        // No text leaves the display without an entry, while an empty text is stored as one that
        // read() passes over.
        if (text)
            kept.append(QVariantMap{{*key, *text}});
        return QVariant(kept);
    });
}
