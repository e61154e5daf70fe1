/*
 * Pins down how version texts are split and compared. Rule A orders a new version against an
 * installed one, rule B turns the pair into two numbers, and parts() shows the splitting into
 * numbers. All of them take an optional text, and an absent version is not the same as an empty
 * one: it has no parts at all, while "" has a single part, 0.
 */
#include "installer/core/VersionRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using dmrinstall::VersionNumbers;
using dmrinstall::VersionRules;

namespace {

const std::optional<std::string> kAbsent;

struct RuleACase {
    const char* name;
    std::optional<std::string> newVersion;
    std::optional<std::string> installedVersion;
    // 1 when the new version is higher, 0 when both are equal, -1 when the installed one is
    // higher.
    int expected;
};

void PrintTo(const RuleACase& c, std::ostream* os)
{
    *os << c.name;
}

class RuleATest : public ::testing::TestWithParam<RuleACase> {};

TEST_P(RuleATest, OrdersNewAgainstInstalled)
{
    const RuleACase& c = GetParam();
    EXPECT_EQ(VersionRules::compareRuleA(c.newVersion, c.installedVersion), c.expected);
}

// Text order would put "10.0" below "9.99", so these rows catch a comparison made on strings. A
// missing part equals a written 0, which makes 2.1 the same as 2.1.0 but lower than 2.1.5.
INSTANTIATE_TEST_SUITE_P(
    Installer, RuleATest,
    ::testing::Values(RuleACase{"TwoPartsNewer", "2.1", "2.0", 1},
                      RuleACase{"TwoPartsOlder", "2.0", "2.1", -1},
                      RuleACase{"TwoPartsSame", "2.1", "2.1", 0},
                      // Numbers, not text: 1000 against 999.
                      RuleACase{"TenOverNineNinetyNine", "10.0", "9.99", 1},
                      RuleACase{"ThreePartsNewer", "2.1.6", "2.1.5", 1},
                      RuleACase{"ThreePartsSame", "2.1.5", "2.1.5", 0},
                      RuleACase{"ThreePartsOlder", "1.9.99", "2.0.0", -1},
                      // Mixed part counts compare part by part, a missing part as 0.
                      RuleACase{"ShorterOlderIsOlder", "2.1", "2.1.5", -1},
                      RuleACase{"LongerNewerIsNewer", "2.1.5", "2.1", 1},
                      RuleACase{"TrailingZeroIsSame", "2.1", "2.1.0", 0},
                      RuleACase{"FourPartsOlder", "2.0.0", "2.0.0.1", -1},
                      RuleACase{"OnePartNewer", "3", "2.9.9", 1},
                      RuleACase{"OnePartEach", "2", "3", -1},
                      // Parts read by their leading digits.
                      RuleACase{"LeadingDigitsOnly", "2.1b", "2.1", 0},
                      RuleACase{"NoDigitsIsZero", "2.x", "2.0", 0},
                      RuleACase{"EmptyTextIsZero", "", "0", 0},
                      // An absent bundle has no parts: anything installs over it.
                      RuleACase{"AbsentInstalled", "1.4", kAbsent, 1},
                      RuleACase{"BothAbsent", kAbsent, kAbsent, 0}),
    [](const ::testing::TestParamInfo<RuleACase>& info) { return std::string(info.param.name); });

struct RuleBCase {
    const char* name;
    std::optional<std::string> newVersion;
    std::optional<std::string> installedVersion;
    long newNumber;
    long installedNumber;
};

void PrintTo(const RuleBCase& c, std::ostream* os)
{
    *os << c.name;
}

class RuleBTest : public ::testing::TestWithParam<RuleBCase> {};

TEST_P(RuleBTest, GivesTheTablesNumbers)
{
    const RuleBCase& c = GetParam();
    // Both versions go in together because the scale depends on the pair: 2.1 is 201 beside 2.0
    // but 20100 beside 2.1.5. The numbers can be compared only within one pair.
    const VersionNumbers numbers = VersionRules::ruleB(c.newVersion, c.installedVersion);
    EXPECT_EQ(numbers.newNumber, c.newNumber);
    EXPECT_EQ(numbers.installedNumber, c.installedNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, RuleBTest,
    ::testing::Values(RuleBCase{"TwoAndTwo", "2.1", "2.0", 201, 200},
                      RuleBCase{"ThreeAndThree", "2.1.5", "2.1.4", 20105, 20104},
                      RuleBCase{"TwoAndThree", "2.1", "2.1.5", 20100, 20105},
                      RuleBCase{"ThreeAndTwo", "2.1.5", "2.1", 20105, 20100},
                      RuleBCase{"ThreeAndOne", "2.1.5", "7", 20105, 0},
                      RuleBCase{"ThreeAndFour", "2.1.5", "3.0.0.1", 20105, 0},
                      RuleBCase{"OneAndThree", "7", "2.1.5", 0, 20105},
                      RuleBCase{"FourAndThree", "3.0.0.1", "2.1.5", 0, 20105},
                      RuleBCase{"TwoAndOne", "2.1", "2", 0, 0},
                      RuleBCase{"TwoAndFour", "2.1", "1.0.0.0", 0, 0},
                      RuleBCase{"ThreeAndAbsent", "2.1.5", kAbsent, 0, 0}),
    [](const ::testing::TestParamInfo<RuleBCase>& info) { return std::string(info.param.name); });

TEST(VersionPartsTest, SplitsAtDotsAndReadsLeadingDigits)
{
    // "2b" is read up to the letter and gives 2, "x" has no digits and gives 0, and the dot at the
    // end opens one more, empty part that is also 0.
    EXPECT_EQ(VersionRules::parts(std::string("10.2b.x.")), (std::vector<long>{10, 2, 0, 0}));
    EXPECT_EQ(VersionRules::parts(std::string("")), (std::vector<long>{0}));
    EXPECT_TRUE(VersionRules::parts(kAbsent).empty());
    // A run of digits too long for a number saturates instead of wrapping.
    EXPECT_EQ(VersionRules::parts(std::string("99999999999999999999"))[0], 2147483647L);
}

}  // namespace
