/*
 * Checks the way from a monitor's picture-mode text to the list a user sees. The text holds
 * decimal bit masks, one for each group of the name table; parsing turns set bits into modes in
 * table order, and the parser then sorts them by displayed name with one mode pinned on top. The
 * last test looks names up again by value.
 */
#include "Dismora/core/PictureModeParser.h"
#include "Dismora/core/tests/PictureModeTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using dmrtest::keyItself;
using dmrtest::values;

TEST(PictureModeNameTable, ParsesMasksInTableOrder)
{
    // Bit n of a mask selects entry n of its group: 65 is bits 0 and 6, which gives modes 11 and
    // 64. A part that is no number counts as 0, so the parts before it still hold.
    const struct {
        const char* text;
        std::vector<quint64> values;
    } cases[] = {
        {"1", {11}},
        {"65#$#0#$#0", {11, 64}},
        {"0#$#0#$#32768#$#1", {3}},                    // EXTENTION is never offered
        {"0#$#0#$#65535", {33, 39, 40, 41, 42, 43, 44, 45, 46, 49, 50, 30, 31, 47, 2}},
        {"0#$#0#$#0#$#65535", {3, 4, 51, 52, 53, 54, 55, 56, 12, 57, 58, 59, 65}},
        {"196609", {11}},                              // bits 16 and 17 name no mode
        {"0#$#0#$#0#$#0#$#1", {}},                     // a fifth part is ignored
        {"0", {}},
        {"0#$#0#$#0", {}},
        {"", {}},
        {"abc", {}},
        {"3#$#x", {11, 1}},
        {"  2#$#1", {1, 26}},                          // leading blanks
        {"-1", {11, 1, 16, 17, 32, 48, 64, 7, 8, 9, 10, 28, 29, 13, 14, 15}},  // all low 32 bits set
        {"1#$#1", {11, 26}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values(PictureModeNameTable::parse(c.text, keyItself)), c.values) << c.text;
}

TEST(PictureModeNameTable, EveryValueOccursOnceInTheTable)
{
    std::set<quint64> seen;
    int count = 0;
    for (int g = 0; g < PictureModeNameTable::kGroupCount; ++g) {
        for (const auto& entry : PictureModeNameTable::group(g)) {
            seen.insert(entry.value);
            ++count;
        }
    }
    // Modes are looked up by value alone, so a duplicate would make the name ambiguous. The 61
    // entries include the one that parsing never offers.
    EXPECT_EQ(static_cast<int>(seen.size()), count);
    EXPECT_EQ(count, 16 + 16 + 16 + 13);
}

TEST(PictureModeParser, PersonalisedModeGoesFirstElseCustomAndTheRestByLowercasedName)
{
    // "Custom" shown as "Zed" sorts last unless it is pinned.
    const auto shownAs = [](const QString& key) { return key == "Custom" ? QString("Zed") : key; };
    // 2049 is bits 0 and 11, Custom and FPS Game 1. Bit 12 of the fourth mask adds mode 65, which
    // takes the top place, so Custom falls to where Zed sorts.
    const struct {
        const char* text;
        std::vector<quint64> values;
    } cases[] = {
        {"2049#$#0#$#0#$#4096", {65, 28, 11}},  // FPS Game 1 < Zed: Custom is not pinned then
        {"2049", {11, 28}},                      // Custom pinned
        {"2050", {28, 1}},                       // neither pinned: "FPS Game 1" < "Reader"
        {"0#$#8192#$#0#$#0", {36}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values(PictureModeParser::parseSupportedPictureModeList(c.text, shownAs)), c.values) << c.text;
}

TEST(PictureModeParser, SortingIgnoresCaseAndKeepsEqualNamesInOrder)
{
    // apple and APPLE are equal when lowercased and must keep their order, 1 before 3. With case
    // respected, APPLE and Banana would come first.
    PictureModeList modes = {{"sRGB", 15}, {"Standard", 36}, {"apple", 1}, {"Banana", 2}, {"APPLE", 3}};
    const PictureModeList sorted = PictureModeParser::sortPictureModeArray(modes);
    EXPECT_EQ(values(sorted), (std::vector<quint64>{1, 3, 2, 15, 36}));
    EXPECT_EQ(modes, sorted);  // the given list is left in display order too
    PictureModeList empty;
    EXPECT_TRUE(PictureModeParser::sortPictureModeArray(empty).isEmpty());
}

TEST(PictureModeParser, CurrentModeNameAndMotionBlurTexts)
{
    // Offers modes 11 and 1 only, so 64 has no name here although the table knows it.
    const PictureModeList modes = PictureModeParser::parseSupportedPictureModeList("3", keyItself);
    EXPECT_EQ(PictureModeParser::fetchCurrentPictureModeString(1, modes), "Reader");
    EXPECT_EQ(PictureModeParser::fetchCurrentPictureModeString(64, modes), "");
    EXPECT_EQ(PictureModeParser::fetchCurrentPictureModeString(-1, modes), "");

    EXPECT_EQ(PictureModeParser::fetchMotionBlurString(1), "On");
    EXPECT_EQ(PictureModeParser::fetchMotionBlurString(2), "Off");
    EXPECT_EQ(PictureModeParser::fetchMotionBlurString(0), "");
    EXPECT_EQ(PictureModeParser::fetchMotionBlurString(3), "");
}
