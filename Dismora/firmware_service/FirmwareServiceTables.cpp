#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include "Dismora/core/AppResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

#include <optional>

Q_LOGGING_CATEGORY(lcTables, "dismora.fwtables")

namespace {

QMutex g_mutex;
std::optional<FirmwareServiceTables> g_tables;

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& item : v.toArray())
        out.append(item.toString());
    return out;
}

QSet<QString> stringSet(const QJsonValue& v)
{
    const QStringList list = strings(v);
    return QSet<QString>(list.begin(), list.end());
}

}  // namespace

const FirmwareModelRow* FirmwareServiceTables::row(const QString& model) const
{
    const auto it = models.constFind(model);
    return it == models.constEnd() ? nullptr : &it.value();
}

FirmwareServiceTables FirmwareServiceTables::current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_tables) {
        FirmwareServiceTables t;
        QString error;
        if (!loadJson(AppResources::resourceDir() + QStringLiteral("/FirmwareService.json"), &t, &error))
            qCWarning(lcTables, "firmware service tables not read: %s", qPrintable(error));
        g_tables = t;
    }
    return *g_tables;
}

void FirmwareServiceTables::install(const FirmwareServiceTables& tables)
{
    QMutexLocker lock(&g_mutex);
    g_tables = tables;
}

bool FirmwareServiceTables::loadJson(const QString& path, FirmwareServiceTables* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": ") + parseError.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    FirmwareServiceTables t;
    const QJsonObject models = root.value(QStringLiteral("models")).toObject();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        FirmwareModelRow r;
        r.folder = o.value(QStringLiteral("folder")).toString(it.key());
        r.reading = o.value(QStringLiteral("reading")).toString(QStringLiteral("none"));
        r.comparison = o.value(QStringLiteral("comparison")).toString();
        r.resourceTag = o.value(QStringLiteral("resourceTag")).toBool();
        r.realtekPd = o.value(QStringLiteral("realtekPd")).toBool();
        t.models.insert(it.key(), r);
    }
    t.legacyModels = strings(root.value(QStringLiteral("legacyModels")));
    t.doubleLinkModel = root.value(QStringLiteral("doubleLinkModel")).toString();
    t.shortKeyModels = stringSet(root.value(QStringLiteral("shortKeyModels")));
    t.underscoreKeyModels = stringSet(root.value(QStringLiteral("underscoreKeyModels")));
    const QJsonObject maskNames = root.value(QStringLiteral("maskNames")).toObject();
    for (auto it = maskNames.begin(); it != maskNames.end(); ++it)
        t.maskNames.insert(it.key(), it.value().toString());
    t.mstarScaler = stringSet(root.value(QStringLiteral("mstarScaler")));
    t.realtekScaler = stringSet(root.value(QStringLiteral("realtekScaler")));
    t.realtekPd = stringSet(root.value(QStringLiteral("realtekPd")));
    for (const QJsonValue& v : root.value(QStringLiteral("pdFix")).toArray()) {
        const QJsonObject o = v.toObject();
        PdFixEntry e;
        e.model = o.value(QStringLiteral("model")).toString();
        e.triggerVersion = o.value(QStringLiteral("trigger")).toString();
        e.folder = o.value(QStringLiteral("folder")).toString();
        e.productLine = o.value(QStringLiteral("productLine")).toString();
        for (const QJsonValue& p : o.value(QStringLiteral("pairs")).toArray())
            e.serialListsAndFolders.append({p.toObject().value(QStringLiteral("list")).toString(),
                                            p.toObject().value(QStringLiteral("folder")).toString()});
        t.pdFix.append(e);
    }
    *out = t;
    return true;
}
