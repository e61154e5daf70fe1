#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Reads one of Dismora's tracker files: an XML property list whose root is
// a dictionary of strings, numbers and booleans.
class TrackerFile {
public:
    // None when the file is missing, is no property list or its root is no dictionary.
    static std::optional<QVariantMap> read(const QString& path);
};
