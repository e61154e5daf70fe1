// The monitor-name table of the settings pages: a monitor's ID word and
// extended ID name its model; the pages see the table last installed, and
// never an empty one in its place.
#include "Dismora/firmware_service/FirmwareModelTable.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include <gtest/gtest.h>

namespace {

TEST(FirmwareModelTable, NamesTheModelOfAMonitor)
{
    dmr::fw::MonitorModelNames names;
    names.byModelIndex = {{1, "M1"}};
    names.byExtendedId = {{5, "X5"}};
    names.alwaysCompact = {"LED"};
    const FirmwareModelTable table(names);
    EXPECT_EQ(table.modelName(0x4100, 0), QStringLiteral("M1"));
    EXPECT_EQ(table.modelName(0xC000, 5), QStringLiteral("X5"));
    EXPECT_EQ(table.modelName(0x0100, 0), QString());  // no firmware update
    EXPECT_EQ(table.modelName(0xC000, 6), QString());
    EXPECT_TRUE(table.isAlwaysCompact(QStringLiteral("LED")));
    EXPECT_FALSE(table.isAlwaysCompact(QStringLiteral("M1")));
}

// The shipped table as the application installs it at start, then one
// installed over it: each caller sees the table in force when it asks.
TEST(FirmwareModelTable, CallersSeeTheTableLastInstalled)
{
    QString error;
    ASSERT_TRUE(FirmwareServiceTables::installShipped(&error)) << error.toStdString();
    EXPECT_EQ(FirmwareModelTable::instance().modelName(0x4500, 0), QStringLiteral("ZRT-FWM05"));

    dmr::fw::MonitorModelNames names;
    names.byModelIndex = {{5, "OTHER"}};
    FirmwareModelTable::install(FirmwareModelTable(names));
    EXPECT_EQ(FirmwareModelTable::instance().modelName(0x4500, 0), QStringLiteral("OTHER"));
}

// A piece that asks before anything was installed is told so at once,
// instead of taking every monitor for one without firmware updates.
TEST(FirmwareModelTable, AskingBeforeAnyInstallEndsTheProgram)
{
    // A fresh process, whatever the cases before installed in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FirmwareModelTable::instance(), "firmware model table was asked for before it was installed");
}

}  // namespace
