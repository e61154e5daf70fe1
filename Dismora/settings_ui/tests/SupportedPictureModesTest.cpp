/*
 * Checks how a monitor's picture mode reply becomes a yes or no on support, the preset list and
 * the settings page's list. The reply is text with number fields parted by "#$#", and each set bit
 * of a field stands for one mode. The preset list is sorted with Custom in front, while the page
 * list keeps the order of the bits and also updates the current mode's name in place. Missing or
 * unreadable text must yield no modes, or for the page leave the old list alone.
 */
#include "Dismora/core/PictureModeParser.h"
#include "Dismora/core/tests/PictureModeTestSupport.h"
#include "Dismora/settings_ui/SupportedPictureModes.h"

#include <gtest/gtest.h>

using dmrtest::keyItself;
using dmrtest::values;

namespace {

QVariantMap reply(const QString& list)
{
    return {{"SupportedPictureModeList", list}};
}

}  // namespace

TEST(SupportedPictureModes, SupportNeedsAtLeastOneMode)
{
    // Fields are read past the third: the last row has its only bit in the fourth field. Text that
    // is not a number counts as no mode.
    const std::pair<QVariantMap, bool> cases[] = {
        {QVariantMap(), false}, {reply("0#$#0#$#0"), false}, {reply("x"), false},
        {reply("0#$#0#$#32768"), false},  // only EXTENTION, which is never offered
        {reply("1"), true},     {reply("0#$#0#$#0#$#1"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupportedPictureModes::handleIsDMRSupportedMonitor(c.first, keyItself), c.second)
            << c.first.value("SupportedPictureModeList").toString().toStdString();
}

TEST(SupportedPictureModes, PresetListPutsCustomFirstAndSortsTheRestCaseSensitively)
{
    // 65535 has its sixteen low bits set, hence sixteen modes from the first field.
    const auto all = SupportedPictureModes::handleGetSupportedPictureModeList(reply("65535"), keyItself);
    ASSERT_EQ(all.size(), 16);
    EXPECT_EQ(all[0].m_cObjPictureModeNamePtr, "Custom");
    // Starts at 2 because entry 0 is the pinned Custom and stands outside the sorting. The strict
    // comparison also rules out a name listed twice.
    for (int i = 2; i < all.size(); ++i)
        EXPECT_LT(QString::compare(all[i - 1].m_cObjPictureModeNamePtr, all[i].m_cObjPictureModeNamePtr), 0);
    EXPECT_EQ(all.back().m_cObjPictureModeNamePtr, "sRGB");  // lower case sorts after every capital

    // The two orders differ where case decides: the delegate's list ignores it.
    const QString list = "32769#$#8192";  // Custom, sRGB; Standard
    // 32769 is bits 0 and 15, 8192 is bit 13 of the second field. By character code "Standard"
    // comes before "sRGB"; ignoring case, r comes before t and they swap.
    EXPECT_EQ(values(SupportedPictureModes::handleGetSupportedPictureModeList(reply(list), keyItself)),
              (std::vector<quint64>{11, 36, 15}));
    EXPECT_EQ(values(PictureModeParser::parseSupportedPictureModeList(list, keyItself)),
              (std::vector<quint64>{11, 15, 36}));
    EXPECT_TRUE(SupportedPictureModes::handleGetSupportedPictureModeList(QVariantMap(), keyItself).isEmpty());
}

TEST(SupportedPictureModes, PresetOrderTakesTheLastCustomAndPinsNoOtherMode)
{
    // Two entries carry 11, and the later one goes to the front. The earlier is sorted like any
    // other, ahead of "a" because capitals come first.
    const PictureModeList modes = {{"b", 1}, {"Custom", 11}, {"a", 65}, {"Custom last", 11}};
    const PictureModeList ordered = SupportedPictureModes::presetOrder(modes);
    QStringList names;
    for (const auto& m : ordered)
        names << m.m_cObjPictureModeNamePtr;
    EXPECT_EQ(names, (QStringList{"Custom last", "Custom", "a", "b"}));
}

TEST(SupportedPictureModes, PageListKeepsTableOrderAndTheCurrentName)
{
    PictureModeList modes = {{"stale", 99}};
    QString current = "before";
    SupportedPictureModes::parseSupportedPicModeList(QVariant(), 1, &modes, &current, keyItself);
    EXPECT_EQ(values(modes), (std::vector<quint64>{99}));  // no list text: nothing changes
    EXPECT_EQ(current, "before");

    // The list is replaced, not added to: the stale 99 is gone.
    SupportedPictureModes::parseSupportedPicModeList(QString("65535"), 64, &modes, &current, keyItself);
    EXPECT_EQ(values(modes), (std::vector<quint64>{11, 1, 16, 17, 32, 48, 64, 7, 8, 9, 10, 28, 29, 13, 14, 15}));
    EXPECT_EQ(current, "Game");

    // 3 is bits 0 and 1, giving 11 and 1; the unreadable second field adds nothing and does not
    // spoil the first.
    SupportedPictureModes::parseSupportedPicModeList(QString("3#$#x"), 200, &modes, &current, keyItself);
    EXPECT_EQ(values(modes), (std::vector<quint64>{11, 1}));
    EXPECT_EQ(current, "Game");  // a value not in the list leaves the name
}
