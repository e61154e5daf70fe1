/*
 * Splits the screen into a top and a bottom row of full width at a single pivot, which
 * updateRegions turns into both rectangles.
 */
#include "DMRMultiMonitor/layout/HorizontalDoubleAlignementManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

namespace dmr {

HorizontalDoubleAlignementManager::HorizontalDoubleAlignementManager(WindowServices& services)
    : AlignmentManager("HorizontalDoubleAlignementManager", services)
{
    const double low = 1.0 / 6.0, high = 5.0 / 6.0;
    addRegion("Top", false, false, false, true);
    addRegion("Bottom", false, false, true, false);
    // Bottom gets index 0, so windows are packed towards the lower row during setup.
    orderRegions({"Bottom", "Top"});
    addPivot("horizontalPivotRatio5", 0.5);
    // The shared border has the same band from either side, about 0.167 to 0.833 of the height.
    setEdgeRules("Top", {{EdgeRule::Edge::Bottom, "horizontalPivotRatio5", low, high}});
    setEdgeRules("Bottom", {{EdgeRule::Edge::Top, "horizontalPivotRatio5", low, high}});
}

void HorizontalDoubleAlignementManager::updateRegions()
{
    const WindowRect& s = screenRect();
    const auto rows = columnSpans(s.y, s.height, {pivot("horizontalPivotRatio5")});
    setRegionRect("Top", {s.x, rows[0].first, s.width, rows[0].second});
    setRegionRect("Bottom", {s.x, rows[1].first, s.width, rows[1].second});
}

}  // namespace dmr
