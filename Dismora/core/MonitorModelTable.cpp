/*
 * Reads the model data from JSON, checks it strictly and serves it as one table for the process.
 * The helpers check one value each and throw on the first bad one; load() turns that into an error
 * text, so a table is either complete or not there. installShipped() puts a loaded table into a
 * shared holder, which instance() prefers over its own copy read on first use. Lookups scan in
 * file order, and the first hit wins.
 */
#include "Dismora/core/MonitorModelTable.h"

#include "Dismora/core/AppResources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

Q_LOGGING_CATEGORY(lcModelTable, "dismora.models")

namespace {

// A table refused, with the reason; caught where load() ends.
struct Refused {
    // Holds the reason without the path, which load() puts in front.
    QString reason;
};

// Being noreturn, it lets the checks below go on without an else branch: past a refuse() the
// tested condition holds.
[[noreturn]] void refuse(const QString& reason)
{
    throw Refused{reason};
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A whole number from low to high; JSON has only one kind of number.
bool isWhole(const QJsonValue& v, double low, double high)
{
    // The trip through qint64 drops a fraction, so 3.5 comes back as 3 and fails the comparison.
    // Both limits are inclusive.
    return v.isDouble() && v.toDouble() == static_cast<double>(static_cast<qint64>(v.toDouble())) && v.toDouble() >= low
           && v.toDouble() <= high;
}

qint64 wholeAt(const QJsonObject& o, const char* key, double low, double high, const QString& whose)
{
    // A missing key gives an undefined value, which is no number and is refused like a wrong one.
    // The text then reads, for example: product row 2 has no "monitorId" from 1 to 65535.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!isWhole(v, low, high))
        refuse(whose + QStringLiteral(" has no ") + quoted(QLatin1String(key)) + QStringLiteral(" from ")
               + QString::number(low) + QStringLiteral(" to ") + QString::number(high));
    return static_cast<qint64>(v.toDouble());
}

// Every table is there and is a list: one left out or misspelled would read
// as "no model" in silence.
QJsonArray listAt(const QJsonObject& root, const char* key)
{
    const QJsonValue v = root.value(QLatin1String(key));
    if (!v.isArray())
        refuse(quoted(QLatin1String(key)) + QStringLiteral(" is missing or not a list"));
    return v.toArray();
}

// An empty list passes, an empty name does not.
QStringList namesAt(const QJsonObject& root, const char* key)
{
    QStringList out;
    for (const QJsonValue& v : listAt(root, key)) {
        if (!v.isString() || v.toString().isEmpty())
            refuse(quoted(QLatin1String(key)) + QStringLiteral(" holds something other than a name"));
        out.append(v.toString());
    }
    return out;
}

// Reads one row and checks the fields its kind needs. The index counts from 0, while messages
// count rows from 1.
MonitorModelTable::ProductRow readProductRow(const QJsonValue& value, qsizetype index)
{
    using Kind = MonitorModelTable::ProductRow::Kind;
    const QString whose = QStringLiteral("product row ") + QString::number(index + 1);
    if (!value.isObject())
        refuse(whose + QStringLiteral(" is not a table"));
    const QJsonObject o = value.toObject();
    MonitorModelTable::ProductRow row;
    // A missing or non-text kind reads as an empty string and ends in the refusal below.
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("allMacs"))
        row.kind = Kind::AllMacs;
    else if (kind == QLatin1String("model"))
        row.kind = Kind::Model;
    else if (kind == QLatin1String("readExtendId"))
        row.kind = Kind::ReadExtendId;
    else if (kind == QLatin1String("none"))
        row.kind = Kind::None;
    else
        refuse(whose + QStringLiteral(" has no known \"kind\""));
    const QJsonValue ids = o.value(QStringLiteral("productIds"));
    // A missing "productIds", or one that is no list, gives an empty array here and is caught by
    // the check after the loop.
    for (const QJsonValue& id : ids.toArray()) {
        if (!isWhole(id, 0, 0xFFFF))
            refuse(whose + QStringLiteral(" has a product ID that is not a number from 0 to 65535"));
        row.productIds.append(id.toInt());
    }
    if (row.productIds.isEmpty())
        refuse(whose + QStringLiteral(" has no \"productIds\""));
    // The lower limit is 1 because callers take a monitor ID of 0 as not yet known. The other
    // kinds leave the field at 0.
    if (row.kind == Kind::AllMacs || row.kind == Kind::Model)
        row.monitorId = static_cast<std::uint16_t>(wholeAt(o, "monitorId", 1, 0xFFFF, whose));
    // Optional, and 0 is allowed: an absent value tells callers to keep the extended ID they have,
    // a 0 tells them to clear it.
    if (o.contains(QStringLiteral("extendId")))
        row.extendId = static_cast<std::uint16_t>(wholeAt(o, "extendId", 0, 0x3FF, whose));
    if (row.kind == Kind::ReadExtendId) {
        const QJsonValue model = o.value(QStringLiteral("firmwareModel"));
        if (!model.isString() || model.toString().isEmpty())
            refuse(whose + QStringLiteral(" has no \"firmwareModel\" name"));
        row.firmwareModel = model.toString();
        for (const QJsonValue& m : o.value(QStringLiteral("matches")).toArray()) {
            if (!m.isObject())
                refuse(whose + QStringLiteral(" has a match that is not a table"));
            // The range fits the 10-bit mask callers put on the reading. Since 0 is refused, a
            // masked reading of 0 matches no row.
            const qint64 extend = wholeAt(m.toObject(), "extendId", 1, 0x3FF, whose + QStringLiteral(" match"));
            const qint64 word = wholeAt(m.toObject(), "monitorId", 1, 0xFFFF, whose + QStringLiteral(" match"));
            row.matches.append({static_cast<std::uint16_t>(extend), static_cast<std::uint16_t>(word)});
        }
        if (row.matches.isEmpty())
            refuse(whose + QStringLiteral(" has no \"matches\""));
    }
    return row;
}

// Builds the whole table or throws; a partly filled one does not leave this function.
MonitorModelTable readTable(const QJsonObject& root)
{
    static const char* const kKnown[] = {"comment",  "gsyncModels",     "smartMonitors",
                                         "mdModels", "dscModelNumbers", "productRows"};
    // Unknown keys are refused before any list is read, so a misspelled table is reported under
    // the name it has in the file. A new table has to be added to the known names as well.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (std::find_if(std::begin(kKnown), std::end(kKnown),
                         [&](const char* k) { return it.key() == QLatin1String(k); })
            == std::end(kKnown))
            refuse(QStringLiteral("has an unknown table ") + quoted(it.key()));
    }
    if (root.contains(QStringLiteral("comment")) && !root.value(QStringLiteral("comment")).isString())
        refuse(QStringLiteral("\"comment\" is not a text"));
    MonitorModelTable table;
    for (const QJsonValue& v : listAt(root, "gsyncModels")) {
        // On a value that is no object this gives an empty object, so the checks below can run in
        // one condition.
        const QJsonObject o = v.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        if (!v.isObject() || !name.isString() || name.toString().isEmpty()
            || !isWhole(o.value(QStringLiteral("type")), 1, 4))
            refuse(QStringLiteral("a G-SYNC model needs a name and a type from 1 to 4"));
        table.gsyncModels.append({name.toString(), o.value(QStringLiteral("type")).toInt()});
    }
    table.smartMonitors = namesAt(root, "smartMonitors");
    table.mdModels = namesAt(root, "mdModels");
    for (const QJsonValue& v : listAt(root, "dscModelNumbers")) {
        if (!isWhole(v, 0, 0xFFFFFFFFu))
            refuse(QStringLiteral("\"dscModelNumbers\" holds something other than a model number"));
        // Goes through double, which holds every 32-bit number exactly; an int would end at
        // 2147483647.
        table.dscModelNumbers.append(static_cast<std::uint32_t>(v.toDouble()));
    }
    const QJsonArray rows = listAt(root, "productRows");
    for (qsizetype i = 0; i < rows.size(); ++i)
        table.productRows.append(readProductRow(rows.at(i), i));
    return table;
}

}  // namespace

// The pointer leads into this row's own list and holds only while the row lives and the list is
// unchanged.
const MonitorModelTable::ProductRow::ExtendMatch* MonitorModelTable::ProductRow::match(std::uint16_t extend) const
{
    for (const ExtendMatch& m : matches) {
        if (m.extendId == extend)
            return &m;
    }
    return nullptr;
}

// When two rows list the same product ID, the earlier one hides the later. The pointer leads into
// this table and holds only while its rows are unchanged.
const MonitorModelTable::ProductRow* MonitorModelTable::findProduct(int productId) const
{
    for (const ProductRow& row : productRows) {
        if (row.productIds.contains(productId))
            return &row;
    }
    return nullptr;
}

// The error pointer is written without a null check on refusal, so callers have to pass a real
// string.
std::optional<MonitorModelTable> MonitorModelTable::load(const QString& path, QString* error)
{
    QJsonObject root;
    if (!AppResources::readJsonObject(path, &root, error))
        return std::nullopt;
    try {
        return readTable(root);
    } catch (const Refused& refused) {
        *error = path + QStringLiteral(": ") + refused.reason;
        return std::nullopt;
    }
}

namespace {

// The shared holder, empty until installShipped() succeeds. As a function-local static it is
// created at first use, independent of the start-up order of other globals.
std::optional<MonitorModelTable>& installedTable()
{
    static std::optional<MonitorModelTable> table;
    return table;
}

}  // namespace

bool MonitorModelTable::installShipped(QString* error)
{
    std::optional<MonitorModelTable> loaded = load(AppResources::modelTablesFile(), error);
    if (!loaded)
        return false;
    // Reached only after a full load, so a failure leaves the holder as it was. Assigning over a
    // table already held would change it under references that instance() gave out, hence the call
    // before other threads run.
    installedTable() = std::move(loaded);
    return true;
}

const MonitorModelTable& MonitorModelTable::instance()
{
    if (installedTable())
        return *installedTable();
    // Runs once, even when threads arrive together. After a failed read the empty table stays for
    // the rest of the process, and lookups in it find nothing.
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
