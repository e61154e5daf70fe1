/*
 * Lays out three regions, a main one along the chosen side and two that share the rest. The
 * constructor registers regions, their order, the edges that drive a border and the two pivots;
 * updateRegions then turns the current pivots into rectangles. Both switch on the same side and
 * refer to regions by name, so a name changed in one must change in the other.
 */
#include "DMRMultiMonitor/layout/TripleAlignmentManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

namespace dmr {

namespace {

const char* tripleClassName(TripleAlignmentManager::Side side)
{
    switch (side) {
    case TripleAlignmentManager::Side::Left: return "LeftTripleAlignmentManager";
    case TripleAlignmentManager::Side::Right: return "RightTripleAlignmentManager";
    case TripleAlignmentManager::Side::Top: return "TopTripleAlignmentManager";
    // Bottom leaves the switch by break so that the function ends in a return on every path.
    case TripleAlignmentManager::Side::Bottom: break;
    }
    return "BottomTripleAlignmentManager";
}

}  // namespace

TripleAlignmentManager::TripleAlignmentManager(Side side, WindowServices& services)
    : AlignmentManager(tripleClassName(side), services)
    , m_side(side)
{
    // A dragged border stays between these fractions: on a width of 1920, from 320 to 1600.
    const double low = 1.0 / 6.0, high = 5.0 / 6.0;
    using E = EdgeRule::Edge;
    // A rule ties one edge of a region to the pivot that edge sits on. The vertical pivot divides
    // the width, so it serves left and right edges; the horizontal pivot divides the height and
    // serves top and bottom edges.
    const EdgeRule vLeft{E::Left, "verticalPivotRatio", low, high};
    const EdgeRule vRight{E::Right, "verticalPivotRatio", low, high};
    const EdgeRule hTop{E::Top, "horizontalPivotRatio", low, high};
    const EdgeRule hBottom{E::Bottom, "horizontalPivotRatio", low, high};
    switch (side) {
    case Side::Left:
        // The flags stand for left, right, top and bottom. An edge flagged here needs a matching
        // rule below: "Left" can scale on its right only, so it gets vRight alone.
        addRegion("Left", false, true, false, false);
        addRegion("TopRight", true, false, false, true);
        addRegion("BottomRight", true, false, true, false);
        // The order sets the region indexes. In all four variants it runs clockwise, starting with
        // a region on the right.
        orderRegions({"TopRight", "BottomRight", "Left"});
        setEdgeRules("Left", {vRight});
        setEdgeRules("TopRight", {vLeft, hBottom});
        setEdgeRules("BottomRight", {vLeft, hTop});
        break;
    case Side::Right:
        addRegion("Right", true, false, false, false);
        addRegion("TopLeft", false, true, false, true);
        addRegion("BottomLeft", false, true, true, false);
        orderRegions({"Right", "BottomLeft", "TopLeft"});
        setEdgeRules("Right", {vLeft});
        setEdgeRules("TopLeft", {vRight, hBottom});
        setEdgeRules("BottomLeft", {vRight, hTop});
        break;
    case Side::Top:
        addRegion("Top", false, false, false, true);
        addRegion("BottomLeft", false, true, true, false);
        addRegion("BottomRight", true, false, true, false);
        orderRegions({"BottomRight", "BottomLeft", "Top"});
        setEdgeRules("Top", {hBottom});
        setEdgeRules("BottomLeft", {vRight, hTop});
        setEdgeRules("BottomRight", {vLeft, hTop});
        break;
    case Side::Bottom:
        addRegion("Bottom", false, false, true, false);
        addRegion("TopLeft", false, true, false, true);
        addRegion("TopRight", true, false, false, true);
        orderRegions({"TopRight", "Bottom", "TopLeft"});
        setEdgeRules("Bottom", {hTop});
        setEdgeRules("TopLeft", {vRight, hBottom});
        setEdgeRules("TopRight", {vLeft, hBottom});
        break;
    }
    addPivot("horizontalPivotRatio", 0.5);
    addPivot("verticalPivotRatio", 0.5);
}

void TripleAlignmentManager::updateRegions()
{
    const WindowRect& s = screenRect();
    const auto cols = columnSpans(s.x, s.width, {pivot("verticalPivotRatio")});
    // columnSpans is one-dimensional, so rows reuse it with y and height. For y 25, height 1055
    // and ratio 0.5 it yields (25, 527.5) and (552.5, 527.5).
    const auto rows = columnSpans(s.y, s.height, {pivot("horizontalPivotRatio")});
    const WindowRect leftColumn{cols[0].first, s.y, cols[0].second, s.height};
    const WindowRect rightColumn{cols[1].first, s.y, cols[1].second, s.height};
    const WindowRect topBand{s.x, rows[0].first, s.width, rows[0].second};
    const WindowRect bottomBand{s.x, rows[1].first, s.width, rows[1].second};
    // Column 0 is the left one and row 0 the top one, as y grows downwards.
    auto cell = [&](int col, int row) {
        return WindowRect{cols[col].first, rows[row].first, cols[col].second, rows[row].second};
    };
    switch (m_side) {
    case Side::Left:
        setRegionRect("Left", leftColumn);
        setRegionRect("TopRight", cell(1, 0));
        setRegionRect("BottomRight", cell(1, 1));
        break;
    case Side::Right:
        setRegionRect("Right", rightColumn);
        setRegionRect("TopLeft", cell(0, 0));
        setRegionRect("BottomLeft", cell(0, 1));
        break;
    case Side::Top:
        setRegionRect("Top", topBand);
        setRegionRect("BottomLeft", cell(0, 1));
        setRegionRect("BottomRight", cell(1, 1));
        break;
    case Side::Bottom:
        setRegionRect("Bottom", bottomBand);
        setRegionRect("TopLeft", cell(0, 0));
        setRegionRect("TopRight", cell(1, 0));
        break;
    }
}

}  // namespace dmr
