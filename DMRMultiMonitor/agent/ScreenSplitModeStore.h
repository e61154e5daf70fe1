#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The layout modes the agents keep in their shared settings file: the array
// "ScreenSplitMode" of one-entry dictionaries {agent storage string: mode},
// keyed by "<modelName>_<productID>_<serialNumber>" of the display's identity
// as the agent's EDID decoder reads it.
class ScreenSplitModeStore {
public:
    explicit ScreenSplitModeStore(QString plistPath);

    // The agent storage string of a connected display; none when the display
    // is unknown or has no identity.
    static std::optional<QString> storageKey(std::uint32_t displayId);
    // The mode stored for the display: the first entry under its key with a
    // non-empty text; none without display, file, array or entry.
    std::optional<QString> savedMode(std::uint32_t displayId) const;
    // Replaces the display's stored mode (its first entry with a non-empty
    // text) by mode, appended last; entries of other displays, and the
    // display's empty ones, stay. Read and written under the file's lock.
    bool saveMode(std::uint32_t displayId, const QString& mode) const;

private:
    QString m_plistPath;
};
