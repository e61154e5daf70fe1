/*
 * Table-driven checks of the layouts that LayoutModes creates: where regions lie, in which order
 * they come, how far a resized window may push a border, and what becomes of stored ratios. The
 * managers are given a screen rectangle directly and are not started, so no clock or pointer is
 * involved. Most tests build a manager through make(), which puts the borders at the mode's
 * defaults; tests about the starting state or about a delegate call createManager themselves.
 * Ratios are compared exactly, so the expected values spell out the rounding of the path they
 * took.
 */
#include "DMRMultiMonitor/layout/DoubleAlignmentManager.h"
#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

namespace {

using dmr::AlignmentManager;
using dmr::LayoutModes;
using dmr::LayoutParameters;
using dmr::WindowInfo;
using dmr::WindowRect;

// Shared fixture. The server gets no screens or windows, because these tests look only at pivots
// and region rectangles. Managers are locals of the tests and so are gone before the services they
// refer to.
struct Layouts : ::testing::Test {
    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices services{server};

    // Builds a manager for a mode on the given usable area and then sets the mode's default
    // ratios. Double_16_5 depends on that second step, since its manager starts at 0.5 like
    // DoubleBalanced.
    std::unique_ptr<AlignmentManager> make(const std::string& mode, const WindowRect& screen)
    {
        auto manager = LayoutModes::createManager(mode, services);
        manager->setScreenRect(screen);
        // The mode's own border positions, at full precision.
        LayoutParameters defaults;
        LayoutModes::defaultParameters(mode, &defaults);
        // setPivot keeps the full double, whereas applyParameters goes through float. Using the
        // latter here would turn 16/21 into 0.761904776096344 and shift the expected values of the
        // other tests.
        for (const auto& pivot : defaults)
            manager->setPivot(pivot.first, pivot.second);
        return manager;
    }

    WindowRect rectOf(const AlignmentManager& m, const std::string& name)
    {
        const int index = m.regionIndexNamed(name);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The next line therefore still has to guard against index -1 before it reads the
        // list.
        EXPECT_GE(index, 0) << name;
        return index < 0 ? WindowRect{} : m.regions()[static_cast<std::size_t>(index)].regionRect;
    }

    // A window of the given region whose frame the user left at f.
    void resize(AlignmentManager& m, const std::string& region, const WindowRect& f)
    {
        WindowInfo w;
        // The number is arbitrary, as the manager under test holds just this one window and the
        // server is not told about it.
        w.number = 7;
        w.frame = f;
        // The window has to belong to a region before the resize is reported: the region decides
        // which edges are read and which borders may move. A window without a region moves
        // nothing, as the end of the border test shows.
        m.addWindow(w, m.regionIndexNamed(region));
        m.windowDidResize(w);
    }
};

TEST_F(Layouts, RegionGeometryOfEveryLayout)
{
    // One row is one region of one mode on one screen. The three screens differ on purpose: the
    // first starts at y 25, the second at x 1920, which shows a forgotten origin, and the third
    // measures 1366 by 743, where halves, thirds and quarters leave fractions.
    struct Case {
        const char* mode;
        WindowRect screen;
        const char* region;
        // Position and size are floored separately, so neighbours may leave a gap of a point. For
        // Double_16_5 on 1920 the border is at 1462.86 and the right column is 457.14 wide; that
        // gives x 1462 and width 457, which ends at 1919. On the third screen both rows are 371.5
        // high and become 371, so one point at the bottom stays free.
        WindowRect expected;
    } cases[] = {
        {"off", {0, 25, 1920, 1055}, "Center", {0, 25, 1920, 1055}},
        {"DoubleBalanced", {0, 25, 1920, 1055}, "Left", {0, 25, 960, 1055}},
        {"DoubleBalanced", {0, 25, 1920, 1055}, "Right", {960, 25, 960, 1055}},
        {"Double_16_5", {0, 25, 1920, 1055}, "Left", {0, 25, 1462, 1055}},
        {"Double_16_5", {0, 25, 1920, 1055}, "Right", {1462, 25, 457, 1055}},
        {"DoubleHorizontalBalanced", {0, 25, 1920, 1055}, "Top", {0, 25, 1920, 527}},
        {"DoubleHorizontalBalanced", {0, 25, 1920, 1055}, "Bottom", {0, 552, 1920, 527}},
        {"LeftTriple", {0, 25, 1920, 1055}, "Left", {0, 25, 960, 1055}},
        {"LeftTriple", {0, 25, 1920, 1055}, "TopRight", {960, 25, 960, 527}},
        {"LeftTriple", {0, 25, 1920, 1055}, "BottomRight", {960, 552, 960, 527}},
        {"RightTriple", {0, 25, 1920, 1055}, "Right", {960, 25, 960, 1055}},
        {"RightTriple", {0, 25, 1920, 1055}, "TopLeft", {0, 25, 960, 527}},
        {"RightTriple", {0, 25, 1920, 1055}, "BottomLeft", {0, 552, 960, 527}},
        {"TopTriple", {0, 25, 1920, 1055}, "Top", {0, 25, 1920, 527}},
        {"TopTriple", {0, 25, 1920, 1055}, "BottomLeft", {0, 552, 960, 527}},
        {"TopTriple", {0, 25, 1920, 1055}, "BottomRight", {960, 552, 960, 527}},
        {"BottomTriple", {0, 25, 1920, 1055}, "Bottom", {0, 552, 1920, 527}},
        {"BottomTriple", {0, 25, 1920, 1055}, "TopLeft", {0, 25, 960, 527}},
        {"BottomTriple", {0, 25, 1920, 1055}, "TopRight", {960, 25, 960, 527}},
        {"Quad", {0, 25, 1920, 1055}, "TopLeft", {0, 25, 960, 527}},
        {"Quad", {0, 25, 1920, 1055}, "TopRight", {960, 25, 960, 527}},
        {"Quad", {0, 25, 1920, 1055}, "BottomLeft", {0, 552, 960, 527}},
        {"Quad", {0, 25, 1920, 1055}, "BottomRight", {960, 552, 960, 527}},
        {"TripleBalanced", {0, 25, 1920, 1055}, "Left", {0, 25, 640, 1055}},
        {"TripleBalanced", {0, 25, 1920, 1055}, "Center", {640, 25, 640, 1055}},
        {"TripleBalanced", {0, 25, 1920, 1055}, "Right", {1280, 25, 640, 1055}},
        {"QuadBalanced", {0, 25, 1920, 1055}, "Left", {0, 25, 480, 1055}},
        {"QuadBalanced", {0, 25, 1920, 1055}, "Center", {480, 25, 480, 1055}},
        {"QuadBalanced", {0, 25, 1920, 1055}, "Center2", {960, 25, 480, 1055}},
        {"QuadBalanced", {0, 25, 1920, 1055}, "Right", {1440, 25, 480, 1055}},
        {"Six_3_2", {0, 25, 1920, 1055}, "TopLeft", {0, 25, 640, 527}},
        {"Six_3_2", {0, 25, 1920, 1055}, "TopCenter", {640, 25, 640, 527}},
        {"Six_3_2", {0, 25, 1920, 1055}, "TopRight", {1280, 25, 640, 527}},
        {"Six_3_2", {0, 25, 1920, 1055}, "BottomLeft", {0, 552, 640, 527}},
        {"Six_3_2", {0, 25, 1920, 1055}, "BottomCenter", {640, 552, 640, 527}},
        {"Six_3_2", {0, 25, 1920, 1055}, "BottomRight", {1280, 552, 640, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "TopLeft", {0, 25, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "TopCenter", {480, 25, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "TopCenter2", {960, 25, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "TopRight", {1440, 25, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "BottomLeft", {0, 552, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "BottomCenter", {480, 552, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "BottomCenter2", {960, 552, 480, 527}},
        {"Eight_4_2", {0, 25, 1920, 1055}, "BottomRight", {1440, 552, 480, 527}},
        {"off", {1920, 0, 2560, 1440}, "Center", {1920, 0, 2560, 1440}},
        {"DoubleBalanced", {1920, 0, 2560, 1440}, "Left", {1920, 0, 1280, 1440}},
        {"DoubleBalanced", {1920, 0, 2560, 1440}, "Right", {3200, 0, 1280, 1440}},
        {"Double_16_5", {1920, 0, 2560, 1440}, "Left", {1920, 0, 1950, 1440}},
        {"Double_16_5", {1920, 0, 2560, 1440}, "Right", {3870, 0, 609, 1440}},
        {"DoubleHorizontalBalanced", {1920, 0, 2560, 1440}, "Top", {1920, 0, 2560, 720}},
        {"DoubleHorizontalBalanced", {1920, 0, 2560, 1440}, "Bottom", {1920, 720, 2560, 720}},
        {"LeftTriple", {1920, 0, 2560, 1440}, "Left", {1920, 0, 1280, 1440}},
        {"LeftTriple", {1920, 0, 2560, 1440}, "TopRight", {3200, 0, 1280, 720}},
        {"LeftTriple", {1920, 0, 2560, 1440}, "BottomRight", {3200, 720, 1280, 720}},
        {"RightTriple", {1920, 0, 2560, 1440}, "Right", {3200, 0, 1280, 1440}},
        {"RightTriple", {1920, 0, 2560, 1440}, "TopLeft", {1920, 0, 1280, 720}},
        {"RightTriple", {1920, 0, 2560, 1440}, "BottomLeft", {1920, 720, 1280, 720}},
        {"TopTriple", {1920, 0, 2560, 1440}, "Top", {1920, 0, 2560, 720}},
        {"TopTriple", {1920, 0, 2560, 1440}, "BottomLeft", {1920, 720, 1280, 720}},
        {"TopTriple", {1920, 0, 2560, 1440}, "BottomRight", {3200, 720, 1280, 720}},
        {"BottomTriple", {1920, 0, 2560, 1440}, "Bottom", {1920, 720, 2560, 720}},
        {"BottomTriple", {1920, 0, 2560, 1440}, "TopLeft", {1920, 0, 1280, 720}},
        {"BottomTriple", {1920, 0, 2560, 1440}, "TopRight", {3200, 0, 1280, 720}},
        {"Quad", {1920, 0, 2560, 1440}, "TopLeft", {1920, 0, 1280, 720}},
        {"Quad", {1920, 0, 2560, 1440}, "TopRight", {3200, 0, 1280, 720}},
        {"Quad", {1920, 0, 2560, 1440}, "BottomLeft", {1920, 720, 1280, 720}},
        {"Quad", {1920, 0, 2560, 1440}, "BottomRight", {3200, 720, 1280, 720}},
        {"TripleBalanced", {1920, 0, 2560, 1440}, "Left", {1920, 0, 853, 1440}},
        {"TripleBalanced", {1920, 0, 2560, 1440}, "Center", {2773, 0, 853, 1440}},
        {"TripleBalanced", {1920, 0, 2560, 1440}, "Right", {3626, 0, 853, 1440}},
        {"QuadBalanced", {1920, 0, 2560, 1440}, "Left", {1920, 0, 640, 1440}},
        {"QuadBalanced", {1920, 0, 2560, 1440}, "Center", {2560, 0, 640, 1440}},
        {"QuadBalanced", {1920, 0, 2560, 1440}, "Center2", {3200, 0, 640, 1440}},
        {"QuadBalanced", {1920, 0, 2560, 1440}, "Right", {3840, 0, 640, 1440}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "TopLeft", {1920, 0, 853, 720}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "TopCenter", {2773, 0, 853, 720}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "TopRight", {3626, 0, 853, 720}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "BottomLeft", {1920, 720, 853, 720}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "BottomCenter", {2773, 720, 853, 720}},
        {"Six_3_2", {1920, 0, 2560, 1440}, "BottomRight", {3626, 720, 853, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "TopLeft", {1920, 0, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "TopCenter", {2560, 0, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "TopCenter2", {3200, 0, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "TopRight", {3840, 0, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "BottomLeft", {1920, 720, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "BottomCenter", {2560, 720, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "BottomCenter2", {3200, 720, 640, 720}},
        {"Eight_4_2", {1920, 0, 2560, 1440}, "BottomRight", {3840, 720, 640, 720}},
        {"off", {0, 0, 1366, 743}, "Center", {0, 0, 1366, 743}},
        {"DoubleBalanced", {0, 0, 1366, 743}, "Left", {0, 0, 683, 743}},
        {"DoubleBalanced", {0, 0, 1366, 743}, "Right", {683, 0, 683, 743}},
        {"Double_16_5", {0, 0, 1366, 743}, "Left", {0, 0, 1040, 743}},
        {"Double_16_5", {0, 0, 1366, 743}, "Right", {1040, 0, 325, 743}},
        {"DoubleHorizontalBalanced", {0, 0, 1366, 743}, "Top", {0, 0, 1366, 371}},
        {"DoubleHorizontalBalanced", {0, 0, 1366, 743}, "Bottom", {0, 371, 1366, 371}},
        {"LeftTriple", {0, 0, 1366, 743}, "Left", {0, 0, 683, 743}},
        {"LeftTriple", {0, 0, 1366, 743}, "TopRight", {683, 0, 683, 371}},
        {"LeftTriple", {0, 0, 1366, 743}, "BottomRight", {683, 371, 683, 371}},
        {"RightTriple", {0, 0, 1366, 743}, "Right", {683, 0, 683, 743}},
        {"RightTriple", {0, 0, 1366, 743}, "TopLeft", {0, 0, 683, 371}},
        {"RightTriple", {0, 0, 1366, 743}, "BottomLeft", {0, 371, 683, 371}},
        {"TopTriple", {0, 0, 1366, 743}, "Top", {0, 0, 1366, 371}},
        {"TopTriple", {0, 0, 1366, 743}, "BottomLeft", {0, 371, 683, 371}},
        {"TopTriple", {0, 0, 1366, 743}, "BottomRight", {683, 371, 683, 371}},
        {"BottomTriple", {0, 0, 1366, 743}, "Bottom", {0, 371, 1366, 371}},
        {"BottomTriple", {0, 0, 1366, 743}, "TopLeft", {0, 0, 683, 371}},
        {"BottomTriple", {0, 0, 1366, 743}, "TopRight", {683, 0, 683, 371}},
        {"Quad", {0, 0, 1366, 743}, "TopLeft", {0, 0, 683, 371}},
        {"Quad", {0, 0, 1366, 743}, "TopRight", {683, 0, 683, 371}},
        {"Quad", {0, 0, 1366, 743}, "BottomLeft", {0, 371, 683, 371}},
        {"Quad", {0, 0, 1366, 743}, "BottomRight", {683, 371, 683, 371}},
        {"TripleBalanced", {0, 0, 1366, 743}, "Left", {0, 0, 455, 743}},
        {"TripleBalanced", {0, 0, 1366, 743}, "Center", {455, 0, 455, 743}},
        {"TripleBalanced", {0, 0, 1366, 743}, "Right", {910, 0, 455, 743}},
        {"QuadBalanced", {0, 0, 1366, 743}, "Left", {0, 0, 341, 743}},
        {"QuadBalanced", {0, 0, 1366, 743}, "Center", {341, 0, 341, 743}},
        {"QuadBalanced", {0, 0, 1366, 743}, "Center2", {683, 0, 341, 743}},
        {"QuadBalanced", {0, 0, 1366, 743}, "Right", {1024, 0, 341, 743}},
        {"Six_3_2", {0, 0, 1366, 743}, "TopLeft", {0, 0, 455, 371}},
        {"Six_3_2", {0, 0, 1366, 743}, "TopCenter", {455, 0, 455, 371}},
        {"Six_3_2", {0, 0, 1366, 743}, "TopRight", {910, 0, 455, 371}},
        {"Six_3_2", {0, 0, 1366, 743}, "BottomLeft", {0, 371, 455, 371}},
        {"Six_3_2", {0, 0, 1366, 743}, "BottomCenter", {455, 371, 455, 371}},
        {"Six_3_2", {0, 0, 1366, 743}, "BottomRight", {910, 371, 455, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "TopLeft", {0, 0, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "TopCenter", {341, 0, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "TopCenter2", {683, 0, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "TopRight", {1024, 0, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "BottomLeft", {0, 371, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "BottomCenter", {341, 371, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "BottomCenter2", {683, 371, 341, 371}},
        {"Eight_4_2", {0, 0, 1366, 743}, "BottomRight", {1024, 371, 341, 371}},
    };
    for (const Case& c : cases) {
        // A new manager for each row, so that no pivot or region carries over from the row before.
        auto manager = make(c.mode, c.screen);
        EXPECT_EQ(rectOf(*manager, c.region), c.expected) << c.mode << " " << c.region << " on "
                                                          << c.screen.width << "x" << c.screen.height;
    }
}

// Checks what a freshly created manager looks like and that the tables of LayoutModes agree with
// it: the same modes, the same number of regions and the same starting ratios.
TEST_F(Layouts, RegionOrderAndDefaultParameters)
{
    struct Case {
        const char* mode;
        // The position in this list is the region index, and index 0 is the region the first
        // window gets. Columns run from right to left; grids start at the top right and go round
        // clockwise, so Six_3_2 passes along the bottom row and comes back to "TopCenter".
        std::vector<std::string> order;
    } cases[] = {
        {"off", {"Center"}},
        {"DoubleBalanced", {"Right", "Left"}},
        {"Double_16_5", {"Right", "Left"}},
        {"DoubleHorizontalBalanced", {"Bottom", "Top"}},
        {"LeftTriple", {"TopRight", "BottomRight", "Left"}},
        {"RightTriple", {"Right", "BottomLeft", "TopLeft"}},
        {"TopTriple", {"BottomRight", "BottomLeft", "Top"}},
        {"BottomTriple", {"TopRight", "Bottom", "TopLeft"}},
        {"TripleBalanced", {"Right", "Center", "Left"}},
        {"Quad", {"TopRight", "BottomRight", "BottomLeft", "TopLeft"}},
        {"QuadBalanced", {"Right", "Center2", "Center", "Left"}},
        {"Six_3_2", {"TopRight", "BottomRight", "BottomCenter", "BottomLeft", "TopLeft", "TopCenter"}},
        {"Eight_4_2",
         {"TopRight", "BottomRight", "BottomCenter2", "BottomCenter", "BottomLeft", "TopLeft", "TopCenter",
          "TopCenter2"}},
    };
    // Ties the table to the identifiers, so a mode added there without a row here fails at once.
    ASSERT_EQ(std::size(cases), LayoutModes::identifiers().size());
    for (const Case& c : cases) {
        // Created without make(), which would overwrite the pivots with the very defaults that are
        // compared below.
        auto manager = LayoutModes::createManager(c.mode, services);
        std::vector<std::string> names;
        for (const dmr::Region& r : manager->regions())
            names.push_back(r.name);
        EXPECT_EQ(names, c.order) << c.mode;
        EXPECT_EQ(LayoutModes::regionCount(c.mode), static_cast<int>(c.order.size())) << c.mode;
        LayoutParameters defaults;
        const bool found = LayoutModes::defaultParameters(c.mode, &defaults);
        EXPECT_TRUE(found);
        // Without defaults the comparison below would only repeat the failure already recorded, so
        // the row ends here.
        if (!found)
            continue;
        // Both double modes share one manager, which starts balanced.
        if (std::string(c.mode) == "Double_16_5")
            defaults["pivotRatio"] = 0.5;
        // Compares the whole set, so a pivot that the manager registers but the defaults table
        // lacks is noticed, and the reverse as well.
        EXPECT_EQ(manager->parameters(), defaults) << c.mode;
    }
    // "Off" passes as input but is no identifier: it has no regions to count and no defaults. The
    // null pointer is fine here, as nothing is written for an unknown mode.
    EXPECT_EQ(LayoutModes::regionCount("Off"), 0);
    EXPECT_FALSE(LayoutModes::defaultParameters("Off", nullptr));
    EXPECT_TRUE(LayoutModes::isAcceptedMode("Off"));
    EXPECT_FALSE(LayoutModes::isAcceptedMode("../../etc"));
}

// Reports a resized window and checks all ratios of the layout afterwards. A border takes the
// position of the window's edge as a fraction of the screen, held within limits that depend on the
// mode and, for several columns, also on the region that was resized.
TEST_F(Layouts, BorderMovesFollowTheResizedEdgeWithinTheirLimits)
{
    const WindowRect screen{0, 25, 1920, 1055};
    struct Case {
        const char* mode;
        const char* region;
        // The frame as the user left it, in screen coordinates. Ratios are measured from the
        // screen's origin: for "TopRight" of LeftTriple the bottom edge is at 25 + 211 = 236, so
        // the ratio is (236 - 25) / 1055 = 0.2, and the left edge gives 1152 / 1920 = 0.6.
        WindowRect frame;
        // Lists every ratio of the mode, including those that must stay put. The same border can
        // stop at different places: an edge at 96 is 0.05 of the width, which becomes 0.1 when
        // "Left" of QuadBalanced is resized but 0.23 when "Center" is. In TripleBalanced a
        // "Center" stretched from 100 to 1920 asks for 0.052 and 1.0 and gets a third less 0.1 and
        // two thirds plus 0.1.
        LayoutParameters expected;
    } cases[] = {
        {"DoubleBalanced", "Left", {0, 25, 100, 1055}, {{"pivotRatio", 1.0 / 6}}},
        {"Double_16_5", "Left", {0, 25, 100, 1055}, {{"pivotRatio", 16.0 / 63}}},
        {"DoubleBalanced", "Right", {1800, 25, 120, 1055}, {{"pivotRatio", 5.0 / 6}}},
        {"Double_16_5", "Right", {1800, 25, 120, 1055}, {{"pivotRatio", 1 - 5.0 / 63}}},
        {"DoubleBalanced", "Left", {0, 25, 1200, 1055}, {{"pivotRatio", 0.625}}},
        {"DoubleHorizontalBalanced", "Top", {0, 25, 1920, 875}, {{"horizontalPivotRatio5", 875.0 / 1055}}},
        {"DoubleHorizontalBalanced", "Top", {0, 25, 1920, 975}, {{"horizontalPivotRatio5", 5.0 / 6}}},
        {"LeftTriple", "Left", {0, 25, 192, 1055}, {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 1.0 / 6}}},
        {"LeftTriple", "Left", {0, 25, 1728, 1055}, {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 5.0 / 6}}},
        // Only the bottom edge moved; the left edge is read again all the same.
        {"LeftTriple", "TopRight", {1152, 25, 768, 211}, {{"horizontalPivotRatio", 0.2}, {"verticalPivotRatio", 0.6}}},
        {"BottomTriple", "Bottom", {0, 236, 1920, 844}, {{"horizontalPivotRatio", 0.2}, {"verticalPivotRatio", 0.5}}},
        {"TripleBalanced", "Center", {100, 25, 1820, 1055},
         {{"pivotRatio1", 1.0 / 3 - 0.1}, {"pivotRatio2", 2.0 / 3 + 0.1}}},
        {"QuadBalanced", "Left", {0, 25, 96, 1055}, {{"pivotRatio1", 0.1}, {"pivotRatio2", 0.5}, {"pivotRatio3", 0.75}}},
        {"QuadBalanced", "Center", {96, 25, 864, 1055},
         {{"pivotRatio1", 0.23}, {"pivotRatio2", 0.5}, {"pivotRatio3", 0.75}}},
        {"Quad", "BottomRight", {1152, 236, 768, 844}, {{"horizontalPivotRatio", 0.2}, {"verticalPivotRatio", 0.6}}},
        {"Six_3_2", "TopCenter", {0, 25, 1920, 2000},
         {{"horizontalPivotRatio", 5.0 / 6}, {"verticalPivotRatio1", 1.0 / 3 - 0.1},
          {"verticalPivotRatio2", 2.0 / 3 + 0.1}}},
        {"Eight_4_2", "TopLeft", {0, 25, 96, 527.5},
         {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio1", 0.08}, {"verticalPivotRatio2", 0.5},
          {"verticalPivotRatio3", 0.75}}},
        {"Eight_4_2", "BottomCenter", {96, 552.5, 864, 527.5},
         {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio1", 0.23}, {"verticalPivotRatio2", 0.5},
          {"verticalPivotRatio3", 0.75}}},
    };
    for (const Case& c : cases) {
        // make() puts the borders back to their defaults, so the expected values can be read row
        // by row.
        auto manager = make(c.mode, screen);
        resize(*manager, c.region, c.frame);
        EXPECT_EQ(manager->parameters(), c.expected) << c.mode << " " << c.region;
    }

    // A window of no region of the layout moves nothing.
    auto manager = make("Quad", screen);
    // This window is not added to a region first. Its right edge at 100 would pull the border far
    // to the left if it were taken for a window of the left column.
    WindowInfo stranger;
    stranger.number = 99;
    stranger.frame = {0, 25, 100, 100};
    manager->windowDidResize(stranger);
    EXPECT_EQ(manager->pivot("verticalPivotRatio"), 0.5);
}

// Applies stored ratios to layouts that already stand at their defaults. Values pass through float
// on the way in; a ratio that is missing, NaN or infinite leaves its border where it was.
TEST_F(Layouts, AppliedParametersAreReadInSinglePrecisionWithinTheScreen)
{
    auto manager = make("Double_16_5", {0, 25, 1920, 1055});
    const LayoutParameters stored{{"pivotRatio", 16.0 / 21}};
    manager->applyParameters(&stored);
    // 16/21 is 0.76190476190... in double; the digits from the eighth on differ here because the
    // value went through float and back.
    EXPECT_EQ(manager->pivot("pivotRatio"), 0.761904776096344);

    struct Case {
        const char* mode;
        LayoutParameters applied;
        // Only applied values show the float rounding. In Six_3_2 the first ratio reads
        // 0.05000000074505806, while the second was not in the input and is still the exact double
        // 2.0 / 3. A value such as 0.25 is the same in both precisions.
        LayoutParameters expected;
    } cases[] = {
        // A missing key leaves its pivot alone instead of collapsing a row.
        {"LeftTriple", {{"verticalPivotRatio", 0.7}},
         {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.699999988079071}}},
        {"DoubleHorizontalBalanced", {}, {{"horizontalPivotRatio5", 0.5}}},
        {"DoubleBalanced", {{"pivotRatio", std::nan("")}}, {{"pivotRatio", 0.5}}},
        // Applied values pass the drag limits; only the screen bounds them.
        {"DoubleBalanced", {{"pivotRatio", 0.95}}, {{"pivotRatio", 0.949999988079071}}},
        {"Six_3_2", {{"verticalPivotRatio1", 0.05}},
         {{"horizontalPivotRatio", 0.5},
          {"verticalPivotRatio1", 0.05000000074505806},
          {"verticalPivotRatio2", 2.0 / 3}}},
        {"QuadBalanced", {{"pivotRatio1", 0.4}},
         {{"pivotRatio1", 0.4000000059604645}, {"pivotRatio2", 0.5}, {"pivotRatio3", 0.75}}},
        {"Quad", {{"horizontalPivotRatio", INFINITY}, {"verticalPivotRatio", 0.25}},
         {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.25}}},
    };
    for (const Case& c : cases) {
        auto m = make(c.mode, {0, 25, 1920, 1055});
        m->applyParameters(&c.applied);
        EXPECT_EQ(m->parameters(), c.expected) << c.mode;
    }
    // A null pointer is accepted and leaves the ratios as the earlier call set them.
    manager->applyParameters(nullptr);
    EXPECT_EQ(manager->pivot("pivotRatio"), 0.761904776096344);
}

// Stand-in for the controller: it names the running layout and counts the
// times stored ratios gave way.
struct ModeNamer : dmr::AlignmentManagerDelegate {
    // Has to be set before ratios are applied. The two double modes run on the same manager class,
    // so the class alone does not tell which defaults belong to the layout.
    std::string mode;
    int fellBack = 0;
    void alignmentManagerParameterChanged(AlignmentManager*) override {}
    void alignmentManagerParametersFellBack(AlignmentManager*) override { ++fellBack; }
    void alignmentManagerMouseDown(AlignmentManager*) override {}
    void alignmentManagerMouseUp(AlignmentManager*) override {}
    void alignmentManagerWindowMovedWhileMouseDown(AlignmentManager*, const WindowInfo&, const std::string&) override {}
    std::string alignmentManagerMode() const override { return mode; }
};

// Stored ratios that cross, coincide, leave the screen or leave a region too narrow are replaced
// as a set by the mode's defaults, and the delegate is told once. The second half checks the
// opposite: unusual but workable ratios are kept.
TEST_F(Layouts, StoredRatiosThatLeaveARegionWithoutRoomGiveWayToTheDefaults)
{
    const WindowRect screen{0, 25, 1920, 1055};
    struct Case {
        const char* mode;
        // Ratios left out of a row keep the manager's own value and are judged together with the
        // stored ones. For Eight_4_2 a second border at 0.2 is wrong only because the first stands
        // at 0.25. In the first row 0.8 followed by 0.3 would make a column of -0.5 times the
        // width, or -960 points.
        LayoutParameters stored;
    } cases[] = {
        {"QuadBalanced", {{"pivotRatio1", 0.8}, {"pivotRatio2", 0.3}, {"pivotRatio3", 0.75}}},
        {"TripleBalanced", {{"pivotRatio1", 0.6}, {"pivotRatio2", 0.6}}},
        {"Six_3_2", {{"verticalPivotRatio1", 0.9}, {"verticalPivotRatio2", 0.2}}},
        {"Eight_4_2", {{"horizontalPivotRatio", 0}}},
        {"Eight_4_2", {{"verticalPivotRatio2", 0.2}}},
        {"Quad", {{"verticalPivotRatio", -3}}},
        {"DoubleBalanced", {{"pivotRatio", 1.0}}},
        {"Double_16_5", {{"pivotRatio", 0.0001}}},
        {"DoubleHorizontalBalanced", {{"horizontalPivotRatio5", 7}}},
        {"LeftTriple", {{"horizontalPivotRatio", 1}}},
        {"BottomTriple", {{"verticalPivotRatio", 0}}},
        // A region of a pixel or a sliver has no room for a window either.
        {"TripleBalanced", {{"pivotRatio1", 0.5}, {"pivotRatio2", 0.5004}}},
        {"DoubleBalanced", {{"pivotRatio", 0.98}}},
        {"DoubleHorizontalBalanced", {{"horizontalPivotRatio5", 0.03}}},
    };
    int checked = 0;
    for (const Case& c : cases) {
        // The controller applies the stored values before the screen is
        // known on a layout's first start, after it on a later one.
        for (const bool screenFirst : {true, false}) {
            // A new delegate for each pass keeps the count at what one manager reported. It is
            // declared before the manager, so it is still there when the manager is destroyed.
            ModeNamer controller;
            controller.mode = c.mode;
            auto m = LayoutModes::createManager(c.mode, services);
            m->setDelegate(&controller);
            if (screenFirst)
                m->setScreenRect(screen);
            m->applyParameters(&c.stored);
            // In the pass that began with the screen this sets the same rectangle a second time,
            // which must not raise the count again. In the other pass it is the first rectangle
            // the manager sees.
            m->setScreenRect(screen);

            LayoutParameters defaults;
            ASSERT_TRUE(LayoutModes::defaultParameters(c.mode, &defaults)) << c.mode;
            // The defaults that step in are expected in single precision, like applied ratios: a
            // third reads 0.3333333432674408. Halves and quarters do not change.
            for (auto& pivot : defaults)
                pivot.second = static_cast<double>(static_cast<float>(pivot.second));
            EXPECT_EQ(m->parameters(), defaults) << c.mode << " screen first " << screenFirst;
            // Told once, so that what applies is stored in their place.
            EXPECT_EQ(controller.fellBack, 1) << c.mode << " screen first " << screenFirst;
            const auto& regions = m->regions();
            for (std::size_t i = 0; i < regions.size(); ++i) {
                const WindowRect& r = regions[i].regionRect;
                // A region needs at least a twenty-fifth of the screen in both directions, here
                // 76.8 by 42.2 points. The row with 0.98 would leave a right column of 38.4
                // points, and the one with 0.03 a top row of 31.65.
                EXPECT_GE(r.width, screen.width / 25) << c.mode << " " << regions[i].name;
                EXPECT_GE(r.height, screen.height / 25) << c.mode << " " << regions[i].name;
                // A rectangle that equals its own intersection with the screen lies wholly inside
                // it.
                EXPECT_EQ(dmr::rectIntersection(r, screen), r) << c.mode << " " << regions[i].name;
                // Starting at i + 1 compares each pair once and no region with itself. Regions
                // that share a border pass, since touching counts as an empty intersection.
                for (std::size_t j = i + 1; j < regions.size(); ++j)
                    EXPECT_TRUE(dmr::rectIsEmpty(dmr::rectIntersection(r, regions[j].regionRect)))
                        << c.mode << " " << regions[i].name << " " << regions[j].name;
            }
            ++checked;
        }
    }
    // Two passes for each row; the count proves that the loops ran through the whole table.
    EXPECT_EQ(checked, 2 * static_cast<int>(std::size(cases)));

    // Borders that leave each region its room stay where they were stored,
    // however far from the drag limits.
    ModeNamer controller;
    controller.mode = "Six_3_2";
    auto m = LayoutModes::createManager(controller.mode, services);
    m->setDelegate(&controller);
    // The narrowest parts still have room: the first two columns are 0.05 of 1920, or 96 points,
    // and the bottom row is 0.1 of 1055, or 105.5 points. A drag could not have put the row border
    // there, as it stops at 5/6.
    const LayoutParameters stored{{"horizontalPivotRatio", 0.9},
                                  {"verticalPivotRatio1", 0.05},
                                  {"verticalPivotRatio2", 0.1}};
    m->applyParameters(&stored);
    m->setScreenRect(screen);
    EXPECT_EQ(m->pivot("verticalPivotRatio2"), 0.10000000149011612);
    // The row border lies at 25 + 0.9 * 1055 = 974.5 and is floored to 974, the height of 105.5 to
    // 105. The column starts at 96 and is as wide as the one before it.
    EXPECT_EQ(rectOf(*m, "BottomCenter"), (WindowRect{96, 974, 96, 105}));
    EXPECT_EQ(controller.fellBack, 0);
}

// The two double modes differ in their limits alone, so one manager can serve both in turn. The
// class is built directly because the limit getters belong to it and not to what createManager
// returns.
TEST_F(Layouts, SwitchingDoubleModesChangesOnlyTheLimits)
{
    dmr::DoubleAlignmentManager manager(services);
    manager.setScreenRect({0, 25, 1920, 1055});
    double low = 0, high = 0;
    // ASSERT, since without limits from the table the rest of the test would work with zeros.
    ASSERT_TRUE(LayoutModes::doubleLimits("Double_16_5", &low, &high));
    manager.setPivotLimits(low, high);
    // 16/63, a third of the left column's default share of 16/21; the upper limit below is 1 -
    // 5/63, which leaves the right column a third of its 5/21.
    EXPECT_EQ(manager.minPivotRatio(), 0.25396825396825395);
    EXPECT_EQ(manager.maxPivotRatio(), 0.9206349206349207);
    ASSERT_TRUE(LayoutModes::doubleLimits("DoubleBalanced", &low, &high));
    manager.setPivotLimits(low, high);
    EXPECT_EQ(manager.minPivotRatio(), 0.16666666666666666);
    EXPECT_EQ(manager.maxPivotRatio(), 0.8333333333333334);
    // Setting limits twice has not moved the border; 0.5 lies within both ranges.
    EXPECT_EQ(manager.pivot("pivotRatio"), 0.5);
}

}  // namespace
