#pragma once

#include "platform/windows/WindowServices.h"

// Whether the layout engine may run on a screen: only on the maker's own
// monitors, known by the manufacturer ID of their EDID.
class ScreenSplit {
public:
    static constexpr const char* kMakerManufacturerId = "ZRT";

    // True when the screen's display names the maker exactly ("zrt" does not).
    static bool isScreenUsable(const dmr::ScreenInfo& screen);
};
