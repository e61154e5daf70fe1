/*
 * Pins the layout arithmetic with values on or near its boundaries: flipping a rectangle against
 * the primary screen's height, rounding down, clamping ratios and comparing a rectangle's edges
 * with a region's.
 */
#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "DMRMultiMonitor/layout/Region.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using dmr::WindowRect;

TEST(LayoutGeometry, FlipUsesThePrimaryScreenHeightAndIsItsOwnInverse)
{
    // The second screen is taller, but only the 1080 of the first entry may count: the flip below
    // gives 1080 - 0 - 50 = 1030.
    const std::vector<dmr::ScreenInfo> screens{{1, {0, 0, 1920, 1080}, {}}, {2, {1920, 0, 1280, 2000}, {}}};
    const double h = dmr::primaryScreenHeight(screens);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(dmr::flippedRect({0, 0, 100, 50}, h), (WindowRect{0, 1030, 100, 50}));
    const WindowRect r{12.5, -40, 300, 70};
    EXPECT_EQ(dmr::flippedRect(dmr::flippedRect(r, h), h), r);
    EXPECT_EQ(dmr::primaryScreenHeight({}), 0);
}

TEST(LayoutGeometry, FloorRectRoundsDownInSinglePrecision)
{
    // -0.5 must become -1; truncation toward zero would give 0.
    EXPECT_EQ(dmr::floorRect({10.7, -0.5, 99.99, 20.0}), (WindowRect{10, -1, 99, 20}));
    // 1919.99999999 is 1920 in single precision.
    EXPECT_EQ(dmr::floorRect({1919.99999999, 0, 0, 0}).x, 1920);
}

TEST(LayoutGeometry, LimitRatio)
{
    struct Case {
        double ratio, expected;
    } cases[] = {{0.05, 1.0 / 6}, {1.0 / 6, 1.0 / 6}, {0.5, 0.5}, {5.0 / 6, 5.0 / 6}, {0.95, 5.0 / 6},
                 {std::nan(""), 1.0 / 6}};
    for (const Case& c : cases)
        EXPECT_EQ(dmr::limitRatio(c.ratio, 1.0 / 6, 5.0 / 6), c.expected) << c.ratio;
}

TEST(Region, FitTestsCompareEdges)
{
    dmr::Region region;
    region.regionRect = {0, 25, 960, 1055};
    EXPECT_TRUE(region.rectIsExactFit({9.99, 34.99, 960, 1055}));
    // Width and height are 19.98 too large, yet each edge is off by at most 9.99, so this still
    // fits; one edge off by 10 does not.
    EXPECT_TRUE(region.rectIsExactFit({-9.99, 15.01, 979.98, 1074.98}));
    EXPECT_FALSE(region.rectIsExactFit({10, 25, 950, 1055}));

    region.rightScalable = true;
    const WindowRect o{0, 25, 960, 1055};
    EXPECT_FALSE(region.rectIsScaledWithOriginalRect(o, o));
    EXPECT_FALSE(region.rectIsScaledWithOriginalRect(o, {5, 30, 955, 1050}));  // right and bottom kept
    EXPECT_TRUE(region.rectIsScaledWithOriginalRect(o, {0, 25, 900, 1055}));

    EXPECT_EQ(region.rectIntersectionArea({960, 25, 100, 100}), 0);  // touching
    EXPECT_EQ(region.rectIntersectionArea({2000, 0, 10, 10}), 0);
    // The overlap runs from x 950 to 960 and y 25 to 125: 10 * 100 = 1000.
    EXPECT_EQ(region.rectIntersectionArea({950, 25, 100, 100}), 1000);
    region.name = "Left";
    EXPECT_EQ(region.description(), "Left {{0, 25}, {960, 1055}}");
}

}  // namespace
