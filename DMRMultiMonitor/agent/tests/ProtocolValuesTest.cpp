// How the agent reads its launch line and the protocol's values and filters.
#include "DMRMultiMonitor/agent/LaunchArguments.h"
#include "DMRMultiMonitor/agent/MonitorIdFilter.h"

#include <gtest/gtest.h>

namespace {

// Values are taken by their distance from the end of the line: the display ID last, the app
// position's ID before it, then the first-start flag, then the G-SYNC class. In path, 1, 1, 8, 7
// the display is 7 and the app position 8. A class of 3 or x reads as 0.
TEST(LaunchArguments, ReadFromTheEnd)
{
    struct Case {
        QStringList arguments;
        std::uint32_t display;
        std::uint32_t appPos;
        bool first;
        int gsync;
        bool probe;
        bool appLaunch;
    };
    const QString p = QStringLiteral("/usr/bin/DMRMultiMonitor");
    const Case cases[] = {
        {{p, "2", "1", "7", "7"}, 7, 7, true, 2, false, true},
        {{p, "1", "1", "8", "7"}, 7, 8, true, 1, false, false},
        {{p, "0", "0", "7", "7"}, 7, 7, false, 0, false, false},
        {{p, "3", "0", "7", "7"}, 7, 7, false, 0, false, false},
        {{p, "x", "0", "7", "7"}, 7, 7, false, 0, false, false},
        // Three arguments: no G-SYNC class.
        {{p, "1", "7", "7"}, 7, 7, true, 0, false, true},
        {{p, "12345", "12345", "12345", "12345"}, 12345, 12345, true, 0, true, true},
        {{p, "2", "1", "abc", "9z"}, 9, 0, true, 2, false, false},
        // Fewer arguments never read the program path.
        {{p, "7"}, 7, 0, false, 0, false, false},
        {{p}, 0, 0, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LaunchArguments a(c.arguments);
        EXPECT_EQ(a.displayId(), c.display);
        EXPECT_EQ(a.appPosDisplayId(), c.appPos);
        EXPECT_EQ(a.firstInitialisation(), c.first);
        EXPECT_EQ(a.gsyncClass(), c.gsync);
        // Only the row with 12345 in all four places counts as a probe, and it still reads as an
        // ordinary launch line with G-SYNC class 0.
        EXPECT_EQ(a.isProbe(), c.probe);
        // Expected true just where the first-start flag is set and both IDs agree: 7 and 7 with
        // flag 1 pass, 8 and 7 with flag 1 do not, nor do 7 and 7 with flag 0.
        EXPECT_EQ(a.isDmrAppLaunch(), c.appLaunch);
    }
}

// Text is read as far as it forms an integer, after leading blanks and a sign, so 50.9 gives 50,
// and text without a number gives 0. Too large a number stops at the 64-bit maximum instead of
// wrapping. Doubles are cut towards zero: -3.99 gives -3.
TEST(MonitorIdFilter, IntegerValueOfTextAndNumbers)
{
    struct Case {
        QVariant value;
        std::int64_t expected;
    };
    const Case cases[] = {
        {QStringLiteral("42"), 42},
        {QStringLiteral("  42abc"), 42},
        {QStringLiteral("50.9"), 50},
        {QStringLiteral("-7"), -7},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("abc"), 0},
        {QString(), 0},
        {QStringLiteral("99999999999999999999"), std::numeric_limits<std::int64_t>::max()},
        {QVariant(3.99), 3},
        {QVariant(-3.99), -3},
        {QVariant(42), 42},
        {QVariant(true), 1},
        {QVariant(), 0},
        {QVariant(QVariantMap()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(MonitorIdFilter::integerValue(c.value), c.expected);
    }
}

// Each row asks all four filters about display 7. The text 07 shows how they differ: as a number
// it is 7, but the text filter compares characters and refuses it, as it refuses the integer 7.
TEST(MonitorIdFilter, FiltersOfTheCommands)
{
    const QString id = QStringLiteral("MonitorID");
    struct Case {
        QVariantMap userInfo;
        bool intOrAll;
        bool present;
        bool text;
        bool int32;
    };
    const Case cases[] = {
        {{{id, "7"}}, true, true, true, true},
        {{{id, 7}}, true, true, false, true},
        {{{id, "ApplyAllMonitor"}}, true, false, false, false},
        {{{id, "8"}}, false, false, false, false},
        {{{id, "07"}}, true, true, false, true},
        {{}, false, false, false, false},
        // 2^32 + 7 only matches where the value is cut to 32 bits.
        {{{id, QStringLiteral("4294967303")}}, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorIdFilter::intOrAll(c.userInfo, 7), c.intOrAll);
        EXPECT_EQ(MonitorIdFilter::present(c.userInfo, 7), c.present);
        EXPECT_EQ(MonitorIdFilter::text(c.userInfo, 7), c.text);
        EXPECT_EQ(MonitorIdFilter::int32(c.userInfo, 7), c.int32);
    }
    // A missing MonitorID counts as 0 for the filter that accepts all.
    EXPECT_TRUE(MonitorIdFilter::intOrAll({}, 0));
    // Unlike intOrAll, this filter needs the key itself, so a missing ID does not pass as display
    // 0.
    EXPECT_FALSE(MonitorIdFilter::present({}, 0));
}

}  // namespace
