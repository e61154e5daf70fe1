/*
 * Feeds DisplayChangeDetector::compare a list of display states before and after a change and
 * checks the display IDs and flags it reports. The states come from display(), and most tests
 * alter a copy of the first list so that one difference alone can cause the report.
 */
#include "platform/display/DisplayChangeDetector.h"

#include <gtest/gtest.h>

using namespace dmr;

namespace {

// The EDID is 128 bytes filled with the ID, so displays with different IDs also differ in their
// monitor, and a copy keeps the same one.
DisplayState display(std::uint32_t id, int x, bool main = false)
{
    DisplayState d;
    d.id = id;
    d.bounds = {x, 0, 1920, 1080};
    d.main = main;
    d.edid = std::vector<std::uint8_t>(128, static_cast<std::uint8_t>(id));
    return d;
}

}  // namespace

// Each row edits a copy of the two displays and must give exactly one change. Position and size
// are told apart: x from 1920 to 2000 is a move, a new width is a mode, and altering both joins
// the two flags in one change.
TEST(DisplayChangeDetector, NamesEachKindOfChange)
{
    const std::vector<DisplayState> before = {display(1, 0, true), display(2, 1920)};
    const struct {
        const char* what;
        std::function<void(std::vector<DisplayState>&)> change;
        std::uint32_t id;
        std::uint32_t flags;
    } cases[] = {
        {"moved", [](auto& v) { v[1].bounds.x = 2000; }, 2, kDisplayMovedFlag},
        {"new mode", [](auto& v) { v[1].bounds.width = 2560; }, 2, kDisplaySetModeFlag},
        {"rotated", [](auto& v) { v[1].rotation = 90; }, 2, kDisplaySetModeFlag},
        {"moved with new mode", [](auto& v) { v[1].bounds = {10, 10, 1080, 1920}; }, 2,
         kDisplayMovedFlag | kDisplaySetModeFlag},
        {"became main", [](auto& v) { v[1].main = true; }, 2, kDisplaySetMainFlag},
        {"mirrored", [](auto& v) { v[1].inMirrorSet = true; }, 2, kDisplayMirrorFlag},
        {"added", [](auto& v) { v.push_back(display(3, 3840)); }, 3, kDisplayAddFlag},
        {"removed", [](auto& v) { v.pop_back(); }, 2, kDisplayRemoveFlag},
    };
    for (const auto& c : cases) {
        auto after = before;
        c.change(after);
        const auto changes = DisplayChangeDetector::compare(before, after);
        EXPECT_EQ(changes.size(), 1u) << c.what;
        // Skips the row instead of ending the test, so the remaining rows still run and changes[0]
        // is not read from an empty list.
        if (changes.size() != 1u)
            continue;
        EXPECT_EQ(changes[0].displayId, c.id) << c.what;
        EXPECT_EQ(changes[0].flags, c.flags) << c.what;
    }
}

TEST(DisplayChangeDetector, SameStateNoChangeAndUnmirrorIsReported)
{
    auto before = std::vector<DisplayState>{display(1, 0, true)};
    EXPECT_TRUE(DisplayChangeDetector::compare(before, before).empty());
    before[0].inMirrorSet = true;
    auto after = before;
    after[0].inMirrorSet = false;
    const auto changes = DisplayChangeDetector::compare(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].flags, kDisplayUnMirrorFlag);
}

TEST(DisplayChangeDetector, AnotherMonitorOnTheSameConnectorIsRemovalAndAddition)
{
    const std::vector<DisplayState> before = {display(7, 0, true)};
    auto after = before;
    // Flipping all bits is sure to alter the byte, here from 0x07 to 0xF8, while ID, position and
    // size stay the same. The removal has to come before the addition, as both carry ID 7.
    after[0].edid[20] ^= 0xFF;
    const auto changes = DisplayChangeDetector::compare(before, after);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].flags, kDisplayRemoveFlag);
    EXPECT_EQ(changes[1].flags, kDisplayAddFlag);
    EXPECT_EQ(changes[1].displayId, 7u);
}
