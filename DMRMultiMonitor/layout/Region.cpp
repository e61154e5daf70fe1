/*
 * Answers how a window frame relates to one region, leaving the arithmetic to the layout geometry
 * functions and changing nothing.
 */
#include "DMRMultiMonitor/layout/Region.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"

namespace dmr {

bool Region::rectIsExactFit(const WindowRect& w) const
{
    return rectsNearlyEqual(regionRect, w);
}

bool Region::rectIsScaledWithOriginalRect(const WindowRect& o, const WindowRect& f) const
{
    // Edges without a flag, such as those on the screen border, may move without counting as
    // scaled.
    return (leftScalable && o.x != f.x) || (rightScalable && o.x + o.width != f.x + f.width)
           || (topScalable && o.y != f.y) || (bottomScalable && o.y + o.height != f.y + f.height);
}

double Region::rectIntersectionArea(const WindowRect& w) const
{
    const WindowRect i = rectIntersection(regionRect, w);
    return i.width * i.height;
}

std::string Region::description() const
{
    return name + " " + describeRect(regionRect);
}

}  // namespace dmr
