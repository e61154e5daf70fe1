/*
 * Splits the screen into two rows of two, three or four columns, where one horizontal pivot is
 * shared by all columns and each vertical pivot by both rows. The constructor builds cell names
 * from a row and a column part, then registers regions, edge rules, index order and default
 * pivots. updateRegions rebuilds the same names to place the cells, so the helper functions must
 * stay in step for every column count.
 */
#include "DMRMultiMonitor/layout/GridAlignmentManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

#include <vector>

namespace dmr {

namespace {

const char* gridClassName(int columns)
{
    if (columns == 2)
        return "QuadrupleAlignmentManager";
    return columns == 3 ? "SixSplitAlignmentManager" : "EightSplitAlignmentManager";
}

std::vector<std::string> columnNames(int columns)
{
    if (columns == 2)
        return {"Left", "Right"};
    if (columns == 3)
        return {"Left", "Center", "Right"};
    return {"Left", "Center", "Center2", "Right"};
}

// These names are also the keys of stored parameters, and the two-column grid uses one without a
// number. Renaming one would make the ratios stored under it be ignored.
std::vector<std::string> dividerNames(int columns)
{
    if (columns == 2)
        return {"verticalPivotRatio"};
    std::vector<std::string> out;
    for (int k = 1; k < columns; ++k)
        out.push_back("verticalPivotRatio" + std::to_string(k));
    return out;
}

// Ratios across the screen's width: the starting place of a divider and the range a drag may move
// it in.
struct Band {
    double defaultValue;
    double low;
    double high;
};

// Divider k's default and its band when moved from its left column; moved
// from the right column of the first divider of eight, the band is narrower.
std::vector<Band> bands(int columns)
{
    if (columns == 2)
        return {{0.5, 1.0 / 6.0, 5.0 / 6.0}};
    if (columns == 3)
        return {{1.0 / 3.0, 1.0 / 3.0 - 0.1, 1.0 / 3.0 + 0.1}, {2.0 / 3.0, 2.0 / 3.0 - 0.1, 2.0 / 3.0 + 0.1}};
    return {{0.25, 0.08, 0.28}, {0.5, 0.48, 0.53}, {0.75, 0.73, 0.78}};
}

}  // namespace

GridAlignmentManager::GridAlignmentManager(int columns, WindowServices& services)
    : AlignmentManager(gridClassName(columns), services)
    , m_columns(columns < 2 ? 2 : (columns > 4 ? 4 : columns))
{
    using E = EdgeRule::Edge;
    const double low = 1.0 / 6.0, high = 5.0 / 6.0;
    const std::vector<std::string> cols = columnNames(m_columns);
    const std::vector<std::string> dividers = dividerNames(m_columns);
    const std::vector<Band> band = bands(m_columns);
    const int last = m_columns - 1;
    for (const char* row : {"Top", "Bottom"}) {
        const bool top = std::string(row) == "Top";
        for (int k = 0; k < m_columns; ++k) {
            const std::string name = row + cols[static_cast<std::size_t>(k)];
            // A cell has a shared edge towards each neighbour: TopLeft has right and bottom,
            // BottomRight has left and top.
            addRegion(name, k > 0, k < last, !top, top);
            std::vector<EdgeRule> vertical;
            if (k > 0) {
                Band b = band[static_cast<std::size_t>(k - 1)];
                // Seen from the second column, the first of the three dividers stops at 0.23,
                // while the first column's own rule lets it go down to 0.08.
                if (m_columns == 4 && k == 1)
                    b.low = 0.23;
                vertical.push_back({E::Left, dividers[static_cast<std::size_t>(k - 1)], b.low, b.high});
            }
            if (k < last) {
                const Band& b = band[static_cast<std::size_t>(k)];
                vertical.push_back({E::Right, dividers[static_cast<std::size_t>(k)], b.low, b.high});
            }
            const EdgeRule horizontal{top ? E::Bottom : E::Top, "horizontalPivotRatio", low, high};
            std::vector<EdgeRule> rules;
            // The horizontal rule comes first in the wider grids and last in the two-column one;
            // the order within the list is kept on purpose by these two checks.
            if (m_columns != 2)
                rules.push_back(horizontal);
            rules.insert(rules.end(), vertical.begin(), vertical.end());
            if (m_columns == 2)
                rules.push_back(horizontal);
            setEdgeRules(name, rules);
        }
    }
    // Clockwise from the top-right cell.
    std::vector<std::string> order{"TopRight"};
    // Three columns give TopRight, BottomRight, BottomCenter, BottomLeft, TopLeft, TopCenter.
    for (int k = last; k >= 0; --k)
        order.push_back("Bottom" + cols[static_cast<std::size_t>(k)]);
    // Stops before the last column, since TopRight already opens the list and each region must
    // appear once.
    for (int k = 0; k < last; ++k)
        order.push_back("Top" + cols[static_cast<std::size_t>(k)]);
    orderRegions(order);
    addPivot("horizontalPivotRatio", 0.5);
    // dividerNames and bands both return one entry fewer than there are columns, so the same index
    // fits both.
    for (std::size_t k = 0; k < dividers.size(); ++k)
        addPivot(dividers[k], band[k].defaultValue);
}

void GridAlignmentManager::updateRegions()
{
    const WindowRect& s = screenRect();
    std::vector<double> dividers;
    for (const std::string& name : dividerNames(m_columns))
        dividers.push_back(pivot(name));
    const auto cols = columnSpans(s.x, s.width, dividers);
    // The column helper serves for rows too when given y and height: the first span is the top
    // row, matching rowNames.
    const auto rows = columnSpans(s.y, s.height, {pivot("horizontalPivotRatio")});
    const std::vector<std::string> names = columnNames(m_columns);
    const char* rowNames[] = {"Top", "Bottom"};
    for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t k = 0; k < cols.size(); ++k)
            setRegionRect(rowNames[r] + names[k], {cols[k].first, rows[r].first, cols[k].second, rows[r].second});
    }
}

}  // namespace dmr
