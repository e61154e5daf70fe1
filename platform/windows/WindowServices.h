#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dmr {

// A rectangle in global coordinates: origin at the top left of the primary
// screen, y growing downwards, as window systems report window frames.
struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const WindowRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const WindowRect& o) const { return !(*this == o); }
};

// One top-level window of another application.
struct WindowInfo {
    std::uint32_t number = 0;
    int pid = 0;
    std::string applicationIdentifier;  // desktop-file id, else the window class
    std::string applicationName;        // the owning process's name (the identifier in the virtual world)
    std::string title;
    WindowRect frame;
    bool fullScreen = false;
    double minWidth = 0;
    double minHeight = 0;
};

struct ScreenInfo {
    std::uint32_t displayId = 0;
    WindowRect frame;
    WindowRect visibleFrame;  // less panels and bars; empty while the display goes away
};

struct WindowEvent {
    // Created and Destroyed also stand for a window shown or hidden (minimised,
    // or on a desktop other than the current one); SpaceChanged for a switch
    // of the current desktop.
    enum class Kind {
        Created,
        Destroyed,
        Moved,
        Resized,
        Focused,
        PointerDown,
        PointerDragged,
        PointerUp,
        SpaceChanged
    };
    Kind kind = Kind::Created;
    std::uint32_t window = 0;  // for pointer events the window under the pointer, 0 for none
    double x = 0;              // the pointer, for pointer events
    double y = 0;
};

// Other applications' windows, the screens and the global pointer, as the
// layout engine needs them. The backend is picked once from platform/core
// Backend; callers cannot tell them apart. Events are delivered from
// dispatch() on the caller's thread (the virtual world may also deliver them
// from the thread that changed it; callers queue them to their own thread).
class WindowServices {
public:
    using Listener = std::function<void(const WindowEvent&)>;

    virtual ~WindowServices();

    // False where windows of other applications cannot be moved (a Wayland
    // session, no display); everything else then answers empty.
    virtual bool available() const = 0;
    // Top-level windows of other applications that the user sees on the
    // current desktop (neither minimised nor on another desktop), front to back.
    virtual std::vector<WindowInfo> windows() const = 0;
    virtual bool window(std::uint32_t number, WindowInfo* out) const = 0;
    // Asks the window's application for a new frame; it may refuse or obey later.
    virtual int setFrame(std::uint32_t number, const WindowRect& frame) = 0;
    // The primary screen first.
    virtual std::vector<ScreenInfo> screens() const = 0;
    virtual bool pointerLocation(double* x, double* y) const = 0;

    virtual int subscribe(Listener listener) = 0;
    virtual void unsubscribe(int token) = 0;
    // A descriptor that becomes readable when dispatch() has work, or -1.
    virtual int eventDescriptor() const = 0;
    // Delivers what the window system reported since the last call.
    virtual void dispatch() = 0;

    static WindowServices& instance();
    // Tests put a backend in place; nullptr restores the default.
    static void setInstance(std::shared_ptr<WindowServices> services);
};

}  // namespace dmr
