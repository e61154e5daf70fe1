#pragma once

#include "platform/windows/WindowServices.h"

#include <string>

namespace dmr {

// One named rectangle of a layout. The scalable flags mark the edges that
// border another region and so move with a pivot.
class Region {
public:
    bool leftScalable = false;
    bool rightScalable = false;
    bool topScalable = false;
    bool bottomScalable = false;
    std::string name;
    WindowRect regionRect;

    // Within 10 points of the region on all four sides.
    bool rectIsExactFit(const WindowRect& w) const;
    // A scalable edge differs between original and final (exact comparison).
    bool rectIsScaledWithOriginalRect(const WindowRect& original, const WindowRect& final) const;
    double rectIntersectionArea(const WindowRect& w) const;
    std::string description() const;
};

}  // namespace dmr
