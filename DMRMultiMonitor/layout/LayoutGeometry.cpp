/*
 * Stateless arithmetic on rectangles, ratios and screen lists that the layout classes share. A
 * layout cuts its usable area into spans with columnSpans; the other functions round, compare,
 * intersect and flip the rectangles. Everything is computed in double, and only the flooring
 * passes through float. Screen lookups return a display id or copy a ScreenInfo out, so callers
 * hold no pointer into the list.
 */
#include "DMRMultiMonitor/layout/LayoutGeometry.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace dmr {

namespace {

constexpr double kNearlyEqualTolerance = 10.0;

// Narrowing to float first absorbs the tiny error of summed fractions: 1279.9999999 becomes 1280
// and stays 1280, where a floor in double would give 1279.
double floorSingle(double v)
{
    return static_cast<double>(std::floor(static_cast<float>(v)));
}

}  // namespace

double primaryScreenHeight(const std::vector<ScreenInfo>& screens)
{
    return screens.empty() ? 0.0 : screens.front().frame.height;
}

LayoutPoint flippedPoint(double x, double y, double primaryHeight)
{
    return LayoutPoint{x, primaryHeight - y};
}

WindowRect flippedRect(const WindowRect& r, double primaryHeight)
{
    // Flipping turns the bottom edge into the origin, hence y + height: with a primary height of
    // 1080, y 25 and height 1055 give 1080 - 1080 = 0.
    const LayoutPoint origin = flippedPoint(r.x, r.y + r.height, primaryHeight);
    return WindowRect{origin.x, origin.y, r.width, r.height};
}

double relativeXInRect(double x, const WindowRect& r)
{
    return (x - r.x) / r.width;
}

double relativeYInRect(double y, const WindowRect& r)
{
    return (y - r.y) / r.height;
}

WindowRect floorRect(const WindowRect& r)
{
    return WindowRect{floorSingle(r.x), floorSingle(r.y), floorSingle(r.width), floorSingle(r.height)};
}

bool rectsNearlyEqual(const WindowRect& a, const WindowRect& b)
{
    return std::fabs(a.x - b.x) < kNearlyEqualTolerance
           && std::fabs((a.x + a.width) - (b.x + b.width)) < kNearlyEqualTolerance
           && std::fabs(a.y - b.y) < kNearlyEqualTolerance
           && std::fabs((a.y + a.height) - (b.y + b.height)) < kNearlyEqualTolerance;
}

WindowRect rectIntersection(const WindowRect& a, const WindowRect& b)
{
    const double x0 = std::max(a.x, b.x);
    const double y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    // Disjoint or merely touching rectangles stop here; otherwise two negative sides would
    // multiply to a positive area in callers such as displayHoldingMostOf.
    if (x1 <= x0 || y1 <= y0)
        return WindowRect{};
    return WindowRect{x0, y0, x1 - x0, y1 - y0};
}

bool rectIsEmpty(const WindowRect& r)
{
    // Written as negations so that a NaN side counts as empty too.
    return !(r.width > 0) || !(r.height > 0);
}

bool rectContains(const WindowRect& r, double x, double y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

WindowRect growAndClip(const WindowRect& a, double d, const WindowRect& bounds)
{
    return rectIntersection(WindowRect{a.x - d, a.y - d, a.width + 2 * d, a.height + 2 * d}, bounds);
}

std::uint32_t displayHoldingMostOf(const std::vector<ScreenInfo>& screens, const WindowRect& frame)
{
    double best = 0;
    std::uint32_t owner = 0;
    for (const ScreenInfo& s : screens) {
        const WindowRect i = rectIntersection(s.frame, frame);
        // Strictly greater, so on a tie the screen listed first stays the owner.
        if (i.width * i.height > best) {
            best = i.width * i.height;
            owner = s.displayId;
        }
    }
    return owner;
}

bool screenOfDisplay(const std::vector<ScreenInfo>& screens, std::uint32_t displayId, ScreenInfo* out)
{
    bool found = false;
    for (const ScreenInfo& s : screens) {
        if (s.displayId == displayId) {
            *out = s;
            found = true;
        }
    }
    return found;
}

double limitRatio(double ratio, double low, double high)
{
    // NaN is tested explicitly because it fails both comparisons and would otherwise be returned.
    if (std::isnan(ratio) || ratio <= low)
        return low;
    if (ratio >= high)
        return high;
    return ratio;
}

std::vector<std::pair<double, double>> columnSpans(double x, double width, const std::vector<double>& dividers)
{
    std::vector<std::pair<double, double>> spans;
    double left = x;
    double previous = 0.0;
    // One pass more than there are dividers, since the last column ends at 1.0. Dividers out of
    // order give negative widths.
    for (std::size_t k = 0; k <= dividers.size(); ++k) {
        const double next = k < dividers.size() ? dividers[k] : 1.0;
        const double columnWidth = (next - previous) * width;
        spans.emplace_back(left, columnWidth);
        left += columnWidth;
        previous = next;
    }
    return spans;
}

std::string describeRect(const WindowRect& r)
{
    std::ostringstream out;
    out << "{{" << r.x << ", " << r.y << "}, {" << r.width << ", " << r.height << "}}";
    return out.str();
}

}  // namespace dmr
