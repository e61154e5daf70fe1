/*
 * Finds the G-SYNC type of a display name and converts brightness through one table per type. The
 * display name loses its counter, the model list gives the type, and the type picks a table that
 * is built on first use and shared from then on. Going to the monitor is an index into the table
 * and coming back is a search for the value, so the entries of a table must stay distinct.
 */
#include "Dismora/core/GSyncMapping.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using Table = std::array<int, GSyncMapping::kTableSize>;

// 60 + step × i rounded half up, with the step in tenths so that no binary
// fraction moves a half.
Table linearTable(int stepTenths)
{
    Table table{};
    // With a step of 39, i = 5 gives (195 + 5) / 10 = 20, so 19.5 goes up and the entry is 80.
    for (int i = 0; i < GSyncMapping::kTableSize; ++i)
        table[static_cast<std::size_t>(i)] = 60 + (stepTenths * i + 5) / 10;
    return table;
}

const Table& type2Table()
{
    // The straight line would give 392 at 85 and 431 at 95. Both points sit one lower and the
    // table still rises at every step, so the search back finds one index.
    static const Table table = [] {
        Table t = linearTable(39);
        // The monitor's own calibration points.
        t[85] = 391;
        t[95] = 430;
        return t;
    }();
    return table;
}

const Table& type3Table()
{
    static const Table table = linearTable(34);
    return table;
}

const Table& type4Table()
{
    static const Table table = {
        40,  43,  46,  49,  52,  55,  58,  61,  64,  67,   //
        70,  72,  75,  77,  80,  83,  87,  91,  95,  99,   //
        103, 107, 111, 115, 119, 123, 127, 131, 135, 139,  //
        143, 147, 151, 155, 159, 163, 166, 170, 174, 178,  //
        182, 186, 190, 194, 198, 202, 206, 210, 214, 218,  //
        222, 226, 230, 234, 238, 242, 246, 250, 253, 257,  //
        261, 265, 269, 273, 277, 281, 285, 289, 293, 297,  //
        301, 305, 309, 313, 317, 321, 325, 329, 333, 336,  //
        340, 344, 348, 352, 356, 360, 364, 368, 372, 376,  //
        380, 384, 388, 392, 396, 400, 404, 408, 412, 416,  //
        420};
    return table;
}

const Table& emptyTable()
{
    static const Table table{};
    return table;
}

}  // namespace

QString GSyncMapping::nameKey(const QString& displayName)
{
    // Anchored at the end, so "Name (2)" and "Name(12)" both become "Name", while a bracketed
    // number inside the name stays.
    static const QRegularExpression counter(QStringLiteral(" ?\\([0-9]+\\)$"));
    QString key = displayName;
    return key.remove(counter);
}

int GSyncMapping::typeForName(const QString& displayName, const MonitorModelTable& table)
{
    const QString key = nameKey(displayName);
    for (const auto& model : table.gsyncModels) {
        if (model.name == key)
            return model.type;
    }
    return 0;
}

QString GSyncMapping::agentClass(int type)
{
    if (usesBrightnessTable(type))
        return QStringLiteral("2");
    return type == 1 ? QStringLiteral("1") : QStringLiteral("0");
}

const std::array<int, GSyncMapping::kTableSize>& GSyncMapping::brightnessTable(int type)
{
    switch (type) {
    case 2: return type2Table();
    case 3: return type3Table();
    case 4: return type4Table();
    default: return emptyTable();
    }
}

QMap<QString, QString> GSyncMapping::brightnessValues(int type)
{
    QMap<QString, QString> values;
    if (!usesBrightnessTable(type))
        return values;
    const Table& table = brightnessTable(type);
    // The keys are texts, so walking the map gives "10" before "2"; look values up by key instead
    // of relying on order.
    for (int i = 0; i < kTableSize; ++i)
        values.insert(QString::number(i), QString::number(table[static_cast<std::size_t>(i)]));
    return values;
}

double GSyncMapping::brightnessToMonitor(int type, int uiValue)
{
    if (!usesBrightnessTable(type))
        return uiValue;
    // Keeps the index inside the array; the 0 returned is a value that none of the three tables
    // holds.
    if (uiValue < 0 || uiValue >= kTableSize)
        return 0;
    return brightnessTable(type)[static_cast<std::size_t>(uiValue)];
}

double GSyncMapping::brightnessFromMonitor(int type, int monitorValue)
{
    if (!usesBrightnessTable(type))
        return monitorValue;
    const Table& table = brightnessTable(type);
    // For type 3, 94 is found at index 10 and gives 10; 95 lies between two entries and comes back
    // as 95.
    const auto it = std::find(table.begin(), table.end(), monitorValue);
    return it == table.end() ? monitorValue : static_cast<double>(it - table.begin());
}
