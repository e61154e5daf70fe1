// Rectangle arithmetic of the layout engine. The engine works in top-left
// global coordinates (the window system's own); frames kept in the flipped,
// bottom-left system (stored settings, the overlay's view) convert through
// flippedRect/flippedPoint, which take the primary screen's height.
#pragma once

#include "platform/windows/WindowServices.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dmr {

struct LayoutPoint {
    double x = 0;
    double y = 0;
};

// The height of the first (primary) screen, 0 without screens.
double primaryScreenHeight(const std::vector<ScreenInfo>& screens);

// (x, H - y); the same formula converts in both directions.
LayoutPoint flippedPoint(double x, double y, double primaryHeight);
WindowRect flippedRect(const WindowRect& r, double primaryHeight);

// The fraction of r's width (height) at which x (y) lies.
double relativeXInRect(double x, const WindowRect& r);
double relativeYInRect(double y, const WindowRect& r);

// Each component rounded down in single precision, so region edges fall on
// whole points exactly as stored layouts expect.
WindowRect floorRect(const WindowRect& r);

// Every edge of a within 10 points of the same edge of b.
bool rectsNearlyEqual(const WindowRect& a, const WindowRect& b);

WindowRect rectIntersection(const WindowRect& a, const WindowRect& b);
bool rectIsEmpty(const WindowRect& r);
// Half-open: the right and bottom edges belong to the next rectangle.
bool rectContains(const WindowRect& r, double x, double y);
// a grown by d on every side, then clipped to bounds.
WindowRect growAndClip(const WindowRect& a, double d, const WindowRect& bounds);

// The display of the screen that holds the largest share of frame; 0 when
// no screen holds any of it.
std::uint32_t displayHoldingMostOf(const std::vector<ScreenInfo>& screens, const WindowRect& frame);

// The screen of displayId among screens; the last one listed when a display
// is named twice, as a screen list may while the display changes. Every
// reader of a display's current frames goes through this, so that the
// layout, its guideline and its start agree on one screen.
bool screenOfDisplay(const std::vector<ScreenInfo>& screens, std::uint32_t displayId, ScreenInfo* out);

// A ratio kept to [low, high]; not a number gives low.
double limitRatio(double ratio, double low, double high);

// Left edges and widths of the columns that the dividers (fractions of
// width, left to right) cut from [x, x + width); each left edge is the sum
// of the widths before it, as the stored layouts were computed.
std::vector<std::pair<double, double>> columnSpans(double x, double width, const std::vector<double>& dividers);

// "{{x, y}, {w, h}}", the form the layout log shows.
std::string describeRect(const WindowRect& r);

}  // namespace dmr
