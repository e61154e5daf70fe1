#pragma once

#include <QVariant>

#include <plist/plist.h>

// Conversion between QVariant and libplist nodes. Integers come back as
// qlonglong (one above its range as qulonglong), reals as double, dates as UTC QDateTime, data as QByteArray,
// arrays as QVariantList and dictionaries as QVariantMap.
class PlistValue {
public:
    // A new node owned by the caller, or nullptr when the value (or something
    // inside it) has no property-list form or nests deeper than a property
    // list may.
    static plist_t toNode(const QVariant& value);
    static QVariant fromNode(plist_t node);
};
