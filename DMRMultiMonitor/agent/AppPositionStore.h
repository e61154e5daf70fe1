#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The applications the user placed into the regions of the application-
// position display, kept in the agents' shared settings file as the array
// "ApplicationPositionLayerValue" of one-entry dictionaries {agent storage
// string: entries joined with "#$#"}.
class AppPositionStore {
public:
    static const QString kSeparator;

    explicit AppPositionStore(QString plistPath);

    // The display's stored text: its first entry with a non-empty text.
    std::optional<QString> read(std::uint32_t displayId) const;
    // Replaces every entry of the display by text (none: removes them), under
    // the file's lock; false when the display has no storage string.
    bool save(std::uint32_t displayId, const std::optional<QString>& text) const;

    // One entry per region, empty pieces kept.
    static QStringList split(const QString& text) { return text.split(kSeparator); }

private:
    QString m_plistPath;
};
