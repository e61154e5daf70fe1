/*
 * Checks the conversion of brightness and contrast between user values and G-SYNC monitor values,
 * and the model tables that tell which type a monitor has. Brightness tables are compared with a
 * formula or with sample points, then converted in both directions. The later tests go from a
 * monitor's name to its type, from there to the agent's class, and finally load the installed
 * table and refuse broken ones.
 */
#include "Dismora/core/AppResources.h"
#include "Dismora/core/GSyncMapping.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// value(i) = 60 + step × i rounded half up, computed in exact tenths.
int linear(int stepTenths, int i)
{
    // Whole tenths avoid floating-point rounding at the halves: step 39 at i = 5 gives 600 + 195 =
    // 795 tenths, so 79 and, for the remaining 5, one more: 80.
    const int tenths = 600 + stepTenths * i;
    return tenths / 10 + (tenths % 10 >= 5 ? 1 : 0);
}

MonitorModelTable gsyncTable()
{
    // One name ends in parentheses of its own, to tell them from a counter added by the list.
    MonitorModelTable t;
    t.gsyncModels = {{"G-One", 1}, {"G-Two", 2}, {"Model (X)", 3}, {"G-Four", 4}};
    return t;
}

}  // namespace

TEST(GSyncMapping, Type2And3TablesFollowTheirFormulasWithType2sTwoCalibrationPoints)
{
    const auto& t2 = GSyncMapping::brightnessTable(2);
    const auto& t3 = GSyncMapping::brightnessTable(3);
    for (int i = 0; i <= 100; ++i) {
        // The formula would give 392 at 85 (391.5) and 431 at 95 (430.5); the table holds one less
        // at both points, and smoothing them out would break the match.
        const int expected2 = i == 85 ? 391 : i == 95 ? 430 : linear(39, i);
        EXPECT_EQ(t2[i], expected2) << i;
        EXPECT_EQ(t3[i], linear(34, i)) << i;
    }
    EXPECT_EQ(t2[5], 80);  // 79.5 rounds up
    EXPECT_EQ(t2.front(), 60);
    EXPECT_EQ(t2.back(), 450);
    EXPECT_EQ(t3.back(), 400);
}

TEST(GSyncMapping, Type4TableHoldsTheMonitorsFixedValues)
{
    const auto& t4 = GSyncMapping::brightnessTable(4);
    const std::pair<int, int> samples[] = {{0, 40}, {10, 70}, {11, 72}, {16, 87}, {36, 166}, {58, 253},
                                           {79, 336}, {89, 376}, {99, 416}, {100, 420}};
    for (const auto& s : samples)
        EXPECT_EQ(t4[s.first], s.second) << s.first;
}

TEST(GSyncMapping, EveryTableRisesStrictlyAndConvertsBothWays)
{
    // A strict rise means that no monitor value occurs twice, which is what makes the way back to
    // the user value unambiguous.
    for (int type : {2, 3, 4}) {
        const auto& table = GSyncMapping::brightnessTable(type);
        const auto values = GSyncMapping::brightnessValues(type);
        EXPECT_EQ(values.size(), GSyncMapping::kTableSize);
        // A list of the wrong size has already failed above; going on would only add a failure for
        // each missing entry.
        if (values.size() != GSyncMapping::kTableSize)
            continue;
        for (int i = 0; i <= 100; ++i) {
            if (i > 0) {
                EXPECT_GT(table[i], table[i - 1]) << "type " << type << " at " << i;
            }
            EXPECT_EQ(GSyncMapping::brightnessToMonitor(type, i), table[i]);
            EXPECT_EQ(GSyncMapping::brightnessFromMonitor(type, table[i]), i) << "type " << type << " at " << i;
            EXPECT_EQ(values.value(QString::number(i)), QString::number(table[i]));
        }
    }
}

TEST(GSyncMapping, ValuesOutsideTheTablesAndOtherTypes)
{
    // For types 2 and 3 the two directions treat a miss differently: towards the monitor it gives
    // 0, from the monitor the value comes back unchanged. Types 0, 1 and -1 pass values through
    // both ways. Type 3 turns 101 into 12 because 60 + 3.4 × 12 = 100.8 rounds to 101.
    const struct {
        int type;
        int value;
        double toMonitor;
        double fromMonitor;
    } cases[] = {
        {2, 85, 391, 85},   // 85 is no monitor value of type 2, so it comes back unchanged
        {2, 392, 0, 392},   // 392 is no user value and no monitor value
        {3, 101, 0, 12},    // no user value 101; monitor value 101 is user value 12
        {3, -1, 0, -1},
        {0, 85, 85, 85},
        {1, 300, 300, 300},
        {-1, 42, 42, 42},  // an unknown record
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GSyncMapping::brightnessToMonitor(c.type, c.value), c.toMonitor) << c.type << "/" << c.value;
        EXPECT_EQ(GSyncMapping::brightnessFromMonitor(c.type, c.value), c.fromMonitor) << c.type << "/" << c.value;
    }
    EXPECT_EQ(GSyncMapping::brightnessFromMonitor(2, 391), 85);
    EXPECT_EQ(GSyncMapping::contrastToMonitor(50), 80.0);
    EXPECT_EQ(GSyncMapping::contrastFromMonitor(80), 50.0);
}

TEST(GSyncMapping, NameKeyDropsOnlyTheListsCounter)
{
    const MonitorModelTable table = gsyncTable();
    // A counter is digits in parentheses at the end, with or without a blank before it, and one is
    // dropped at most: Model (X)(3) becomes Model (X). What remains must equal a table name
    // exactly, including case, so G-Tw(2) and g-two have type 0.
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"G-Two", 2},      {"G-Two(2)", 2},     {"G-Two (2)", 2}, {"G-Two(12)", 2}, {"G-Two(1)", 2},
        {"G-Tw(2)", 0},    {"Model (X)", 3},    {"Model (X)(3)", 3}, {"G-Two)", 0},  {"g-two", 0},
        {"", 0},           {"G-Four(10)", 4},   {"G-One", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GSyncMapping::typeForName(c.name, table), c.type) << c.name;
    EXPECT_EQ(GSyncMapping::nameKey("Model (X)"), "Model (X)");
}

TEST(GSyncMapping, AgentClassGroupsTheTableTypes)
{
    const std::pair<int, const char*> cases[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "2"}, {4, "2"}, {-1, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(GSyncMapping::agentClass(c.first), c.second) << c.first;
}

TEST(MonitorModelTable, TheInstalledTableLoadsWithSevenGSyncModels)
{
    QString error;
    const auto table = MonitorModelTable::load(AppResources::modelTablesFile(), &error);
    ASSERT_TRUE(table) << error.toStdString();
    // Must stop the test here, since the loop below indexes seven entries.
    ASSERT_EQ(table->gsyncModels.size(), 7);
    const int types[] = {1, 1, 1, 1, 2, 3, 4};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(table->gsyncModels[i].type, types[i]);
    EXPECT_EQ(table->smartMonitors.size(), 8);
    EXPECT_EQ(table->mdModels.size(), 4);
    EXPECT_EQ(table->dscModelNumbers.size(), 13);
    // Entry 4 is the one of type 2; a counter is added to its name to run the lookup on installed
    // data.
    EXPECT_EQ(GSyncMapping::typeForName(table->gsyncModels[4].name + "(2)", *table), 2);
}

TEST(MonitorModelTable, MalformedTablesAreRefusedWithAMessage)
{
    QTemporaryDir dir;
    // In order: no JSON at all, a type above 4, a model without a name, a number where a name
    // belongs, an unknown kind, a row without product IDs, and a readExtendId row that lacks the
    // data for its read.
    const char* cases[] = {
        "not json",
        R"({"gsyncModels": [{"name": "X", "type": 5}]})",
        R"({"gsyncModels": [{"type": 1}]})",
        R"({"smartMonitors": [1]})",
        R"({"productRows": [{"kind": "sometimes", "productIds": [1]}]})",
        R"({"productRows": [{"kind": "model", "productIds": []}]})",
        R"({"productRows": [{"kind": "readExtendId", "productIds": [1]}]})",
    };
    for (const char* text : cases) {
        const QString path = dir.filePath("t.json");
        QFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        EXPECT_TRUE(opened);
        if (!opened)
            continue;
        file.write(text);
        file.close();
        QString error;
        EXPECT_FALSE(MonitorModelTable::load(path, &error)) << text;
        // The message has to name the file that was refused.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(MonitorModelTable::load(dir.filePath("missing.json"), &error));
}
