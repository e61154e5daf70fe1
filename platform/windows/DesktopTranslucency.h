// Whether the desktop that paints this process's own windows blends a
// translucent window with what lies below it. That is the real display's
// business, whichever backend serves the monitors and the other
// applications' windows (the virtual world has no say in it).
#pragma once

namespace dmr {

enum class WindowSurface {
    X11,        // an X server: blended while a compositing manager runs
    Wayland,    // the compositor always blends
    Offscreen,  // windows painted into images: nothing blends them
};

// On X11, true while a client owns the selection _NET_WM_CM_S<screen> of the
// display that `display` names ($DISPLAY when nullptr); false when that
// display cannot be reached.
bool translucencyAvailable(WindowSurface surface, const char* display = nullptr);

}  // namespace dmr
