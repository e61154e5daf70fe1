/*
 * Splits the screen into three or four full-height columns whose borders are pivots, ratios across
 * the screen's width. The constructor registers the regions, their index order, the edge rules and
 * the default pivots with the base class, and updateRegions later turns the current pivots into
 * one rectangle per column. Both take the region names from names(), so they have to keep using
 * the same list.
 */
#include "DMRMultiMonitor/layout/BalancedColumnAlignmentManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

#include <vector>

namespace dmr {

namespace {

const std::vector<std::string>& names(int columns)
{
    static const std::vector<std::string> three{"Left", "Center", "Right"};
    static const std::vector<std::string> four{"Left", "Center", "Center2", "Right"};
    return columns == 3 ? three : four;
}

}  // namespace

BalancedColumnAlignmentManager::BalancedColumnAlignmentManager(int columns, WindowServices& services)
    : AlignmentManager(columns == 3 ? "BalancedTripleAlignmentManager" : "BalancedQuadrupleAlignmentManager",
                       services)
    , m_columns(columns == 3 ? 3 : 4)
{
    using E = EdgeRule::Edge;
    const std::vector<std::string>& column = names(m_columns);
    // The left and right flags are set only where a neighbouring column shares that edge, so the
    // outer columns have none on the screen's side.
    for (int k = 0; k < m_columns; ++k)
        addRegion(column[static_cast<std::size_t>(k)], k > 0, k < m_columns - 1, false, false);
    // Reversed, so index 0 is the rightmost column, the one windows are packed towards during
    // setup.
    orderRegions(std::vector<std::string>(column.rbegin(), column.rend()));
    if (m_columns == 3) {
        // Roughly 0.233 to 0.433 and 0.567 to 0.767. The bands do not overlap, so borders kept
        // inside them cannot cross.
        const double l1 = 1.0 / 3.0 - 0.1, h1 = 1.0 / 3.0 + 0.1, l2 = 2.0 / 3.0 - 0.1, h2 = 2.0 / 3.0 + 0.1;
        setEdgeRules("Left", {{E::Right, "pivotRatio1", l1, h1}});
        setEdgeRules("Center", {{E::Left, "pivotRatio1", l1, h1}, {E::Right, "pivotRatio2", l2, h2}});
        setEdgeRules("Right", {{E::Left, "pivotRatio2", l2, h2}});
        addPivot("pivotRatio1", 1.0 / 3.0);
        addPivot("pivotRatio2", 2.0 / 3.0);
    } else {
        // The first border may go further left from the left column's side.
        setEdgeRules("Left", {{E::Right, "pivotRatio1", 0.1, 0.28}});
        setEdgeRules("Center", {{E::Left, "pivotRatio1", 0.23, 0.28}, {E::Right, "pivotRatio2", 0.48, 0.53}});
        setEdgeRules("Center2", {{E::Left, "pivotRatio2", 0.48, 0.53}, {E::Right, "pivotRatio3", 0.73, 0.78}});
        setEdgeRules("Right", {{E::Left, "pivotRatio3", 0.73, 0.78}});
        addPivot("pivotRatio1", 0.25);
        addPivot("pivotRatio2", 0.5);
        addPivot("pivotRatio3", 0.75);
    }
}

void BalancedColumnAlignmentManager::updateRegions()
{
    const WindowRect& s = screenRect();
    std::vector<double> dividers;
    // One divider fewer than columns, from left to right: four columns read pivotRatio1 to
    // pivotRatio3.
    for (int k = 1; k < m_columns; ++k)
        dividers.push_back(pivot("pivotRatio" + std::to_string(k)));
    const auto cols = columnSpans(s.x, s.width, dividers);
    const std::vector<std::string>& column = names(m_columns);
    for (std::size_t k = 0; k < cols.size(); ++k)
        setRegionRect(column[k], {cols[k].first, s.y, cols[k].second, s.height});
}

}  // namespace dmr
