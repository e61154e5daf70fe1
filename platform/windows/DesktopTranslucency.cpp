/*
 * Answers for X11 by asking the X server, over a short-lived connection of its own, who owns the
 * compositing manager's selection, and for the other surfaces with a fixed value.
 */
#include "platform/windows/DesktopTranslucency.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstdint>
#include <string>

namespace dmr {

namespace {

bool compositingManagerRuns(const char* display)
{
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(display, &screen);
    bool owned = false;
    // xcb_connect returns an object even when it fails, so the error is asked for here and the
    // disconnect below runs either way.
    if (!xcb_connection_has_error(conn)) {
        // Screen 0 gives _NET_WM_CM_S0.
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // The 1 means only if it exists, so asking does not create the atom.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        // An atom nobody ever named has no owner either.
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(conn);
    return owned;
}

}  // namespace

bool translucencyAvailable(WindowSurface surface, const char* display)
{
    switch (surface) {
    case WindowSurface::X11: return compositingManagerRuns(display);
    case WindowSurface::Wayland: return true;
    case WindowSurface::Offscreen: return false;
    }
    return false;
}

}  // namespace dmr
