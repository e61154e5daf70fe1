/*
 * Serves windows, screens and the pointer from an X server over one xcb connection, opened in the
 * constructor and closed in the destructor. Windows are read anew from the server at each request,
 * while the screens are cached until an event drops them. dispatch drains the waiting events:
 * pointer and focus events go to the listeners at once, and window changes are found afterwards by
 * comparing a new reading with the frames kept from the last. In a Wayland session, or when no
 * server answers, there is no connection and requests come back empty or failed.
 */
#include "platform/windows/LinuxWindowServices.h"

#include "platform/core/DrmConnectors.h"
#include "platform/core/Paths.h"
#include "platform/display/LinuxDisplayServices.h"
#include "platform/display/XRandrOutputs.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "util/InFile.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace dmr {

namespace {

// What the window manager's decorations add on each side of the client's area, in pixels.
struct Extents {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// Reads at most 1024 units of four bytes, so a value beyond 4096 bytes is cut. A property that is
// missing or of another type gives an empty string, on which the callers try their next source.
std::string stringProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
    std::string out;
    if (reply) {
        // The value has no terminating NUL, so the string is built from its length.
        const int length = xcb_get_property_value_length(reply);
        out.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        std::free(reply);
    }
    return out;
}

// Creates the atom when it does not exist yet (the 0 argument), so XCB_ATOM_NONE comes back only
// when the request itself failed.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The process's own name, as the kernel keeps it.
std::string processName(int pid)
{
    if (pid <= 0)
        return std::string();
    // The kernel cuts this name to 15 characters, so longer program names arrive shortened. When
    // the process has ended, the name stays empty.
    dmr::InFile in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A screen of 1920x1080 at 0,0 and a work area of 1920x1050 at 0,30 give 1920x1050 at 0,30.
// Rectangles that only touch along an edge count as apart.
WindowRect intersect(const WindowRect& a, const WindowRect& b)
{
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return WindowRect{};
    return WindowRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The xcb connection and the state that belongs to it. known, active, pressed, buttonDown and
// currentDesktop have no lock: after the constructor only dispatch writes them. screensMutex
// guards screens alone.
struct LinuxWindowServices::X {
    xcb_connection_t* conn = nullptr;
    xcb_ewmh_connection_t ewmh{};
    // While this is false available() is false too, even with an open connection.
    bool ewmhReady = false;
    xcb_window_t root = 0;
    int screen = 0;
    // Tells X Input's generic events from those of other extensions; 0 when the server lacks it.
    std::uint8_t xiOpcode = 0;
    // The first event number of RandR; 0 without the extension.
    std::uint8_t randrEventBase = 0;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
    std::unique_ptr<XRandrOutputs> randr;
    // The screens as last read: a read asks the server many times and the
    // sysfs tree once per connector, and the layout asks for every window
    // that moves. Dropped when RandR reports a change of the screen, a CRTC
    // or an output, and when the work area changes.
    std::mutex screensMutex;
    std::optional<std::vector<ScreenInfo>> screens;
    std::unique_ptr<LinuxWorkspace> applications;
    // Desktop-file IDs by WM_CLASS (instance and class joined by a NUL).
    mutable std::map<std::string, std::string> desktopIds;
    std::uint32_t currentDesktop = 0;
    // The outer frames of the shown windows at the last comparison, by window number.
    std::map<std::uint32_t, WindowRect> known;
    // The window last reported as focused, kept so that it is not reported twice in a row.
    xcb_window_t active = 0;
    bool buttonDown = false;
    // The window under the pointer when the button went down, 0 if there was none. Drags and the
    // release are reported for it wherever the pointer is by then.
    std::uint32_t pressed = 0;

    // The window manager lists its windows from bottom to top, hence the reversal. If it does not
    // keep that list, the result is empty.
    std::vector<xcb_window_t> clientsFrontToBack() const
    {
        std::vector<xcb_window_t> out;
        xcb_ewmh_get_windows_reply_t list;
        // xcb-ewmh takes a non-const connection even for reading, so the const methods here cast.
        if (xcb_ewmh_get_client_list_stacking_reply(const_cast<xcb_ewmh_connection_t*>(&ewmh),
                                                    xcb_ewmh_get_client_list_stacking(
                                                        const_cast<xcb_ewmh_connection_t*>(&ewmh), screen),
                                                    &list, nullptr)) {
            out.assign(list.windows, list.windows + list.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    Extents extents(xcb_window_t w) const
    {
        Extents e;
        xcb_ewmh_get_extents_reply_t reply;
        auto* ewmhp = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        if (xcb_ewmh_get_frame_extents_reply(ewmhp, xcb_ewmh_get_frame_extents(ewmhp, w), &reply, nullptr)) {
            e.left = reply.left;
            e.right = reply.right;
            e.top = reply.top;
            e.bottom = reply.bottom;
        }
        return e;
    }

    // Fills out for a standard window that the user sees now and returns false for any other,
    // including one that is gone by the time its geometry is asked for. A null out makes it a
    // plain test.
    bool info(xcb_window_t w, WindowInfo* out) const
    {
        auto* ewmhp = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        // Only applications' standard windows are laid out: docks, panels,
        // the desktop, dialogs and menus keep their places. A window of no
        // type is a normal one.
        xcb_ewmh_get_atoms_reply_t types;
        if (xcb_ewmh_get_wm_window_type_reply(ewmhp, xcb_ewmh_get_wm_window_type(ewmhp, w), &types, nullptr)) {
            bool normal = false;
            // A window may name several types; a normal one anywhere among them is enough.
            for (std::uint32_t i = 0; i < types.atoms_len; ++i)
                normal = normal || types.atoms[i] == ewmh._NET_WM_WINDOW_TYPE_NORMAL;
            xcb_ewmh_get_atoms_reply_wipe(&types);
            if (!normal)
                return false;
        }
        if (!shown(w))
            return false;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        if (!geometry)
            return false;
        // The geometry's own x and y are relative to the parent, often the window manager's frame,
        // so the client's corner is translated to the root.
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr);
        if (!origin) {
            std::free(geometry);
            return false;
        }
        const Extents e = extents(w);
        WindowInfo info;
        info.number = w;
        // A client of 800x600 at 102,130 with extents of 2 left, 2 right, 30 top and 2 bottom
        // gives a frame of 804x632 at 100,100.
        info.frame = WindowRect{origin->dst_x - e.left, origin->dst_y - e.top, geometry->width + e.left + e.right,
                                geometry->height + e.top + e.bottom};
        std::free(origin);
        std::free(geometry);

        std::uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(ewmhp, xcb_ewmh_get_wm_pid(ewmhp, w), &pid, nullptr))
            info.pid = static_cast<int>(pid);
        info.applicationName = processName(info.pid);
        // Three sources in turn, of which the first non-empty one counts: GTK's property, KDE's
        // property and the lookup by WM_CLASS.
        std::string id = stringProperty(conn, w, gtkApplicationId, ewmh.UTF8_STRING);
        if (id.empty())
            id = stringProperty(conn, w, kdeDesktopFile, ewmh.UTF8_STRING);
        if (id.empty())
            id = desktopIdOfClass(w);
        info.applicationIdentifier = id;
        // The UTF-8 title goes first. The older WM_NAME is accepted only as type STRING, so one in
        // another encoding leaves the title empty.
        info.title = stringProperty(conn, w, ewmh._NET_WM_NAME, ewmh.UTF8_STRING);
        if (info.title.empty())
            info.title = stringProperty(conn, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);

        xcb_ewmh_get_atoms_reply_t state;
        if (xcb_ewmh_get_wm_state_reply(ewmhp, xcb_ewmh_get_wm_state(ewmhp, w), &state, nullptr)) {
            for (std::uint32_t i = 0; i < state.atoms_len; ++i)
                info.fullScreen = info.fullScreen || state.atoms[i] == ewmh._NET_WM_STATE_FULLSCREEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        xcb_size_hints_t hints;
        // The hints speak of the client's area, so the extents are added as for the frame: a
        // minimum of 400x300 with the extents 2, 2, 30 and 2 becomes 404x332. Without the flag the
        // two fields carry no meaning and are ignored.
        if (xcb_icccm_get_wm_normal_hints_reply(conn, xcb_icccm_get_wm_normal_hints(conn, w), &hints, nullptr)
            && (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE)) {
            info.minWidth = hints.min_width + e.left + e.right;
            info.minHeight = hints.min_height + e.top + e.bottom;
        }
        if (out)
            *out = info;
        return true;
    }

    // What the user sees: a mapped window that is not minimised, on the
    // current desktop or on all of them.
    bool shown(xcb_window_t w) const
    {
        auto* ewmhp = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            conn, xcb_get_window_attributes(conn, w), nullptr);
        // Viewable means that the window and all its ancestors are mapped. No attributes means
        // that the window is gone.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            return false;
        bool hidden = false;
        xcb_ewmh_get_atoms_reply_t state;
        if (xcb_ewmh_get_wm_state_reply(ewmhp, xcb_ewmh_get_wm_state(ewmhp, w), &state, nullptr)) {
            for (std::uint32_t i = 0; i < state.atoms_len; ++i)
                hidden = hidden || state.atoms[i] == ewmh._NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        std::uint32_t desktop = 0;
        // A window that names no desktop counts as shown. With desktop 0 current, a window on
        // desktop 1 is hidden and one with 0xFFFFFFFF is not.
        if (!hidden && xcb_ewmh_get_wm_desktop_reply(ewmhp, xcb_ewmh_get_wm_desktop(ewmhp, w), &desktop, nullptr))
            hidden = desktop != kAllDesktops && desktop != desktopNow();
        return !hidden;
    }

    // A window manager that names no current desktop counts as showing desktop 0.
    std::uint32_t desktopNow() const
    {
        auto* ewmhp = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        std::uint32_t desktop = 0;
        if (!xcb_ewmh_get_current_desktop_reply(ewmhp, xcb_ewmh_get_current_desktop(ewmhp, screen), &desktop, nullptr))
            return 0;
        return desktop;
    }

    // The installed application that WM_CLASS names, else the class itself.
    std::string desktopIdOfClass(xcb_window_t w) const
    {
        xcb_icccm_get_wm_class_reply_t cls;
        if (!xcb_icccm_get_wm_class_reply(conn, xcb_icccm_get_wm_class(conn, w), &cls, nullptr))
            return std::string();
        const std::string instance = cls.instance_name ? cls.instance_name : "";
        const std::string className = cls.class_name ? cls.class_name : "";
        xcb_icccm_get_wm_class_reply_wipe(&cls);
        // The NUL keeps pairs apart: without it "ab" with "c" and "a" with "bc" would share a key.
        const std::string key = instance + '\0' + className;
        auto known = desktopIds.find(key);
        if (known == desktopIds.end()) {
            const std::string id = applications->desktopIdForWindowClass(instance, className);
            // The class name is stored when no application matches, so a failed lookup is not
            // repeated for the pair either. Entries stay for the life of the object.
            known = desktopIds.emplace(key, id.empty() ? className : id).first;
        }
        return known->second;
    }

    // The first hit from the front is the topmost window. The left and top edges belong to the
    // frame, the right and bottom ones do not: a frame at 0 with width 800 holds 799 but not 800.
    // Windows that info refuses, such as docks and dialogs, are looked through. 0 means no window.
    std::uint32_t windowAt(double x, double y) const
    {
        for (xcb_window_t w : clientsFrontToBack()) {
            WindowInfo i;
            if (info(w, &i) && x >= i.frame.x && x < i.frame.x + i.frame.width && y >= i.frame.y
                && y < i.frame.y + i.frame.height)
                return w;
        }
        return 0;
    }

    // Gives the position on the root window. Either target may be null, and on failure neither is
    // written.
    bool pointer(double* x, double* y) const
    {
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr);
        if (!reply)
            return false;
        if (x)
            *x = reply->root_x;
        if (y)
            *y = reply->root_y;
        std::free(reply);
        return true;
    }

    void selectRawPointer()
    {
        const xcb_query_extension_reply_t* xi = xcb_get_extension_data(conn, &xcb_input_id);
        if (!xi || !xi->present)
            return;
        xiOpcode = xi->major_opcode;
        // The request reads the mask words straight after the header, so the two sit in one
        // struct; a mask_len of 1 counts the one 32-bit word that follows.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } mask{};
        // Only master devices, so that a press is not reported again for the physical device
        // behind the pointer.
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                    | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        // From 2.1 on, raw events reach the root also while another client
        // grabs the pointer, as the window manager does while it moves a window.
        xcb_input_xi_query_version_reply_t* version =
            xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
        // The answer is not used; asking is what tells the server which version this client
        // speaks.
        std::free(version);
        xcb_input_xi_select_events(conn, root, 1, &mask.head);
    }

    void selectRandrChanges()
    {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(conn, &xcb_randr_id);
        if (!extension || !extension->present)
            return;
        // The server assigns RandR's event numbers, so they are known only as offsets from this
        // base.
        randrEventBase = extension->first_event;
        // CRTC and output changes reach only a client that has named a
        // version of at least 1.2.
        xcb_randr_query_version_reply_t* version =
            xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr);
        std::free(version);
        xcb_randr_select_input(conn, root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                                   | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    }

    // RandR uses two event numbers, base + 0 for the screen and base + 1 for CRTCs, outputs and
    // their properties; with a base of 89 those are 89 and 90. Without the check for 0, types 0
    // and 1 would match although RandR is absent.
    bool isRandrChange(std::uint8_t type) const
    {
        return randrEventBase != 0
               && (type == randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEventBase + XCB_RANDR_NOTIFY);
    }

    // Only drops the cache; the next screens() reads again, so a burst of changes costs one
    // reading.
    void forgetScreens()
    {
        std::lock_guard<std::mutex> lock(screensMutex);
        screens.reset();
    }

    std::vector<ScreenInfo> readScreens() const;
};

// Either variable is enough, and an empty WAYLAND_DISPLAY counts as unset.
bool LinuxWindowServices::isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0)
        return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

LinuxWindowServices::LinuxWindowServices(const char* displayName)
    : m_x(std::make_unique<X>())
{
    // Leaves conn null even where Xwayland would answer, since an X client sees only X11 windows
    // there and not the native ones.
    if (isWaylandSession())
        return;
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(displayName, &screen);
    // A connection that failed is still an object to be released with xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return;
    }
    m_x->conn = conn;
    m_x->screen = screen;
    m_x->randr = std::make_unique<XRandrOutputs>(displayName ? displayName : "");
    m_x->applications = std::make_unique<LinuxWorkspace>(Paths::applicationsDirs());
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to the screen that the display name selects: for ":0.1" screen is 1, so the iterator
    // moves once.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    m_x->root = it.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn, &m_x->ewmh);
    // Waits for the atoms that the EWMH requests use, so this has to come before desktopNow and
    // clientsFrontToBack below.
    m_x->ewmhReady = xcb_ewmh_init_atoms_replies(&m_x->ewmh, cookies, nullptr) != 0;
    m_x->gtkApplicationId = internAtom(conn, "_GTK_APPLICATION_ID");
    m_x->kdeDesktopFile = internAtom(conn, "_KDE_NET_WM_DESKTOP_FILE");
    // On the root, the first mask reports top-level windows that move, appear or go, the second
    // the root's own properties, such as the active window, current desktop and work area.
    // Property changes on the windows themselves, such as a new title, are not reported.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn, m_x->root, XCB_CW_EVENT_MASK, &events);
    m_x->selectRawPointer();
    m_x->selectRandrChanges();
    xcb_flush(conn);
    // Read after the events were selected, so a change from here on also arrives as an event.
    m_x->currentDesktop = m_x->desktopNow();
    // The starting point for dispatch: windows already open are not reported as created.
    for (xcb_window_t w : m_x->clientsFrontToBack()) {
        WindowInfo info;
        if (m_x->info(w, &info))
            m_x->known[w] = info.frame;
    }
}

LinuxWindowServices::~LinuxWindowServices()
{
    if (!m_x->conn)
        return;
    if (m_x->ewmhReady)
        xcb_ewmh_connection_wipe(&m_x->ewmh);
    xcb_disconnect(m_x->conn);
}

bool LinuxWindowServices::available() const
{
    return m_x->conn && m_x->ewmhReady;
}

// Front to back, at the cost of several round trips to the server for each window.
std::vector<WindowInfo> LinuxWindowServices::windows() const
{
    std::vector<WindowInfo> out;
    if (!available())
        return out;
    for (xcb_window_t w : m_x->clientsFrontToBack()) {
        WindowInfo info;
        if (m_x->info(w, &info))
            out.push_back(info);
    }
    return out;
}

bool LinuxWindowServices::window(std::uint32_t number, WindowInfo* out) const
{
    if (!available() || number == 0)
        return false;
    // A number that the window manager does not list, such as that of a closed window or a menu,
    // is refused before anything is read from it.
    const std::vector<xcb_window_t> clients = m_x->clientsFrontToBack();
    if (std::find(clients.begin(), clients.end(), number) == clients.end())
        return false;
    return m_x->info(number, out);
}

// Asks the window manager for the outer frame. 0 means that the request was sent, not that the
// window has moved; what came of it shows in later Moved and Resized events.
int LinuxWindowServices::setFrame(std::uint32_t number, const WindowRect& frame)
{
    if (!available())
        return -ENODEV;
    const Extents e = m_x->extents(number);
    // From the outer size to the client's: a width of 804 with extents of 2 and 2 asks for 800. At
    // least 1, because X has no windows without a size.
    const double width = std::max(1.0, frame.width - e.left - e.right);
    const double height = std::max(1.0, frame.height - e.top - e.bottom);
    // North-west gravity: the position names the outer frame's corner, the
    // size the client's, so the window manager's decorations land inside.
    const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH
        | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    xcb_ewmh_request_moveresize_window(&m_x->ewmh, m_x->screen, number, XCB_GRAVITY_NORTH_WEST,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, static_cast<std::uint32_t>(frame.x),
                                       static_cast<std::uint32_t>(frame.y), static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
    // xcb only queues the request, which could otherwise stay in its buffer until something else
    // is sent.
    xcb_flush(m_x->conn);
    return 0;
}

std::vector<ScreenInfo> LinuxWindowServices::screens() const
{
    if (!available())
        return {};
    // Held during the reading too, so callers that arrive together cause only one. They get
    // copies, which a later drop of the cache does not touch.
    std::lock_guard<std::mutex> lock(m_x->screensMutex);
    if (!m_x->screens)
        m_x->screens = m_x->readScreens();
    return *m_x->screens;
}

std::vector<ScreenInfo> LinuxWindowServices::X::readScreens() const
{
    std::vector<ScreenInfo> out;
    WindowRect workArea;
    bool haveWorkArea = false;
    xcb_ewmh_get_workarea_reply_t areas;
    auto* ewmhp = const_cast<xcb_ewmh_connection_t*>(&ewmh);
    if (xcb_ewmh_get_workarea_reply(ewmhp, xcb_ewmh_get_workarea(ewmhp, screen), &areas, nullptr)) {
        // The property has a rectangle for each desktop, of which the first is used. It spans all
        // monitors together, hence the intersection with each screen below.
        if (areas.workarea_len > 0) {
            const xcb_ewmh_geometry_t& g = areas.workarea[0];
            workArea = WindowRect{static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.width),
                                  static_cast<double>(g.height)};
            haveWorkArea = true;
        }
        xcb_ewmh_get_workarea_reply_wipe(&areas);
    }
    // Screens carry the display services' IDs (a DRM connector's where an
    // output is tied to one), never RandR's own output numbers.
    std::map<std::uint32_t, std::uint32_t> displayIdOfOutput;
    if (const auto outputs = randr->outputs()) {
        const std::vector<DisplayState> displays = LinuxDisplayServices::mergeOutputs(*outputs,
                                                                                      DrmConnectors::connected());
        // Paired by position, display i with output i, up to the end of the shorter list.
        for (std::size_t i = 0; i < outputs->size() && i < displays.size(); ++i)
            displayIdOfOutput[(*outputs)[i].output] = displays[i].id;
    }
    xcb_randr_get_monitors_reply_t* monitors =
        xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), nullptr);
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            ScreenInfo info;
            // A monitor can span several outputs, and its first one stands for it; a monitor
            // without outputs goes by its name atom. A number that the map does not know becomes
            // the ID itself.
            const std::uint32_t output = m->nOutput > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
            const auto id = displayIdOfOutput.find(output);
            info.displayId = id == displayIdOfOutput.end() ? output : id->second;
            info.frame = WindowRect{static_cast<double>(m->x), static_cast<double>(m->y),
                                    static_cast<double>(m->width), static_cast<double>(m->height)};
            info.visibleFrame = haveWorkArea ? intersect(info.frame, workArea) : info.frame;
            // The primary monitor is put at the front, and the others keep the server's order.
            if (m->primary)
                out.insert(out.begin(), info);
            else
                out.push_back(info);
        }
        std::free(monitors);
    }
    return out;
}

bool LinuxWindowServices::pointerLocation(double* x, double* y) const
{
    return available() && m_x->pointer(x, y);
}

// Tokens only count up, so an old token passed to unsubscribe cannot remove a newer listener.
int LinuxWindowServices::subscribe(Listener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int token = m_nextToken++;
    m_listeners[token] = std::move(listener);
    return token;
}

void LinuxWindowServices::unsubscribe(int token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(token);
}

// For the caller's event loop, which runs dispatch when this becomes readable; -1 without a
// connection.
int LinuxWindowServices::eventDescriptor() const
{
    return m_x->conn ? xcb_get_file_descriptor(m_x->conn) : -1;
}

void LinuxWindowServices::deliver(const WindowEvent& event)
{
    // The listeners are copied under the lock and called without it, so one of them may subscribe
    // or unsubscribe during the call. A listener removed meanwhile can still receive this event.
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_listeners)
            listeners.push_back(entry.second);
    }
    for (const Listener& listener : listeners)
        listener(event);
}

void LinuxWindowServices::dispatch()
{
    if (!available())
        return;
    bool windowsChanged = false;
    bool spaceChanged = false;
    // Empties the queue completely: while xcb waits for a reply it also takes events off the
    // socket, and the descriptor does not announce those again.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->conn)) {
        // The top bit only marks events that another client sent, so it is masked off.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == m_x->xiOpcode) {
                WindowEvent out;
                double x = 0, y = 0;
                // Raw events carry no position on the root, so the server is asked where the
                // pointer is now.
                m_x->pointer(&x, &y);
                out.x = x;
                out.y = y;
                if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS
                    || generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
                    auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                    // Button 1 is the primary one; the others, wheel steps among them, are
                    // ignored.
                    if (raw->detail == 1) {
                        const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
                        // The window manager may already have started moving
                        // the window; the press belongs to where it was.
                        if (press)
                            m_x->pressed = m_x->windowAt(x, y);
                        out.kind = press ? WindowEvent::Kind::PointerDown : WindowEvent::Kind::PointerUp;
                        // Pressed on window 7 and released over window 9, the release is reported
                        // for 7. Only when the press hit no window does the one under the pointer
                        // count.
                        out.window = press || !m_x->pressed ? m_x->windowAt(x, y) : m_x->pressed;
                        m_x->buttonDown = press;
                        deliver(out);
                    }
                } else if (generic->event_type == XCB_INPUT_RAW_MOTION && m_x->buttonDown) {
                    // Reached only between a press and a release of button 1, so plain pointer
                    // movement is not delivered.
                    out.kind = WindowEvent::Kind::PointerDragged;
                    out.window = m_x->pressed ? m_x->pressed : m_x->windowAt(x, y);
                    deliver(out);
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->atom == m_x->ewmh._NET_ACTIVE_WINDOW) {
                xcb_window_t active = 0;
                // No active window (0) or the same one again is not reported. active keeps the
                // last real window, so focus that comes back to it from none is not reported
                // either.
                if (xcb_ewmh_get_active_window_reply(&m_x->ewmh, xcb_ewmh_get_active_window(&m_x->ewmh, m_x->screen),
                                                     &active, nullptr)
                    && active && active != m_x->active) {
                    m_x->active = active;
                    WindowEvent out;
                    out.kind = WindowEvent::Kind::Focused;
                    out.window = active;
                    deliver(out);
                }
            } else if (property->atom == m_x->ewmh._NET_CURRENT_DESKTOP) {
                const std::uint32_t desktop = m_x->desktopNow();
                if (desktop != m_x->currentDesktop) {
                    m_x->currentDesktop = desktop;
                    spaceChanged = true;
                }
                windowsChanged = true;
            } else {
                if (property->atom == m_x->ewmh._NET_WORKAREA)
                    m_x->forgetScreens();
                windowsChanged = true;
            }
        } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY
                   || type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY) {
            // Only noted here, so that a burst of events ends in a single comparison below.
            windowsChanged = true;
        } else if (m_x->isRandrChange(type)) {
            m_x->forgetScreens();
        }
        std::free(event);
    }
    if (!windowsChanged)
        return;
    // Holds only windows that are shown, so minimising one is reported as Destroyed and restoring
    // it as Created.
    std::map<std::uint32_t, WindowRect> now;
    for (xcb_window_t w : m_x->clientsFrontToBack()) {
        WindowInfo info;
        if (m_x->info(w, &info))
            now[w] = info.frame;
    }
    std::vector<WindowEvent> events;
    for (const auto& old : m_x->known) {
        if (!now.count(old.first))
            events.push_back(WindowEvent{WindowEvent::Kind::Destroyed, old.first, 0, 0});
    }
    for (const auto& current : now) {
        auto old = m_x->known.find(current.first);
        if (old == m_x->known.end()) {
            events.push_back(WindowEvent{WindowEvent::Kind::Created, current.first, 0, 0});
            continue;
        }
        // A window resized by its left edge changes both x and width, and gives Moved followed by
        // Resized.
        if (old->second.x != current.second.x || old->second.y != current.second.y)
            events.push_back(WindowEvent{WindowEvent::Kind::Moved, current.first, 0, 0});
        if (old->second.width != current.second.width || old->second.height != current.second.height)
            events.push_back(WindowEvent{WindowEvent::Kind::Resized, current.first, 0, 0});
    }
    // Stored before anything is delivered, so a listener that leads back into dispatch does not
    // get the same changes twice.
    m_x->known = std::move(now);
    // The windows of the desktop left go, those of the one shown come, then
    // the switch itself.
    if (spaceChanged)
        events.push_back(WindowEvent{WindowEvent::Kind::SpaceChanged, 0, 0, 0});
    for (const WindowEvent& e : events)
        deliver(e);
}

}  // namespace dmr
