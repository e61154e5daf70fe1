/*
 * Maps a mode identifier to what a layout needs: its default border ratios, its number of regions,
 * its drag limits and the manager that runs it. The facts sit in separate tables and if-chains
 * keyed by the same case-sensitive strings, so a new mode has to be entered in each of them.
 * createManager sets limits on the double layout but applies no default ratios; a caller that
 * wants those fetches them through defaultParameters and passes them on.
 */
#include "DMRMultiMonitor/layout/LayoutModes.h"

#include "DMRMultiMonitor/layout/BalancedColumnAlignmentManager.h"
#include "DMRMultiMonitor/layout/DoubleAlignmentManager.h"
#include "DMRMultiMonitor/layout/GridAlignmentManager.h"
#include "DMRMultiMonitor/layout/HorizontalDoubleAlignementManager.h"
#include "DMRMultiMonitor/layout/SingleAlignmentManager.h"
#include "DMRMultiMonitor/layout/TripleAlignmentManager.h"

#include <algorithm>
#include <map>

namespace dmr {

namespace {

// The keys of the inner maps are the pivot names under which the managers register their borders,
// so renaming one side alone would separate the two. Ratios are fractions of the usable width or
// height: 16/21 leaves the left column about 0.762 and the right one 5/21.
const std::map<std::string, LayoutParameters>& defaults()
{
    static const std::map<std::string, LayoutParameters> table{
        {"off", {{"pivotRatio2", 1.0}}},
        {"DoubleBalanced", {{"pivotRatio", 0.5}}},
        {"Double_16_5", {{"pivotRatio", 16.0 / 21.0}}},
        {"DoubleHorizontalBalanced", {{"horizontalPivotRatio5", 0.5}}},
        {"LeftTriple", {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.5}}},
        {"RightTriple", {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.5}}},
        {"TopTriple", {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.5}}},
        {"BottomTriple", {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.5}}},
        {"TripleBalanced", {{"pivotRatio1", 1.0 / 3.0}, {"pivotRatio2", 2.0 / 3.0}}},
        {"Quad", {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio", 0.5}}},
        {"QuadBalanced", {{"pivotRatio1", 0.25}, {"pivotRatio2", 0.5}, {"pivotRatio3", 0.75}}},
        {"Six_3_2",
         {{"horizontalPivotRatio", 0.5}, {"verticalPivotRatio1", 1.0 / 3.0}, {"verticalPivotRatio2", 2.0 / 3.0}}},
        {"Eight_4_2",
         {{"horizontalPivotRatio", 0.5},
          {"verticalPivotRatio1", 0.25},
          {"verticalPivotRatio2", 0.5},
          {"verticalPivotRatio3", 0.75}}},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& LayoutModes::identifiers()
{
    static const std::vector<std::string> ids{"off",        "DoubleBalanced", "Double_16_5", "DoubleHorizontalBalanced",
                                              "LeftTriple", "RightTriple",    "TopTriple",   "BottomTriple",
                                              "TripleBalanced", "Quad",       "QuadBalanced", "Six_3_2",
                                              "Eight_4_2"};
    return ids;
}

bool LayoutModes::isLayoutMode(const std::string& mode)
{
    const auto& ids = identifiers();
    return std::find(ids.begin(), ids.end(), mode) != ids.end();
}

bool LayoutModes::isAcceptedMode(const std::string& mode)
{
    // "Off" is accepted as input without being a layout mode: it has no region count and no
    // defaults, and createManager gives it the single layout.
    return mode == "Off" || isLayoutMode(mode);
}

int LayoutModes::regionCount(const std::string& mode)
{
    static const std::map<std::string, int> counts{
        {"off", 1},          {"DoubleBalanced", 2}, {"Double_16_5", 2}, {"DoubleHorizontalBalanced", 2},
        {"LeftTriple", 3},   {"RightTriple", 3},    {"TopTriple", 3},   {"BottomTriple", 3},
        {"TripleBalanced", 3}, {"Quad", 4},         {"QuadBalanced", 4}, {"Six_3_2", 6},
        {"Eight_4_2", 8},
    };
    auto it = counts.find(mode);
    return it == counts.end() ? 0 : it->second;
}

bool LayoutModes::defaultParameters(const std::string& mode, LayoutParameters* out)
{
    auto it = defaults().find(mode);
    if (it == defaults().end())
        return false;
    // A null out turns the call into a mere test for defaults; when the mode is unknown, out is
    // left untouched.
    if (out)
        *out = it->second;
    return true;
}

// The limits keep a column from shrinking below a third of its default width: 1/6 is a third of
// 1/2, 16/63 a third of 16/21, and 5/63 a third of 5/21. Both pointers must be valid for the two
// double modes; for other modes nothing is written.
bool LayoutModes::doubleLimits(const std::string& mode, double* low, double* high)
{
    if (mode == "DoubleBalanced") {
        *low = 1.0 / 6.0;
        *high = 5.0 / 6.0;
        return true;
    }
    if (mode == "Double_16_5") {
        *low = 16.0 / 63.0;
        *high = 1.0 - 5.0 / 63.0;
        return true;
    }
    return false;
}

std::unique_ptr<AlignmentManager> LayoutModes::createManager(const std::string& mode, WindowServices& services)
{
    double low = 0, high = 0;
    // doubleLimits doubles as the test for the two modes that share DoubleAlignmentManager, so
    // their names need no second check here.
    if (doubleLimits(mode, &low, &high)) {
        auto manager = std::make_unique<DoubleAlignmentManager>(services);
        manager->setPivotLimits(low, high);
        return manager;
    }
    using Side = TripleAlignmentManager::Side;
    if (mode == "DoubleHorizontalBalanced")
        return std::make_unique<HorizontalDoubleAlignementManager>(services);
    if (mode == "LeftTriple")
        return std::make_unique<TripleAlignmentManager>(Side::Left, services);
    if (mode == "RightTriple")
        return std::make_unique<TripleAlignmentManager>(Side::Right, services);
    if (mode == "TopTriple")
        return std::make_unique<TripleAlignmentManager>(Side::Top, services);
    if (mode == "BottomTriple")
        return std::make_unique<TripleAlignmentManager>(Side::Bottom, services);
    if (mode == "TripleBalanced")
        return std::make_unique<BalancedColumnAlignmentManager>(3, services);
    if (mode == "QuadBalanced")
        return std::make_unique<BalancedColumnAlignmentManager>(4, services);
    // The number is the count of columns; these grids have two rows, giving 4, 6 and 8 regions.
    if (mode == "Quad")
        return std::make_unique<GridAlignmentManager>(2, services);
    if (mode == "Six_3_2")
        return std::make_unique<GridAlignmentManager>(3, services);
    if (mode == "Eight_4_2")
        return std::make_unique<GridAlignmentManager>(4, services);
    // Reached by "off", "Off" and unknown names alike, so callers get a manager for whatever
    // string they pass.
    return std::make_unique<SingleAlignmentManager>(services);
}

}  // namespace dmr
