/*
 * Splits the screen into a left and a right column at a single pivot, which updateRegions reads to
 * compute both rectangles. The limits for dragging that border can be replaced after construction.
 */
#include "DMRMultiMonitor/layout/DoubleAlignmentManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

namespace dmr {

DoubleAlignmentManager::DoubleAlignmentManager(WindowServices& services)
    : AlignmentManager("DoubleAlignmentManager", services)
{
    addRegion("Left", false, true, false, false);
    addRegion("Right", true, false, false, false);
    // Right gets index 0, so packing during setup starts there.
    orderRegions({"Right", "Left"});
    addPivot("pivotRatio", 0.5);
    setPivotLimits(1.0 / 6.0, 5.0 / 6.0);
}

// Both columns get the same band because they share the border; the pivot's current value is not
// set here.
void DoubleAlignmentManager::setPivotLimits(double low, double high)
{
    m_min = low;
    m_max = high;
    setEdgeRules("Left", {{EdgeRule::Edge::Right, "pivotRatio", low, high}});
    setEdgeRules("Right", {{EdgeRule::Edge::Left, "pivotRatio", low, high}});
}

void DoubleAlignmentManager::updateRegions()
{
    const WindowRect& s = screenRect();
    const auto columns = columnSpans(s.x, s.width, {pivot("pivotRatio")});
    setRegionRect("Left", {columns[0].first, s.y, columns[0].second, s.height});
    setRegionRect("Right", {columns[1].first, s.y, columns[1].second, s.height});
}

}  // namespace dmr
