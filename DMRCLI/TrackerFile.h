#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Reads one of Dismora's tracker files: an XML property list whose root is
// a dictionary of strings, numbers and booleans. Only a regular file of at
// most kMaxBytes is read, without blocking on a FIFO.
class TrackerFile {
public:
    // A tracker holds a few keys.
    static constexpr std::uint64_t kMaxBytes = 64 * 1024;

    // None when the file is missing, is no regular file of bounded size (said
    // on standard error), is no property list or its root is no dictionary.
    static std::optional<QVariantMap> read(const QString& path);
};
