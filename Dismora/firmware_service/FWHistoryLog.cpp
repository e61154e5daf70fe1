#include "Dismora/firmware_service/FWHistoryLog.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware_service/FWNoticeXMLParser.h"
#include "platform/core/Paths.h"
#include "shared/AtomicFile.h"
#include "shared/PlistFile.h"
#include "shared/PlistGuard.h"
#include "shared/PlistValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHistory, "dismora.fwhistory")

namespace {

const QByteArray kEmptyDictionary =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict/>\n</plist>\n";

enum class FileState { Missing, Dictionary, Damaged, NotAFile };

// Reads a property list's root dictionary. What is no regular file of bounded
// size (a FIFO, a link to a device, a huge file) is the user's to mend: it is
// said, read as no history and neither set aside nor written.
FileState readDictionary(const QString& path, QVariantMap* out)
{
    AtomicFile file(path);
    if (!file.exists())
        return FileState::Missing;
    QByteArray contents;
    if (!file.read(&contents)) {
        qCWarning(lcHistory, "the firmware history %s %s; it is left as it is and no history is kept", qPrintable(path),
                  qPrintable(file.lastError()));
        return FileState::NotAFile;
    }
    if (contents.isEmpty() || !PlistGuard::fileReadable(contents))
        return FileState::Damaged;
    plist_t root = nullptr;
    plist_from_memory(contents.constData(), static_cast<std::uint32_t>(contents.size()), &root);
    if (!root)
        return FileState::Damaged;
    const bool dictionary = plist_get_node_type(root) == PLIST_DICT;
    if (dictionary && out)
        *out = PlistValue::fromNode(root).toMap();
    plist_free(root);
    return dictionary ? FileState::Dictionary : FileState::Damaged;
}

void setAside(const QString& path)
{
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        qCWarning(lcHistory, "damaged firmware history set aside as %s; a new one is started", qPrintable(aside));
    else
        qCWarning(lcHistory, "damaged firmware history %s cannot be set aside", qPrintable(path));
}

// Keeps a copy of a history file whose entries are damaged beside it, as
// "<file>.damaged", before the damaged entries are dropped from it.
void keepDamagedCopy(const QString& path)
{
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::copy(path, aside))
        qCWarning(lcHistory, "damaged entries of the firmware history dropped; the file as it was is kept as %s",
                  qPrintable(aside));
    else
        qCWarning(lcHistory, "damaged entries of the firmware history dropped; %s could not be kept",
                  qPrintable(aside));
}

// A record dictionary the store can write back, with its time as a signed
// 64-bit number: a record without one would show and sort as updated in
// 1970, one past that range (read unsigned) would be written back as -1.
bool isSoundRecord(const QVariant& item)
{
    if (item.typeId() != QMetaType::QVariantMap)
        return false;
    if (item.toMap().value(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI")).typeId() != QMetaType::LongLong)
        return false;
    plist_t node = PlistValue::toNode(item);
    if (!node)
        return false;
    plist_free(node);
    return true;
}

QString take(const QVariantMap& data, const char* first, const char* second, bool* found)
{
    const QString a = QString::fromLatin1(first);
    const QString b = QString::fromLatin1(second);
    *found = data.contains(a) || data.contains(b);
    return data.contains(a) ? data.value(a).toString() : data.value(b).toString();
}

}  // namespace

QString FWHistoryLog::logFilePath()
{
    return QString::fromStdString(dmr::Paths::firmwareHistoryFile());
}

QString FWHistoryLog::supportFolder()
{
    return QString::fromStdString(dmr::Paths::supportDir());
}

bool FWHistoryLog::isLogFileExists()
{
    return QFileInfo::exists(logFilePath());
}

bool FWHistoryLog::isUsableKey(const QString& key)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$"));
    return plain.match(key).hasMatch();
}

void FWHistoryLog::createFile(const QString& folder, const QString& file)
{
    if (!dmr::Paths::ensureDir(folder.toStdString()))
        qCWarning(lcHistory, "Error: Create folder failed %s", qPrintable(folder));
    if (readDictionary(file, nullptr) == FileState::Damaged)
        setAside(file);
    AtomicFile store(file);
    if (!store.lock()) {
        qCWarning(lcHistory, "%s cannot be locked: %s", qPrintable(file), qPrintable(store.lastError()));
        return;
    }
    // What a write killed part way left behind goes now, not at the next write.
    store.removeLeftovers();
    if (!store.exists()) {
        // Private to the user, as the other stores are.
        const bool written = store.replace(kEmptyDictionary);
        qCInfo(lcHistory, "isWritten = %d", written ? 1 : 0);
    }
}

void FWHistoryLog::createHistoryFile()
{
    createFile(supportFolder(), logFilePath());
}

bool FWHistoryLog::append(const QString& file, const QVariantMap& record, const QString& key)
{
    if (!isUsableKey(key))
        return false;
    dmr::Paths::ensureParentDir(file.toStdString());
    if (readDictionary(file, nullptr) == FileState::Damaged)
        setAside(file);
    const bool written = PlistFile::modifyDataAtPath(file, key, [&](const QVariant& old) {
        // A monitor's entry is a list of record dictionaries. Anything else
        // in it (an entry or record of another type, a value the store cannot
        // write back) would fail every later write of that monitor: the file
        // as it was is kept beside it, and the records that are sound stay.
        QVariantList kept;
        bool damaged = old.isValid() && old.typeId() != QMetaType::QVariantList;
        for (const QVariant& item : old.toList()) {
            if (isSoundRecord(item))
                kept.append(item);
            else
                damaged = true;
        }
        if (damaged)
            keepDamagedCopy(file);
        kept.append(record);
        return QVariant(kept);
    });
    if (!written)
        qCWarning(lcHistory, "the firmware update's record is not in the history: %s cannot be written",
                  qPrintable(file));
    return written;
}

bool FWHistoryLog::saveLog(const QVariantMap& record, const QString& key)
{
    return append(logFilePath(), record, key);
}

QVariantMap FWHistoryLog::readAllLog()
{
    QVariantMap all;
    readDictionary(logFilePath(), &all);
    return all;
}

QVariantList FWHistoryLog::readLogForMonitor(const QString& key)
{
    // Damaged records are not shown; the next record of the monitor drops
    // them and keeps the file as it was aside.
    QVariantList list;
    for (const QVariant& item : readAllLog().value(key).toList()) {
        if (isSoundRecord(item))
            list.append(item);
    }
    std::stable_sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI")).toLongLong()
               > b.toMap().value(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI")).toLongLong();
    });
    return list;
}

QVariantList FWHistoryLog::readLogForCurrentMonitor()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    return app ? readLogForMonitor(app->readMonitorID()) : QVariantList();
}

QString FWHistoryLog::pendingFilePath(const QString& key)
{
    return supportFolder() + u'/' + key;
}

void FWHistoryLog::createUSBFWUpdateConfigFile(const QString& key)
{
    if (isUsableKey(key))
        createFile(supportFolder(), pendingFilePath(key));
}

bool FWHistoryLog::saveUSBFWUpdateHistory(const QVariantMap& record, const QString& key)
{
    return isUsableKey(key) && append(pendingFilePath(key), record, key);
}

bool FWHistoryLog::isUSBFWUpdateConfigFileExists(const QString& key)
{
    return isUsableKey(key) && QFileInfo::exists(pendingFilePath(key));
}

bool FWHistoryLog::deleteFile(const QString& key)
{
    if (!isUsableKey(key))
        return false;
    const QString path = pendingFilePath(key);
    qCInfo(lcHistory, "Delete File at Path : %s", qPrintable(path));
    return QFile::remove(path);
}

QVariantMap FWHistoryLog::readAllLog(const QString& key)
{
    QVariantMap all;
    if (isUsableKey(key))
        readDictionary(pendingFilePath(key), &all);
    return all;
}

QVariantMap FWHistoryModel::generateDictionaryWithData() const
{
    QVariantMap d;
    d.insert(QStringLiteral("KEY_FW_MONITOR_NAME"), strMonitorName);
    d.insert(QStringLiteral("KEY_FW_UPDATE_DATE"), strUpdateDate);
    d.insert(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI"), lUpdateDateInMilliSecond);
    d.insert(QStringLiteral("KEY_FW_UPDATE_VERSION"), strUpdateVersion);
    d.insert(QStringLiteral("KEY_FW_UPDATE_NOTICE"), strUpdateNotice);
    if (hasUpdateDesc)
        d.insert(QStringLiteral("KEY_FW_UPDATE_DESC"), strUpdateDesc);
    d.insert(QStringLiteral("KEY_FW_SAVED_LANG"), iSavedLanguage);
    d.insert(QStringLiteral("KEY_ALL_LANG_NOTICE"), dictionaryAllLanguage);
    return d;
}

void FWHistoryModel::updateModelData(const QVariantMap& data)
{
    bool found = false;
    QString v = take(data, "KEY_FW_UPDATE_DATE", "release_date", &found);
    if (found)
        strUpdateDate = v;
    v = take(data, "KEY_FW_UPDATE_VERSION", "version", &found);
    if (found)
        strUpdateVersion = v;
    v = take(data, "KEY_FW_UPDATE_NOTICE", "item", &found);
    if (found)
        strUpdateNotice = v;
    v = take(data, "KEY_FW_UPDATE_DESC", "update_desc", &found);
    if (found) {
        strUpdateDesc = v;
        hasUpdateDesc = true;
    }
}

void FWHistoryModel::dictionaryToModel(const QVariantMap& stored)
{
    updateModelData(stored);
    if (stored.contains(QStringLiteral("KEY_FW_MONITOR_NAME")))
        strMonitorName = stored.value(QStringLiteral("KEY_FW_MONITOR_NAME")).toString();
    if (stored.contains(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI")))
        lUpdateDateInMilliSecond = stored.value(QStringLiteral("KEY_FW_UPDATE_DATE_IN_MILLI")).toLongLong();
    if (stored.contains(QStringLiteral("KEY_FW_SAVED_LANG")))
        iSavedLanguage = stored.value(QStringLiteral("KEY_FW_SAVED_LANG")).toLongLong();
    if (stored.contains(QStringLiteral("KEY_ALL_LANG_NOTICE")))
        dictionaryAllLanguage = stored.value(QStringLiteral("KEY_ALL_LANG_NOTICE")).toMap();
    updateModelData(
        FWNoticeXMLParser::noticeForLanguage(dictionaryAllLanguage, QVGenericHelper::appLanguageAtRuntime()));
}
