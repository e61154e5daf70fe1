/*
 * Asks the X server over XCB which outputs show a picture and how they lie, and turns one of them
 * on request. outputs() and setRotation() each take m_mutex and then call connect(), which opens
 * the connection on first use and keeps it with the root window and the EDID atom for later calls.
 * Both then go from the screen resources to the output and on to its CRTC, where position, size
 * and rotation are kept. Turning also resizes the X screen, so it runs in a fixed order: compute
 * the new layout, grow, turn, shrink. Angles are clockwise degrees outside and RandR bits inside.
 */
#include "platform/display/XRandrOutputs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace dmr {
namespace {

// XCB hands out replies allocated with malloc, so they must be released with free and not with
// delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply. A failed request gives a null reply, which stays a null pointer
// here, so callers test the result before reading it.
template <typename T>
Reply<T> own(T* reply)
{
    return Reply<T>(reply, &std::free);
}

}  // namespace

XRandrOutputs::XRandrOutputs(std::string displayName)
    : m_displayName(std::move(displayName))
{
}

XRandrOutputs::~XRandrOutputs()
{
    disconnect();
}

// Maps a quarter turn to its opposite because the two sides count in opposite directions: 90
// degrees counter-clockwise is 270 clockwise. The mask drops the reflection bits, which lie above
// the four rotation bits; without it a reflected and turned CRTC would match no case and read as
// 0.
int XRandrOutputs::degreesFromRandr(std::uint16_t rotation)
{
    switch (rotation & 0x0F) {
    case XCB_RANDR_ROTATION_ROTATE_90: return 270;
    case XCB_RANDR_ROTATION_ROTATE_180: return 180;
    case XCB_RANDR_ROTATION_ROTATE_270: return 90;
    default: return 0;
    }
}

// Brings the angle into 0 to 359 first, since % keeps the sign in C++: -90 becomes 270 and gives
// ROTATE_90, and 450 becomes 90 and gives ROTATE_270. An angle that is no multiple of 90 gives
// ROTATE_0.
std::uint16_t XRandrOutputs::randrFromDegrees(int degreesClockwise)
{
    switch (((degreesClockwise % 360) + 360) % 360) {
    case 90: return XCB_RANDR_ROTATION_ROTATE_270;
    case 180: return XCB_RANDR_ROTATION_ROTATE_180;
    case 270: return XCB_RANDR_ROTATION_ROTATE_90;
    default: return XCB_RANDR_ROTATION_ROTATE_0;
    }
}

// Called with m_mutex held. The members are set only after the server, RandR and the screen have
// all been found, so a non-null m_connection always comes with a usable m_root.
bool XRandrOutputs::connect()
{
    if (m_connection)
        return true;
    const char* display = m_displayName.empty() ? std::getenv("DISPLAY") : m_displayName.c_str();
    if (!display || !*display)
        return false;
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, and that object must still be released
    // with xcb_disconnect.
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name may choose a screen, as ":0.1" does, so step to that one; running out of
    // screens counts as a failure below.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!ext || !ext->present || !it.rem) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_root = it.data->root;
    // The 1 asks for the atom only if it already exists. Where nothing has defined it the server
    // answers XCB_ATOM_NONE, and outputs() then leaves every EDID empty.
    auto atom = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr));
    m_edidAtom = atom ? atom->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
    return true;
}

// Resetting the pointer lets the next connect() open a new connection, and makes a second call
// harmless.
void XRandrOutputs::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

std::optional<std::vector<XRandrOutput>> XRandrOutputs::outputs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An XCB connection that has failed never recovers, so it is dropped here and connect() tries
    // afresh, for example after the X server was restarted.
    if (m_connection && xcb_connection_has_error(m_connection))
        disconnect();
    if (!connect())
        return std::nullopt;
    xcb_connection_t* c = m_connection;
    // The "current" request returns what the server already knows. The plain one may probe the
    // hardware, which is slow and can make screens flicker.
    auto resources = own(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, m_root), nullptr));
    if (!resources)
        return std::nullopt;
    auto primary = own(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, m_root), nullptr));
    const xcb_randr_output_t* ids = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<XRandrOutput> result;
    for (int i = 0; i < count; ++i) {
        auto info = own(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, ids[i], resources->config_timestamp), nullptr));
        // A monitor can be plugged in and still have no CRTC, or a CRTC without a mode; neither
        // shows a picture, so both are left out.
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE)
            continue;
        auto crtc = own(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE)
            continue;
        XRandrOutput out;
        out.output = ids[i];
        out.crtc = info->crtc;
        // The name in the reply has no terminating zero, so its length must be passed along.
        out.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        out.bounds = {crtc->x, crtc->y, crtc->width, crtc->height};
        out.rotation = degreesFromRandr(crtc->rotation);
        out.primary = primary && primary->output == ids[i];
        if (m_edidAtom != XCB_ATOM_NONE) {
            // The length counts 32-bit units, so 256 asks for up to 1024 bytes, enough for a base
            // block of 128 bytes and seven extensions.
            auto prop = own(xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, ids[i], m_edidAtom, XCB_ATOM_ANY, 0, 256, 0, 0), nullptr));
            if (prop && prop->format == 8) {
                const auto* bytes = xcb_randr_get_output_property_data(prop.get());
                out.edid.assign(bytes, bytes + xcb_randr_get_output_property_data_length(prop.get()));
            }
        }
        result.push_back(std::move(out));
    }
    return result;
}

// Takes the furthest right and bottom edge, measured from the origin. Areas {0, 0, 2560, 1440} and
// {2560, 0, 1080, 1920} give 3640x1920; an empty list gives 1x1.
DisplayBounds XRandrOutputs::screenHolding(const std::vector<DisplayBounds>& crtcs)
{
    DisplayBounds screen{0, 0, 1, 1};
    for (const DisplayBounds& c : crtcs) {
        screen.width = std::max(screen.width, c.x + c.width);
        screen.height = std::max(screen.height, c.y + c.height);
    }
    return screen;
}

// Every check that can refuse the turn comes before the first resize, so up to there a false
// return leaves the screen as it was.
bool XRandrOutputs::setRotation(std::uint32_t output, int degreesClockwise)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!connect())
        return false;
    xcb_connection_t* c = m_connection;
    auto resources = own(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, m_root), nullptr));
    if (!resources)
        return false;
    auto info = own(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr));
    if (!info || info->crtc == XCB_NONE)
        return false;
    auto crtc = own(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
    if (!crtc || crtc->mode == XCB_NONE)
        return false;
    const std::uint16_t wanted = randrFromDegrees(degreesClockwise);
    // The CRTC lists the rotations it supports as a bit mask.
    if (!(crtc->rotations & wanted))
        return false;

    // The CRTC's area once turned: its mode's size, swapped when upright.
    DisplayBounds turned{crtc->x, crtc->y, 0, 0};
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
    // The mode keeps its unturned size, whereas crtc->width and crtc->height already follow the
    // present rotation and would be swapped wrongly for a CRTC that is upright now.
    for (int i = 0; i < modeCount; ++i) {
        if (modes[i].id == crtc->mode) {
            turned.width = modes[i].width;
            turned.height = modes[i].height;
        }
    }
    // Still 0 when the CRTC's mode is not in the list; without a size the layout can't be
    // computed.
    if (turned.width == 0)
        return false;
    const bool upright = wanted == XCB_RANDR_ROTATION_ROTATE_90 || wanted == XCB_RANDR_ROTATION_ROTATE_270;
    if (upright)
        std::swap(turned.width, turned.height);
    // The turned area stands in for the CRTC's present one, which the loop therefore skips. The
    // other CRTCs count as they are, and those without a mode take no room.
    std::vector<DisplayBounds> areas{turned};
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    for (int i = 0; i < crtcCount; ++i) {
        if (crtcs[i] == info->crtc)
            continue;
        auto other = own(
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp),
                                          nullptr));
        if (other && other->mode != XCB_NONE)
            areas.push_back({other->x, other->y, other->width, other->height});
    }
    const DisplayBounds target = screenHolding(areas);

    auto range = own(xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, m_root), nullptr));
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_root), nullptr));
    if (!range || !geometry || target.width > range->max_width || target.height > range->max_height)
        return false;
    const xcb_screen_t* screen = nullptr;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == m_root)
            screen = it.data;
    }
    // Keep the screen's dots per millimetre as the size changes.
    const auto resize = [&](std::int32_t width, std::int32_t height) {
        // Multiplies before dividing, as integer division would lose the ratio: a screen 1920
        // pixels and 508 mm wide that grows to 3840 becomes 1016 mm. If the screen is unknown or
        // has no pixels, one millimetre per pixel is used.
        const std::uint32_t mmWidth = screen && screen->width_in_pixels
                                          ? static_cast<std::uint32_t>(width) * screen->width_in_millimeters
                                                / screen->width_in_pixels
                                          : static_cast<std::uint32_t>(width);
        const std::uint32_t mmHeight = screen && screen->height_in_pixels
                                           ? static_cast<std::uint32_t>(height) * screen->height_in_millimeters
                                                 / screen->height_in_pixels
                                           : static_cast<std::uint32_t>(height);
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_randr_set_screen_size_checked(c, m_root, static_cast<std::uint16_t>(width),
                                                 static_cast<std::uint16_t>(height), mmWidth, mmHeight));
        std::free(error);
        return error == nullptr;
    };
    // Grow first, so that the turned CRTC fits; shrink once it has turned.
    const std::int32_t oldWidth = geometry->width, oldHeight = geometry->height;
    // Each side takes the larger of old and new. Turning a lone 2560x1440 CRTC upright goes from
    // 2560x1440 through 2560x2560 to 1440x2560.
    const std::int32_t grownWidth = std::max(oldWidth, target.width);
    const std::int32_t grownHeight = std::max(oldHeight, target.height);
    const bool grows = grownWidth != oldWidth || grownHeight != oldHeight;
    if (grows && !resize(grownWidth, grownHeight))
        return false;
    // Position, mode and outputs are handed back as read, because this request replaces the CRTC's
    // whole configuration and not just its rotation.
    auto set = own(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, info->crtc, XCB_CURRENT_TIME, resources->config_timestamp, crtc->x, crtc->y,
                                  crtc->mode, wanted, xcb_randr_get_crtc_info_outputs_length(crtc.get()),
                                  xcb_randr_get_crtc_info_outputs(crtc.get())),
        nullptr));
    // A reply alone is no success: the server can answer with a status that refuses the change.
    const bool turnedOk = set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    if (!turnedOk) {
        if (grows)
            resize(oldWidth, oldHeight);
        return false;
    }
    // A failed shrink does not change the result, since the picture has turned by then and merely
    // leaves the screen larger than needed.
    if (target.width != grownWidth || target.height != grownHeight)
        resize(target.width, target.height);
    return true;
}

}  // namespace dmr
