#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include "Dismora/core/AppResources.h"
#include "Dismora/firmware_service/FirmwareVersionRules.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcTables, "dismora.fwtables")

namespace {

QMutex g_mutex;
FirmwareServiceTables g_tables;

// A list of names; false when it is missing or is not one. A list left out
// or misspelled would quietly name no model.
bool names(const QJsonObject& root, const char* key, QStringList* out, QString* error)
{
    const QJsonValue v = root.value(QLatin1String(key));
    if (v.isUndefined()) {
        *error = QStringLiteral("has no \"%1\" list").arg(QLatin1String(key));
        return false;
    }
    if (!v.isArray()) {
        *error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        return false;
    }
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) {
            *error = QStringLiteral("\"%1\" holds something other than a name").arg(QLatin1String(key));
            return false;
        }
        out->append(item.toString());
    }
    return true;
}

QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

QSet<QString> toSet(const std::set<std::string>& list)
{
    QSet<QString> out;
    for (const std::string& name : list)
        out.insert(QString::fromStdString(name));
    return out;
}

bool readModels(const QJsonObject& root, FirmwareServiceTables* t, QString* error)
{
    const QJsonValue models = root.value(QStringLiteral("models"));
    if (!models.isObject() || models.toObject().isEmpty()) {
        *error = QStringLiteral("\"models\" is missing or empty");
        return false;
    }
    const QJsonObject rows = models.toObject();
    static const QStringList rowKeys{QStringLiteral("folder"), QStringLiteral("reading"), QStringLiteral("comparison"),
                                     QStringLiteral("resourceTag")};
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const QJsonValue comparison = o.value(QStringLiteral("comparison"));
        const QJsonValue reading = o.value(QStringLiteral("reading"));
        if (!it.value().isObject() || !comparison.isString()) {
            *error = QStringLiteral("model \"%1\" has no comparison").arg(it.key());
            return false;
        }
        // An unknown comparison never finds a newer version, an unknown
        // reading reads none: the model would look up to date for good.
        if (!FirmwareVersionRules::isKnownComparison(comparison.toString())) {
            *error = QStringLiteral("model \"%1\" has an unknown comparison \"%2\"")
                         .arg(it.key(), comparison.toString());
            return false;
        }
        if (!reading.isString() || !FirmwareVersionText::isKnownReading(reading.toString())) {
            *error = QStringLiteral("model \"%1\" has no known reading").arg(it.key());
            return false;
        }
        for (auto key = o.begin(); key != o.end(); ++key) {
            if (!rowKeys.contains(key.key())) {
                *error = QStringLiteral("model \"%1\" has an unknown entry \"%2\"").arg(it.key(), key.key());
                return false;
            }
        }
        FirmwareModelRow r;
        r.folder = o.value(QStringLiteral("folder")).toString(it.key());
        r.reading = reading.toString();
        r.comparison = comparison.toString();
        r.resourceTag = o.value(QStringLiteral("resourceTag")).toBool();
        t->models.insert(it.key(), r);
    }
    return true;
}

// The tables of the file that are not lists of names; each must be there.
bool otherTables(const QJsonObject& root, QString* error)
{
    const struct {
        const char* key;
        bool (QJsonValue::*is)() const;
        const char* kind;
    } tables[] = {{"doubleLinkModel", &QJsonValue::isString, "a name"},
                  {"maskNames", &QJsonValue::isObject, "a table"},
                  {"pdFix", &QJsonValue::isArray, "a list"}};
    for (const auto& table : tables) {
        if (!(root.value(QLatin1String(table.key)).*table.is)()) {
            *error = QStringLiteral("has no \"%1\" (%2)").arg(QLatin1String(table.key), QLatin1String(table.kind));
            return false;
        }
    }
    return true;
}

void readPdFix(const QJsonObject& root, FirmwareServiceTables* t)
{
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
        t->pdFix.append(e);
    }
}

// What the engine's tables say of the service's models: the Realtek PD
// flag of a row and the part-mask lists, under each model's mask name.
void deriveFromEngine(const dmr::fw::FirmwareModelTables& engine, FirmwareServiceTables* t)
{
    const QSet<QString> realtekPd = toSet(engine.realtekPd);
    const QSet<QString> realtekScaler = toSet(engine.realtekWriteProtectType1)
                                            .unite(toSet(engine.realtekWriteProtectType2));
    for (auto it = t->models.begin(); it != t->models.end(); ++it) {
        it.value().realtekPd = realtekPd.contains(it.key());
        const QString maskName = t->maskName(it.key());
        if (t->isLegacy(it.key()))
            continue;
        (realtekScaler.contains(it.key()) ? t->realtekScaler : t->mstarScaler).insert(maskName);
        if (it.value().realtekPd)
            t->realtekPd.insert(maskName);
    }
}

// The first name of the file's lists that the model table lacks, if any.
QString unknownModel(const FirmwareServiceTables& t, const dmr::fw::FirmwareModelTables& engine)
{
    QStringList listed = t.legacyModels + t.maskNames.keys() + t.shortKeyModels.values()
                         + t.underscoreKeyModels.values();
    if (!t.doubleLinkModel.isEmpty())
        listed.append(t.doubleLinkModel);
    for (const PdFixEntry& e : t.pdFix)
        listed.append(e.model);
    for (const std::set<std::string>* list : {&engine.bridgeGroupA,
                                              &engine.bridgeGroupB,
                                              &engine.slowBus,
                                              &engine.legacyTiVersion,
                                              &engine.tiSecureProcedure,
                                              &engine.realtekPd,
                                              &engine.resourceVersion,
                                              &engine.resourceChecked,
                                              &engine.led,
                                              &engine.dsc,
                                              &engine.mic,
                                              &engine.visionBoard,
                                              &engine.usbScaler,
                                              &engine.dscWait,
                                              &engine.mstarLayout25,
                                              &engine.mstarLayout26,
                                              &engine.mstarLayout54,
                                              &engine.mstarExtraResource,
                                              &engine.mstarSecondTagScheme,
                                              &engine.mstarDscBypass,
                                              &engine.mstarScreenLock,
                                              &engine.micWholeBlockVerify,
                                              &engine.realtekWriteProtectType1,
                                              &engine.realtekWriteProtectType2}) {
        for (const std::string& name : *list)
            listed.append(QString::fromStdString(name));
    }
    for (const QString& name : listed) {
        if (!t.models.contains(name))
            return name;
    }
    return QString();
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
    return g_tables;
}

void FirmwareServiceTables::install(const FirmwareServiceTables& tables)
{
    QMutexLocker lock(&g_mutex);
    g_tables = tables;
}

bool FirmwareServiceTables::installShipped(QString* error)
{
    FirmwareServiceTables service;
    dmr::fw::FirmwareModelTables engine;
    if (!loadJson(AppResources::resourceDir() + QStringLiteral("/FirmwareService.json"), &service, &engine, error))
        return false;
    dmr::fw::FirmwareModelTables::install(engine);
    install(service);
    qCInfo(lcTables, "firmware model data of %lld models installed", static_cast<long long>(service.models.size()));
    return true;
}

bool FirmwareServiceTables::loadJson(const QString& path, FirmwareServiceTables* out,
                                     dmr::fw::FirmwareModelTables* engine, QString* error)
{
    const auto fail = [&](const QString& message) {
        *error = path + QStringLiteral(": ") + message;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read"));
    const QByteArray text = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (!doc.isObject())
        return fail(QStringLiteral("is not a JSON object (%1)").arg(parseError.errorString()));
    std::string engineError;
    dmr::fw::FirmwareModelTables e;
    if (!dmr::fw::FirmwareModelTables::fromJson(text.toStdString(), path.toStdString(), &e, &engineError)) {
        *error = QString::fromStdString(engineError);
        return false;
    }
    const QJsonObject root = doc.object();
    FirmwareServiceTables t;
    QString message;
    QStringList shortKey, underscoreKey;
    if (!readModels(root, &t, &message) || !names(root, "legacyModels", &t.legacyModels, &message)
        || !names(root, "shortKeyModels", &shortKey, &message)
        || !names(root, "underscoreKeyModels", &underscoreKey, &message) || !otherTables(root, &message))
        return fail(message);
    t.shortKeyModels = toSet(shortKey);
    t.underscoreKeyModels = toSet(underscoreKey);
    t.doubleLinkModel = root.value(QStringLiteral("doubleLinkModel")).toString();
    const QJsonObject maskNames = root.value(QStringLiteral("maskNames")).toObject();
    for (auto it = maskNames.begin(); it != maskNames.end(); ++it)
        t.maskNames.insert(it.key(), it.value().toString());
    readPdFix(root, &t);
    const QString unknown = unknownModel(t, e);
    if (!unknown.isEmpty())
        return fail(QStringLiteral("\"%1\" is listed but has no row in \"models\"").arg(unknown));
    deriveFromEngine(e, &t);
    *out = t;
    *engine = e;
    return true;
}
