/*
 * Reads and changes property lists on disk by parsing the whole file into a libplist tree, working
 * on that tree and, for a store, writing all of it back as XML. Look-ups take no lock and convert
 * the node they find to a QVariant. Stores take the AtomicFile lock first, then read, change and
 * replace while the same object lives, since letting go in between would lose another process's
 * entries. PlistGuard checks the bytes before libplist parses them, and the depth of new values
 * before they are stored.
 */
#include "shared/PlistFile.h"

#include "shared/AtomicFile.h"
#include "shared/PlistGuard.h"
#include "shared/PlistValue.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cstdlib>
#include <limits>
#include <memory>

#include <plist/plist.h>

namespace {

// plist_free() frees a node with everything below it, so a Node may hold a root or a detached
// value. Nodes found inside a tree stay plain plist_t, as their root owns them.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Says why the file at path is not read, so a user can mend or remove it.
Node damaged(const QString& path, const char* why)
{
    qWarning("%s is damaged: %s; it is not read and changes to it are not saved", qPrintable(path), why);
    return nullptr;
}

// The file's root node, or null when the file is unreadable, damaged or not
// safe for libplist to read, each said in one line. XML and binary lists are
// both read.
Node parseAny(const QString& path, const QByteArray& contents)
{
    // plist_from_memory() takes a 32-bit length; a longer size would be cut by the cast below and
    // only part of the data parsed.
    if (contents.isEmpty() || contents.size() > std::numeric_limits<std::uint32_t>::max())
        return damaged(path, "it is empty or too large to be a property list");
    // This must come before the parse, as it keeps lists that nest too deep or refer to themselves
    // away from libplist.
    switch (PlistGuard::check(contents)) {
    case PlistGuard::Verdict::Readable: break;
    case PlistGuard::Verdict::NotAPropertyList: return damaged(path, "it is no property list");
    case PlistGuard::Verdict::TooDeep:
        qWarning("%s: refused: the property list nests deeper than %d levels", qPrintable(path), PlistGuard::kMaxDepth);
        return nullptr;
    case PlistGuard::Verdict::NulCharacter:
        qWarning("%s: refused: the property list holds a NUL character in a text", qPrintable(path));
        return nullptr;
    case PlistGuard::Verdict::BrokenObjects:
        return damaged(path, "the objects of the binary property list cannot be followed");
    }
    plist_t root = nullptr;
    plist_from_memory(contents.constData(), static_cast<std::uint32_t>(contents.size()), &root);
    if (!root)
        return damaged(path, "it is no property list");
    return Node(root);
}

// The same, null as well when the root is no dictionary.
Node parseDictionary(const QString& path, const QByteArray& contents)
{
    // A null from parseAny() has been explained in the log already, so it is passed on without a
    // second warning.
    Node node = parseAny(path, contents);
    if (node && plist_get_node_type(node.get()) != PLIST_DICT)
        return damaged(path, "its root is no dictionary");
    return node;
}

// The file's contents for a reader; false when it is missing or is refused
// (no regular file, too large), the latter said once per file and reason, as
// settings are read again and again.
bool readForLookUp(const QString& path, QByteArray* contents)
{
    // No lock is needed to read: a writer renames a finished file into place, so the contents are
    // whole, either old or new.
    AtomicFile file(path);
    if (file.read(contents))
        return true;
    // A missing file is an ordinary case, settings not yet stored, and stays silent.
    if (!file.exists())
        return false;
    // The set lives as long as the process and may be reached from several threads, hence the
    // mutex. The reason is part of the entry, so a file that fails later in another way is
    // reported again.
    static QMutex mutex;
    static QSet<QString> said;
    const QString reason = file.lastError();
    QMutexLocker lock(&mutex);
    if (!said.contains(path + QLatin1Char('\n') + reason)) {
        said.insert(path + QLatin1Char('\n') + reason);
        qWarning("%s %s; it is not read and the defaults are used", qPrintable(path), qPrintable(reason));
    }
    return false;
}

// Output is XML whatever the input was, so a binary list becomes an XML one with its first store.
QByteArray toXml(plist_t root)
{
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // QByteArray copies the text, which lets the buffer allocated by libplist be freed right
    // after.
    const QByteArray result(xml, static_cast<qsizetype>(length));
    std::free(xml);
    return result;
}

// Walks to the dictionary holding the last key of the path; null when a level
// before the last is missing or is not a dictionary.
plist_t parentOf(plist_t root, const QStringList& keys)
{
    plist_t node = root;
    // The loop stops one key short. For a, b, c it steps into a, then b, and returns the
    // dictionary under b; for a single key it returns the root itself.
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        node = plist_dict_get_item(node, keys[i].toUtf8().constData());
        if (!node || plist_get_node_type(node) != PLIST_DICT)
            return nullptr;
    }
    return node;
}

// Declared early because the one-key readers call it before its definition further down.
QVariant lookUp(const QString& path, const QStringList& keys);

// What a store does when there is no file yet: start from an empty dictionary or give up.
enum class Missing { Create, Fail };

// Takes the file's lock and reads its root dictionary: a new one for a missing
// file when asked to create it, else null when the file is missing, cannot be
// locked or is no dictionary list.
Node lockAndRead(AtomicFile& file, const QString& path, Missing missing)
{
    // The lock comes before the test for existence. Otherwise two processes could both find no
    // file, both start from an empty dictionary, and the second would wipe out the first one's
    // entry.
    if (!file.lock()) {
        qWarning("changes to %s are not saved: %s", qPrintable(path), qPrintable(file.lastError()));
        return nullptr;
    }
    if (!file.exists())
        return missing == Missing::Create ? Node(plist_new_dict()) : nullptr;
    QByteArray contents;
    if (!file.read(&contents)) {
        qWarning("%s %s; it is left as it is and changes to it are not saved", qPrintable(path),
                 qPrintable(file.lastError()));
        return nullptr;
    }
    return parseDictionary(path, contents);
}

// Writes the new contents, saying why when they cannot be written.
bool writeBack(AtomicFile& file, const QString& path, plist_t root)
{
    // The caller must still hold the lock it took before reading; root is serialized whole, so
    // entries it did not touch are kept as they were read.
    if (file.replace(toXml(root)))
        return true;
    qWarning("changes to %s are not saved: %s", qPrintable(path), qPrintable(file.lastError()));
    return false;
}

// Common path of the keyed stores. Arguments are checked and the value converted before the lock
// is taken, so a bad value never makes other processes wait, and any failure before writeBack()
// leaves the file's contents as they were.
bool store(const QString& path, const QVariant& value, const QStringList& keys, Missing missing)
{
    const QString keyPath = keys.join(QLatin1Char('.'));
    if (path.isEmpty() || !value.isValid() || keyPath.isEmpty())
        return false;
    // The value lands one level below each key of its path.
    if (keys.size() + PlistGuard::valueDepth(value) > PlistGuard::kMaxDepth) {
        // A list of texts stored at a.b counts 2 + 1 = 3 levels: the root, the dictionary under a,
        // and the list.
        qWarning("%s: refused to store at %s, the property list would nest deeper than %d levels", qPrintable(path),
                 qPrintable(keyPath), PlistGuard::kMaxDepth);
        return false;
    }
    Node item(PlistValue::toNode(value));
    if (!item)
        return false;

    // This object holds the lock until the function returns, which covers the read, the change and
    // the write.
    AtomicFile file(path);
    Node root = lockAndRead(file, path, missing);
    if (!root)
        return false;

    plist_t parent = parentOf(root.get(), keys);
    if (!parent)
        return false;
    // The dictionary takes ownership of the value and frees the one it replaces, so item must be
    // released; keeping it would free the node twice.
    plist_dict_set_item(parent, keys.last().toUtf8().constData(), item.release());
    return writeBack(file, path, root.get());
}

}  // namespace

bool PlistFile::createFileAtPath(const QString& path, const QVariant& value, const QString& keyPath)
{
    // The folder must exist already, as store() does not create one. Empty parts are kept by
    // split(), so a..b names an entry with an empty key in the middle.
    return store(path, value, keyPath.split(QLatin1Char('.')), Missing::Create);
}

bool PlistFile::addDataToPath(const QString& path, const QVariant& value, const QString& keyPath)
{
    return createFileAtPath(path, value, keyPath);
}

bool PlistFile::updateDataToPath(const QString& path, const QVariant& value, const QString& keyPath)
{
    return store(path, value, keyPath.split(QLatin1Char('.')), Missing::Fail);
}

bool PlistFile::setValueForKey(const QString& path, const QVariant& value, const QString& key)
{
    // A list of one key skips the splitting: a.b is here a single root entry of that name.
    return store(path, value, QStringList{key}, Missing::Create);
}

QVariant PlistFile::valueForKey(const QString& path, const QString& key)
{
    return lookUp(path, QStringList{key});
}

QVariant PlistFile::valueForKey(const QString& path, const QString& key, QMetaType::Type type)
{
    const QVariant value = valueForKey(path, key);
    // The type must match exactly. A missing entry is returned invalid without a warning, so the
    // caller can use its default.
    if (!value.isValid() || value.typeId() == type)
        return value;
    qWarning("%s: the setting %s holds a %s where a %s belongs; it is ignored", qPrintable(path), qPrintable(key),
             value.metaType().name(), QMetaType(type).name());
    return {};
}

bool PlistFile::modifyDataAtPath(const QString& path, const QString& key,
                                 const std::function<QVariant(const QVariant&)>& change)
{
    if (path.isEmpty() || key.isEmpty() || key.contains(QLatin1Char('.')) || !change)
        return false;
    // The lock file stands beside the list, so the folder has to exist before lock(). A failure
    // here is not tested; it shows when the lock or the write fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile file(path);
    Node root = lockAndRead(file, path, Missing::Create);
    if (!root)
        return false;
    const QByteArray name = key.toUtf8();
    plist_t current = plist_dict_get_item(root.get(), name.constData());
    // change runs with the lock held. It should be quick, and it must not store to the same file
    // through this class: that store would wait for this very lock and then fail.
    const QVariant next = change(current ? PlistValue::fromNode(current) : QVariant());
    // The root dictionary is the added 1. An invalid answer leaves without writing, which lets
    // change cancel the store.
    if (!next.isValid() || 1 + PlistGuard::valueDepth(next) > PlistGuard::kMaxDepth)
        return false;
    Node item(PlistValue::toNode(next));
    if (!item)
        return false;
    plist_dict_set_item(root.get(), name.constData(), item.release());
    return writeBack(file, path, root.get());
}

bool PlistFile::replaceRootDictionary(const QString& path, const QVariantMap& entries)
{
    // entries is itself the root, so no level is added to its depth.
    if (path.isEmpty() || PlistGuard::valueDepth(entries) > PlistGuard::kMaxDepth)
        return false;
    Node root(PlistValue::toNode(entries));
    if (!root)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile file(path);
    // The old contents are not parsed, so a damaged list can be replaced too. The lock is still
    // needed, or this write could land between another process's read and write and be undone.
    if (!file.lock()) {
        qWarning("changes to %s are not saved: %s", qPrintable(path), qPrintable(file.lastError()));
        return false;
    }
    return writeBack(file, path, root.get());
}

QVariant PlistFile::getDataFromPath(const QString& path, const QString& keyPath)
{
    return lookUp(path, keyPath.split(QLatin1Char('.')));
}

QVariantMap PlistFile::rootDictionary(const QString& path)
{
    QByteArray contents;
    if (path.isEmpty() || !readForLookUp(path, &contents))
        return {};
    const Node root = parseDictionary(path, contents);
    return root ? PlistValue::fromNode(root.get()).toMap() : QVariantMap();
}

QVariant PlistFile::rootValue(const QString& path)
{
    QByteArray contents;
    if (path.isEmpty() || !readForLookUp(path, &contents))
        return {};
    // Unlike rootDictionary(), this accepts a root of any type, so an array can be read as well.
    const Node root = parseAny(path, contents);
    return root ? PlistValue::fromNode(root.get()) : QVariant();
}

namespace {

QVariant lookUp(const QString& path, const QStringList& keys)
{
    // Joined without a separator, a path of nothing but dots counts as empty: "." splits into two
    // empty keys.
    if (path.isEmpty() || keys.join(QString()).isEmpty())
        return {};
    QByteArray contents;
    if (!readForLookUp(path, &contents))
        return {};
    const Node root = parseDictionary(path, contents);
    if (!root)
        return {};
    plist_t parent = parentOf(root.get(), keys);
    plist_t node = parent ? plist_dict_get_item(parent, keys.last().toUtf8().constData()) : nullptr;
    // node belongs to root, so it is converted to a QVariant before root is freed on return.
    return node ? PlistValue::fromNode(node) : QVariant();
}

}  // namespace

bool PlistFile::removeDataFromPath(const QString& path, const QString& key)
{
    if (path.isEmpty() || key.isEmpty())
        return false;
    AtomicFile file(path);
    QByteArray contents;
    // The lock is taken before reading, as in the stores. A missing file answers false and is not
    // created.
    if (!file.lock() || !file.read(&contents))
        return false;
    const Node root = parseDictionary(path, contents);
    if (!root)
        return false;
    // An absent key changes nothing in the tree, yet the file is still rewritten and the result is
    // that of the write.
    plist_dict_remove_item(root.get(), key.toUtf8().constData());
    return writeBack(file, path, root.get());
}
