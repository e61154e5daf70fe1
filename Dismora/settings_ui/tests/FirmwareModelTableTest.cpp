// The settings pages' firmware model file: a monitor's ID word and extended
// ID name its model, and a file with a table missing, a key the monitor
// cannot report or a name the firmware model data lacks is refused.
#include "Dismora/settings_ui/FirmwareModelTable.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the names the firmware model data holds. The comparison minds case: "LED" is
// known, while "led" is reported further down.
const QSet<QString> kKnown{QStringLiteral("M1"), QStringLiteral("X5"), QStringLiteral("LED")};

// The ID word picks the table. 0x4100 has bits 14 and 8 set and finds index 1; 0x0100 keeps bit 8
// but lacks bit 14 and gets no name, although index 1 is in the file. 0xC000 has both top bits set
// and goes by the extended ID, 5.
TEST(FirmwareModelFile, NamesTheModelOfAMonitor)
{
    FirmwareModelTable table;
    QString error;
    ASSERT_TRUE(FirmwareModelTable::fromJsonText(
        R"({"byModelIndex": {"1": "M1"}, "byExtendedId": {"5": "X5"}, "alwaysCompact": ["LED"]})", &table, &error))
        << error.toStdString();
    // An empty string means that no name in the file is unknown.
    EXPECT_EQ(table.unknownModel(kKnown), QString());
    EXPECT_EQ(table.modelName(0x4100, 0), QStringLiteral("M1"));
    EXPECT_EQ(table.modelName(0xC000, 5), QStringLiteral("X5"));
    EXPECT_EQ(table.modelName(0x0100, 0), QString());  // no firmware update
    EXPECT_TRUE(table.isAlwaysCompact(QStringLiteral("LED")));
}

TEST(FirmwareModelFile, AnIncompleteFileIsRefusedWithItsReason)
{
    // Each row breaks one thing and keeps the rest well formed, so the reason can come from that
    // fault alone. Table names mind case: "byExtendedID" counts as missing. The key "64" is the
    // first value past the model index range.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"byModelIndex": )", "is not a JSON object"},
        {R"({"byExtendedId": {}, "alwaysCompact": []})", "has no \"byModelIndex\" table"},
        {R"({"byModelIndex": {}, "byExtendedID": {}, "alwaysCompact": []})", "has no \"byExtendedId\" table"},
        {R"({"byModelIndex": {}, "byExtendedId": {}})", "has no \"alwaysCompact\" list"},
        {R"({"byModelIndex": {"64": "M1"}, "byExtendedId": {}, "alwaysCompact": []})",
         "\"byModelIndex\" has a key \"64\" that is not a number from 0 to 63"},
        {R"({"byModelIndex": {}, "byExtendedId": {"one": "X5"}, "alwaysCompact": []})",
         "\"byExtendedId\" has a key \"one\" that is not a number from 0 to 1023"},
        {R"({"byModelIndex": {"1": 7}, "byExtendedId": {}, "alwaysCompact": []})", "\"byModelIndex\" 1 is not a name"},
        {R"({"byModelIndex": {}, "byExtendedId": {}, "alwaysCompact": [7]})",
         "\"alwaysCompact\" holds something other than a name"},
    };
    for (const auto& c : cases) {
        FirmwareModelTable table;
        QString error;
        EXPECT_FALSE(FirmwareModelTable::fromJsonText(c.text, &table, &error)) << c.text;
        // Only a part of the message is compared, so wording around the reason may change without
        // breaking the test.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.text << ": " << error.toStdString();
    }

    // A misspelled name is no parse error: the file loads, and only unknownModel, given the known
    // names, finds it. The rows put the bad name in each of the three tables in turn, so a check
    // that skipped one would fail.
    const struct {
        const char* text;
        const char* unknown;
    } misspelled[] = {
        {R"({"byModelIndex": {"1": "M_1"}, "byExtendedId": {}, "alwaysCompact": []})", "M_1"},
        {R"({"byModelIndex": {}, "byExtendedId": {"5": "X6"}, "alwaysCompact": []})", "X6"},
        {R"({"byModelIndex": {}, "byExtendedId": {}, "alwaysCompact": ["led"]})", "led"},
    };
    for (const auto& c : misspelled) {
        FirmwareModelTable table;
        QString error;
        EXPECT_TRUE(FirmwareModelTable::fromJsonText(c.text, &table, &error)) << error.toStdString();
        EXPECT_EQ(table.unknownModel(kKnown), QLatin1String(c.unknown));
    }
}

}  // namespace
