/*
 * Turns a monitor's ID word and extended ID into a firmware model name through a table read from a
 * JSON file. Text is parsed into a local table and handed over only when every section has passed
 * its checks, so a refused file never leaves a half-filled table with the caller. The accepted
 * table sits in one process-wide slot: installShipped fills it after comparing its names with the
 * known models, and instance fills it on first use if nothing is there yet.
 */
#include "Dismora/settings_ui/FirmwareModelTable.h"

#include "Dismora/core/AppResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcFirmwareModels, "dismora.firmwaremodels")

namespace {

// Empty until a table is stored, which lets instance tell a table not loaded yet from one loaded
// without entries.
std::optional<FirmwareModelTable>& installed()
{
    static std::optional<FirmwareModelTable> table;
    return table;
}

QString shippedPath()
{
    return AppResources::resourceDir() + QStringLiteral("/FirmwareModels.json");
}

// One table of numbered names; false with the reason when it is missing, a
// key is not a number up to highest or a value is not a name.
bool readNumbered(const QJsonObject& root, const char* key, int highest, QMap<int, QString>* into, QString* error)
{
    const QJsonValue section = root.value(QLatin1String(key));
    if (!section.isObject()) {
        *error = QStringLiteral("has no \"%1\" table").arg(QLatin1String(key));
        return false;
    }
    const QJsonObject rows = section.toObject();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        bool ok = false;
        const int number = it.key().toInt(&ok);
        if (!ok || number < 0 || number > highest) {
            *error = QStringLiteral("\"%1\" has a key \"%2\" that is not a number from 0 to %3")
                         .arg(QLatin1String(key), it.key())
                         .arg(highest);
            return false;
        }
        if (!it.value().isString()) {
            *error = QStringLiteral("\"%1\" %2 is not a name").arg(QLatin1String(key), it.key());
            return false;
        }
        // Keys are compared as numbers, so "5" and "05" land on one entry and the row read later
        // wins.
        into->insert(number, it.value().toString());
    }
    return true;
}

bool readFile(const QString& path, FirmwareModelTable* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": cannot be read");
        return false;
    }
    if (!FirmwareModelTable::fromJsonText(file.readAll(), out, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

}  // namespace

// Bit 15 picks the table. 0x4500 has bit 14 set and bit 15 clear, so its high byte 0x45 masked
// with 0x3F looks up model index 5; 0xC000 with extended ID 300 looks up 300 in the other table. A
// number without an entry yields an empty name.
QString FirmwareModelTable::modelName(std::uint16_t monitorId, std::uint16_t extendId) const
{
    if ((monitorId & 0x4000) == 0)
        return QString();
    if ((monitorId & 0x8000) == 0)
        return m_byModelIndex.value((monitorId >> 8) & 0x3F);
    return m_byExtendedId.value(extendId);
}

QString FirmwareModelTable::unknownModel(const QSet<QString>& knownModels) const
{
    for (const QStringList& names : {m_byModelIndex.values(), m_byExtendedId.values(), m_alwaysCompact}) {
        for (const QString& name : names) {
            if (!knownModels.contains(name))
                return name;
        }
    }
    return QString();
}

bool FirmwareModelTable::fromJsonText(const QByteArray& text, FirmwareModelTable* out, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // Broken text gives a null document, so this one test refuses both unparsable input and a
    // valid file whose top level is an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("is not a JSON object (%1)").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    FirmwareModelTable table;
    // A table left out would quietly take every monitor for one without an update.
    if (!readNumbered(root, "byModelIndex", 0x3F, &table.m_byModelIndex, error)
        || !readNumbered(root, "byExtendedId", 0x3FF, &table.m_byExtendedId, error))
        return false;
    const QJsonValue compact = root.value(QStringLiteral("alwaysCompact"));
    if (!compact.isArray()) {
        *error = QStringLiteral("has no \"alwaysCompact\" list");
        return false;
    }
    for (const QJsonValue& name : compact.toArray()) {
        if (!name.isString()) {
            *error = QStringLiteral("\"alwaysCompact\" holds something other than a name");
            return false;
        }
        table.m_alwaysCompact.append(name.toString());
    }
    *out = table;
    return true;
}

bool FirmwareModelTable::installShipped(const QSet<QString>& knownModels, QString* error)
{
    FirmwareModelTable table;
    if (!readFile(shippedPath(), &table, error))
        return false;
    // Checked before the store below, so a name outside knownModels leaves whatever was installed
    // earlier in place.
    const QString unknown = table.unknownModel(knownModels);
    if (!unknown.isEmpty()) {
        *error = shippedPath() + QStringLiteral(": \"%1\" is not a model of the firmware model data").arg(unknown);
        return false;
    }
    installed() = table;
    return true;
}

const FirmwareModelTable& FirmwareModelTable::instance()
{
    if (!installed()) {
        // Pieces started without the application's start-up read the
        // shipped file as it is.
        FirmwareModelTable table;
        QString error;
        if (!readFile(shippedPath(), &table, &error))
            qCWarning(lcFirmwareModels, "firmware model table unavailable: %s", qPrintable(error));
        // Stored even after a failed read: the empty table then answers lookups with no name, and
        // the file is neither tried nor logged again here.
        installed() = table;
    }
    return *installed();
}
