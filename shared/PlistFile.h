#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Key-path store over an XML property list whose root is a dictionary. A key
// path names nested entries with dots ("a.b" is entry b of the dictionary under
// a). Values are QVariant: QString, bool, the integer types, double, QDateTime,
// QByteArray, QVariantList/QStringList and QVariantMap/QVariantHash.
//
// Class-level operations only. Every store reads the file and writes it back
// whole, to a temporary file renamed over the old one, under an advisory lock
// (flock on "<file>.lock") held across the read-modify-write, so that processes
// sharing one file never lose each other's entries and a crash never leaves a
// half-written file. Failures answer NO or an invalid QVariant and raise nothing.
//
// A path where no regular file of bounded size stands (a FIFO, a link to a
// device, a huge file) reads as no settings, with a warning naming it once,
// and is never replaced by a store. A lock another program holds is waited
// for a bounded time, then the store fails with a warning.
class PlistFile {
public:
    // Stores value at keyPath, creating the file when it does not exist. NO when
    // the value or key path is missing, the value is no property-list value, the
    // file is not a dictionary property list, a level before the last of the key
    // path is missing or not a dictionary (nothing was stored), or the write failed.
    static bool createFileAtPath(const QString& path, const QVariant& value, const QString& keyPath);

    // Same as createFileAtPath().
    static bool addDataToPath(const QString& path, const QVariant& value, const QString& keyPath);

    // Stores value at keyPath of an existing file; NO when the file is missing.
    static bool updateDataToPath(const QString& path, const QVariant& value, const QString& keyPath);

    // The value at keyPath, or an invalid QVariant when the file is unreadable,
    // not a dictionary, or any level of the key path is missing.
    static QVariant getDataFromPath(const QString& path, const QString& keyPath);

    // The same for one entry of the root dictionary whose key is taken as it
    // stands, dots and all (keys made from names that may hold a dot).
    static bool setValueForKey(const QString& path, const QVariant& value, const QString& key);
    static QVariant valueForKey(const QString& path, const QString& key);
    // The same when the entry holds a value of that type (a text, a boolean,
    // an integer as LongLong); an entry of another type is ignored, with a
    // warning, never converted.
    static QVariant valueForKey(const QString& path, const QString& key, QMetaType::Type type);

    // Every entry of the root dictionary; empty when the file is unreadable
    // or not a dictionary property list.
    static QVariantMap rootDictionary(const QString& path);
    // The whole property list, whatever its root (an array, a dictionary);
    // an invalid QVariant when the file is unreadable or no property list.
    static QVariant rootValue(const QString& path);

    // Reads the root entry key, hands it to change (an invalid QVariant when
    // missing) and stores what change answers, all under the file's lock, so
    // that processes merging their own parts of one entry never undo each
    // other. An invalid answer stores nothing. Creates a missing file and its folder.
    static bool modifyDataAtPath(const QString& path, const QString& key,
                                 const std::function<QVariant(const QVariant&)>& change);
    // Writes entries as the whole root dictionary, whatever the file held,
    // under the file's lock. Creates a missing file and its folder.
    static bool replaceRootDictionary(const QString& path, const QVariantMap& entries);
    // Removes the root entry key (a plain key, not a path) and rewrites the file.
    static bool removeDataFromPath(const QString& path, const QString& key);
};
