// The availability rules as tables: package names taken apart by their tags,
// the part comparisons with their examples, and the serial notation.
#include "Dismora/firmware_service/FirmwareVersionRules.h"

#include <gtest/gtest.h>

namespace {

using namespace FirmwareVersionRules;

// Checks that package names, version strings and serial numbers are read and compared the way the
// availability check relies on. Parsing turns a name into one string per part, the part rules
// weigh an installed string against the server's, and compare picks the part rules by the name of
// a comparison. The cases hand plain strings straight to the rules, so no server, settings or
// application object is set up. The tables print their input with a failure, which tells the rows
// apart.
TEST(FirmwareRules, PackageNamesAreTakenApartByTheirTags)
{
    // Four fields are too few; five are read.
    EXPECT_FALSE(parsePackageName(QStringLiteral("MODEL_SV3.60_NV4.06_X.zip"), false, false));
    // Split at the underscores this is MODEL, SV3.60, PV1.0.16, NV4.06 and X.zip. The tag is cut
    // off and the rest stays text, so SV3.60 gives 3.60.
    const auto five = parsePackageName(QStringLiteral("MODEL_SV3.60_PV1.0.16_NV4.06_X.zip"), false, false);
    // ASSERT instead of EXPECT, because the lines below dereference the result and must not run on
    // an empty one.
    ASSERT_TRUE(five);
    EXPECT_EQ(five->scaler, QStringLiteral("3.60"));
    EXPECT_EQ(five->tiPd, QStringLiteral("1.0.16"));
    EXPECT_TRUE(five->realtekPd.isEmpty());
    EXPECT_EQ(five->nxp, QStringLiteral("4.06"));

    // PV is the Realtek PD version for a Realtek-PD model.
    const auto realtek = parsePackageName(QStringLiteral("MODEL_SV3.60_PV1.0.16_NV4.06_X.zip"), false, true);
    ASSERT_TRUE(realtek);
    EXPECT_EQ(realtek->realtekPd, QStringLiteral("1.0.16"));
    EXPECT_TRUE(realtek->tiPd.isEmpty());

    // RV counts only with the resource tag; the last field keeps ".zip".
    const auto noResource = parsePackageName(QStringLiteral("MODEL_RV80.00_SV3.60_A_NV4.06.zip"), false, false);
    ASSERT_TRUE(noResource);
    EXPECT_TRUE(noResource->resource.isEmpty());
    EXPECT_EQ(noResource->nxp, QStringLiteral("4.06.zip"));
    const auto resource = parsePackageName(QStringLiteral("MODEL_RV80.00_SV3.60_A_NV4.06.zip"), true, false);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->resource, QStringLiteral("80.00"));
}

// A refused name has to fail in the check and again in the parser, so a caller that skips the
// check gets no fields either. "../MODEL_SV3.60_NV4.06_A_B.zip" has five fields, so counting
// fields alone would let it through.
TEST(FirmwareRules, APackageNameMustBeAPlainFileName)
{
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"MODEL_SV3.60_NV4.06_A_B.zip", true},       {"../MODEL_SV3.60_NV4.06_A_B.zip", false},
        {"/etc/MODEL_SV3.60_NV4.06_A_B.zip", false}, {"sub/MODEL_SV3.60_NV4.06_A_B.zip", false},
        {"MODEL_SV3.60_NV4.06_A_B.zip?x=1", false},  {"MODEL_SV3.60..NV4.06_A_B.zip", false},
        {"MODEL_SV3.60_NV4.06_A_B.tar", false},      {"MODEL SV3.60_NV4.06_A_B.zip", false},
        {"http://host/MODEL_A_B_C_D.zip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainPackageName(QString::fromLatin1(c.name)), c.plain) << c.name;
        if (!c.plain) {
            EXPECT_FALSE(parsePackageName(QString::fromLatin1(c.name), false, false)) << c.name;
        }
    }
}

TEST(FirmwareRules, PartComparisons)
{
    const struct {
        // One signature for the rules lets one table hold them. Current comes first and server
        // second; swapped, a downgrade would pass as an update.
        bool (*rule)(const QString&, const QString&);
        const char* current;
        const char* server;
        bool newer;
    } cases[] = {
        {decimalNewer, "3.50", "3.60", true},
        {decimalNewer, "3.60", "3.60", false},
        {decimalNewer, "3.60", "3.50", false},
        // The fields are compared in turn: a major that grew a digit is
        // newer, so 9.99 is no update for 10.1.
        {decimalNewer, "10.1", "9.99", false},
        {decimalNewer, "9.99", "10.1", true},
        {decimalNewer, "1.0.16", "1.3.2", true},
        {decimalNewer, "", "1.00", true},
        {hexNewer, "1A", "1B", true},
        {hexNewer, "1B", "1A", false},
        {resourceNewer, "80.00", "01.00", true},
        {resourceNewer, "80.01", "01.00", true},
        {resourceNewer, "01.02", "01.01", false},
        {legacyNewer, "1.0A", "1.0B", true},
        {legacyNewer, "1.FF", "2.00", true},
        {legacyNewer, "1.09", "1.0A", true},
        {legacyNewer, "1.0B", "1.0A", false},
        // Without exactly one dot a version counts as 0.0.
        {legacyNewer, "100", "0.01", true},
        {legacyNewer, "1.0.1", "0.01", true},
        {legacyDiffers, "1.0A", "1.09", true},
        {legacyDiffers, "1.0A", "1.0a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule(QString::fromLatin1(c.current), QString::fromLatin1(c.server)), c.newer)
            << c.current << " -> " << c.server;
}

// The skip belongs to compare: decimalNewer by itself takes an empty current version as older than
// 1.00.
TEST(FirmwareRules, AModelComparisonSkipsPartsTheMonitorDidNotReport)
{
    CurrentVersions current;
    current.scaler = QStringLiteral("3.60");
    current.nxp = QStringLiteral("4.06");
    ServerVersions server;
    server.scaler = QStringLiteral("3.60");
    server.nxp = QStringLiteral("4.06");
    server.realtekPd = QStringLiteral("9.9.9");
    // Scaler and NXP are equal on both sides, so only the 9.9.9 could make this true, and
    // current.realtekPd is still empty.
    EXPECT_FALSE(compare(QStringLiteral("compareNxpSlaveFirmwareVersionWithRTKPD"), current, server));
    current.realtekPd = QStringLiteral("1.0.0");
    EXPECT_TRUE(compare(QStringLiteral("compareNxpSlaveFirmwareVersionWithRTKPD"), current, server));
    // Both sides hold a Realtek PD version by now, but this comparison leaves that part out. An
    // unknown comparison name, below, reports no update.
    EXPECT_FALSE(compare(QStringLiteral("compareNxpSlaveFirmwareVersionWithoutPD"), current, server));
    EXPECT_FALSE(compare(QStringLiteral("noSuchComparison"), current, server));

    // The DSC part is compared as hexadecimal.
    current = CurrentVersions();
    // Both structures start empty again, so the Realtek PD versions from above cannot decide the
    // result.
    server = ServerVersions();
    current.dsc = QStringLiteral("1A");
    server.dsc = QStringLiteral("1B");
    EXPECT_TRUE(compare(QStringLiteral("compareNxpSlaveWithDSCMSTARFirmwareVersion"), current, server));
}

TEST(FirmwareRules, SerialNotation)
{
    const struct {
        const char* text;
        long value;
    } cases[] = {
        {"00000", 0},
        {"00123", 123},
        {"A0001", 340001},
        {"HJ123", (17 * 34 + 18) * 1000 + 123},
        {"NP999", (22 * 34 + 23) * 1000 + 999},
        {"ZZ000", (33 * 34 + 33) * 1000},
        {"00X12", 0},
        {"0012X", 12},
        {"0001", 0},
        {"000001", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialNotationValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
