// The monitor-name table of the settings pages: a monitor's ID word and
// extended ID name its model, and the table is made once whichever threads
// ask for it first.
#include "Dismora/firmware_service/FirmwareModelTable.h"

#include <gtest/gtest.h>

#include <thread>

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

// The first callers are the threads of two monitors' pages at once: both
// get the one table, read from the shipped files.
TEST(FirmwareModelTable, TwoThreadsAskingFirstGetTheOneTable)
{
    const FirmwareModelTable* seen[2] = {};
    std::thread first([&seen] { seen[0] = &FirmwareModelTable::instance(); });
    std::thread second([&seen] { seen[1] = &FirmwareModelTable::instance(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &FirmwareModelTable::instance());
    EXPECT_EQ(FirmwareModelTable::instance().modelName(0x4500, 0), QStringLiteral("ZRT-FWM05"));
}

}  // namespace
