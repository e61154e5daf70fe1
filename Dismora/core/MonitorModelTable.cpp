#include "Dismora/core/MonitorModelTable.h"

#include "Dismora/core/AppResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModelTable, "dismora.models")

namespace {

bool readStrings(const QJsonObject& root, const char* key, QStringList* out)
{
    for (const QJsonValue& v : root.value(QLatin1String(key)).toArray()) {
        if (!v.isString())
            return false;
        out->append(v.toString());
    }
    return true;
}

bool readProductRow(const QJsonObject& o, MonitorModelTable::ProductRow* row)
{
    using Kind = MonitorModelTable::ProductRow::Kind;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("allMacs"))
        row->kind = Kind::AllMacs;
    else if (kind == QLatin1String("model"))
        row->kind = Kind::Model;
    else if (kind == QLatin1String("readExtendId"))
        row->kind = Kind::ReadExtendId;
    else if (kind == QLatin1String("none"))
        row->kind = Kind::None;
    else
        return false;
    for (const QJsonValue& id : o.value(QStringLiteral("productIds")).toArray())
        row->productIds.append(id.toInt());
    row->monitorId = static_cast<std::uint16_t>(o.value(QStringLiteral("monitorId")).toInt());
    if (o.contains(QStringLiteral("extendId")))
        row->extendId = static_cast<std::uint16_t>(o.value(QStringLiteral("extendId")).toInt());
    row->firmwareModel = o.value(QStringLiteral("firmwareModel")).toString();
    for (const QJsonValue& m : o.value(QStringLiteral("matches")).toArray()) {
        const QJsonObject match = m.toObject();
        const int extend = match.value(QStringLiteral("extendId")).toInt(-1);
        const int word = match.value(QStringLiteral("monitorId")).toInt(-1);
        if (extend < 1 || extend > 0x3FF || word < 1 || word > 0xFFFF)
            return false;
        row->matches.append({static_cast<std::uint16_t>(extend), static_cast<std::uint16_t>(word)});
    }
    if (row->productIds.isEmpty())
        return false;
    if ((row->kind == Kind::AllMacs || row->kind == Kind::Model) && row->monitorId == 0)
        return false;
    return row->kind != Kind::ReadExtendId || (!row->firmwareModel.isEmpty() && !row->matches.isEmpty());
}

}  // namespace

const MonitorModelTable::ProductRow::ExtendMatch* MonitorModelTable::ProductRow::match(std::uint16_t extend) const
{
    for (const ExtendMatch& m : matches) {
        if (m.extendId == extend)
            return &m;
    }
    return nullptr;
}

const MonitorModelTable::ProductRow* MonitorModelTable::findProduct(int productId) const
{
    for (const ProductRow& row : productRows) {
        if (row.productIds.contains(productId))
            return &row;
    }
    return nullptr;
}

std::optional<MonitorModelTable> MonitorModelTable::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = path + QStringLiteral(": ") + parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    MonitorModelTable table;
    for (const QJsonValue& v : root.value(QStringLiteral("gsyncModels")).toArray()) {
        const QJsonObject o = v.toObject();
        GSyncModel model{o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("type")).toInt()};
        if (model.name.isEmpty() || model.type < 1 || model.type > 4) {
            *error = path + QStringLiteral(": a G-SYNC model needs a name and a type from 1 to 4");
            return std::nullopt;
        }
        table.gsyncModels.append(model);
    }
    if (!readStrings(root, "smartMonitors", &table.smartMonitors) || !readStrings(root, "mdModels", &table.mdModels)) {
        *error = path + QStringLiteral(": model lists hold names only");
        return std::nullopt;
    }
    for (const QJsonValue& v : root.value(QStringLiteral("dscModelNumbers")).toArray())
        table.dscModelNumbers.append(static_cast<std::uint32_t>(v.toDouble()));
    for (const QJsonValue& v : root.value(QStringLiteral("productRows")).toArray()) {
        ProductRow row;
        if (!readProductRow(v.toObject(), &row)) {
            *error = path + QStringLiteral(": malformed product row ")
                + QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            return std::nullopt;
        }
        table.productRows.append(row);
    }
    return table;
}

const MonitorModelTable& MonitorModelTable::instance()
{
    static const MonitorModelTable table = [] {
        QString error;
        auto loaded = load(AppResources::modelTablesFile(), &error);
        if (!loaded) {
            qCWarning(lcModelTable) << "model tables unavailable:" << error;
            return MonitorModelTable();
        }
        return *loaded;
    }();
    return table;
}
