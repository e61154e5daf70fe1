/*
 * Converts the engine's parsed model data into the service's Qt tables and keeps the installed set
 * behind a mutex. installShipped() reads the two shipped files and then installs the engine's, the
 * service's and the monitor tables; loadJson() reads a single service file and hands the results
 * to its caller without installing them. Both go through serviceTables() for the conversion.
 * current() returns a copy, so an install() never changes tables somebody is working with.
 */
#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include "Dismora/core/AppResources.h"
#include "Dismora/firmware_service/FirmwareModelTable.h"
#include "Dismora/firmware_service/FirmwareVersionRules.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcTables, "dismora.fwtables")

namespace {

QMutex g_mutex;
FirmwareServiceTables g_tables;

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QSet<QString> toSet(const std::set<std::string>& list)
{
    QSet<QString> out;
    for (const std::string& name : list)
        out.insert(text(name));
    return out;
}

QSet<QString> toSet(const std::vector<std::string>& list)
{
    return toSet(std::set<std::string>(list.begin(), list.end()));
}

// Lets the engine's reader ask which reading and comparison words this service knows, without the
// engine depending on the service's classes. Built once, at the first call.
const dmr::fw::FirmwareModelData::Vocabulary& vocabulary()
{
    static const dmr::fw::FirmwareModelData::Vocabulary known{
        [](const std::string& reading) { return FirmwareVersionText::isKnownReading(text(reading)); },
        [](const std::string& comparison) { return FirmwareVersionRules::isKnownComparison(text(comparison)); }};
    return known;
}

// The service's tables of what the file said, and what the engine's tables
// say of its models: the Realtek PD flag of a row and the part-mask lists,
// under each model's mask name.
FirmwareServiceTables serviceTables(const dmr::fw::FirmwareModelData& data)
{
    FirmwareServiceTables t;
    for (const auto& [model, row] : data.models)
        t.models.insert(text(model), {text(row.folder), text(row.reading), text(row.comparison), row.resourceTag});
    for (const std::string& name : data.legacyModels)
        t.legacyModels.append(text(name));
    t.doubleLinkModel = text(data.doubleLinkModel);
    t.shortKeyModels = toSet(data.shortKeyModels);
    t.underscoreKeyModels = toSet(data.underscoreKeyModels);
    for (const auto& [model, maskName] : data.maskNames)
        t.maskNames.insert(text(model), text(maskName));
    for (const dmr::fw::PdFixRule& rule : data.pdFix) {
        PdFixEntry e;
        e.model = text(rule.model);
        e.triggerVersion = text(rule.trigger);
        e.folder = text(rule.folder);
        e.productLine = text(rule.productLine);
        for (const auto& [list, folder] : rule.serialListsAndFolders)
            e.serialListsAndFolders.append({text(list), text(folder)});
        t.pdFix.append(e);
    }
    const QSet<QString> realtekPd = toSet(data.engine.realtekPd);
    // Both write-protect types count as Realtek scalers; a model in neither list is taken for an
    // MStar one below.
    const QSet<QString> realtekScaler = toSet(data.engine.realtekWriteProtectType1)
                                            .unite(toSet(data.engine.realtekWriteProtectType2));
    // The engine lists models by their own names, while the part-mask lists hold mask names: a
    // model X with mask name M that is on a write-protect list puts M, not X, into realtekScaler.
    // A legacy model gets its realtekPd flag but enters none of the mask lists.
    for (auto it = t.models.begin(); it != t.models.end(); ++it) {
        it.value().realtekPd = realtekPd.contains(it.key());
        const QString maskName = t.maskName(it.key());
        if (t.isLegacy(it.key()))
            continue;
        (realtekScaler.contains(it.key()) ? t.realtekScaler : t.mstarScaler).insert(maskName);
        if (it.value().realtekPd)
            t.realtekPd.insert(maskName);
    }
    return t;
}

}  // namespace

// The pointer leads into this object's own map, so it holds only while the object lives unchanged;
// keep the copy from current() in a variable while using it. Null for an unknown model.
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

bool FirmwareServiceTables::loadJson(const QString& path, FirmwareServiceTables* out,
                                     dmr::fw::FirmwareModelTables* engine, QString* error)
{
    dmr::fw::FirmwareModelData data;
    std::string reason;
    // The outputs are written only after a successful read, so a failed load leaves the caller's
    // tables as they were and sets just the error.
    if (!dmr::fw::FirmwareModelData::readServiceFile(path.toStdString(), vocabulary(), &data, &reason)) {
        *error = text(reason);
        return false;
    }
    *out = serviceTables(data);
    *engine = data.engine;
    return true;
}

bool FirmwareServiceTables::readShipped(dmr::fw::FirmwareModelData* out, QString* error)
{
    const std::string dir = AppResources::resourceDir().toStdString();
    std::string reason;
    if (!dmr::fw::FirmwareModelData::read(dir + "/FirmwareService.json", dir + "/FirmwareModels.json", vocabulary(),
                                          out, &reason)) {
        *error = text(reason);
        return false;
    }
    return true;
}

bool FirmwareServiceTables::installShipped(QString* error)
{
    dmr::fw::FirmwareModelData data;
    // Both files are read in full before the first install, so a failure here leaves all three
    // installed tables untouched.
    if (!readShipped(&data, error))
        return false;
    dmr::fw::FirmwareModelTables::install(data.engine);
    const FirmwareServiceTables service = serviceTables(data);
    install(service);
    FirmwareModelTable::install(FirmwareModelTable(data.monitors));
    qCInfo(lcTables, "firmware model data of %lld models installed", static_cast<long long>(service.models.size()));
    return true;
}
