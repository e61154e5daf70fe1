// The desktop side of the virtual world as every process reaches it: the
// world's own window server in the process that holds the world, or the
// dmr-sim daemon's window operations from any other process. Plain data
// and one interface, so the platform's window services and tests drive
// either without knowing which.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dmrsim {

struct SimRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const SimRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const SimRect& o) const { return !(*this == o); }
};

struct SimApplication {
    int pid = 0;
    std::string identifier;
    // "regular" applications own windows the layouts place; "accessory" and
    // "prohibited" ones (panels, docks) are never laid out.
    std::string activationPolicy = "regular";
};

struct SimWindow {
    std::uint32_t number = 0;
    int pid = 0;
    std::string title;
    SimRect frame;
    bool fullScreen = false;
    double minWidth = 0;
    double minHeight = 0;
    // The application ignores every frame request.
    bool refusesFrames = false;
    // The application applies a requested frame only at settle().
    bool delaysFrames = false;
};

struct SimScreen {
    std::uint32_t displayId = 0;
    SimRect bounds;
    // The bounds less panels and bars; empty while the display is gone.
    SimRect visibleFrame;
};

struct SimWindowEvent {
    enum class Kind { Created, Destroyed, Moved, Resized, Focused, PointerDown, PointerDragged, PointerUp };
    Kind kind = Kind::Created;
    std::uint32_t window = 0;  // 0 for a pointer event over no window
    double x = 0;              // the pointer, for pointer events
    double y = 0;
};

// Everything of the window server a client may ask or do. A request that
// cannot reach the server answers as for an unknown window or application
// (false, 0, empty).
class WindowServerAccess {
public:
    using Listener = std::function<void(const SimWindowEvent&)>;

    virtual ~WindowServerAccess() = default;

    // Applications. launch() records the request and answers the pid of the
    // application when it runs, else 0.
    virtual int addApplication(const SimApplication& application) = 0;
    virtual std::vector<SimApplication> applications() const = 0;
    virtual int launch(const std::string& identifier) = 0;
    virtual std::vector<std::string> launches() const = 0;

    // Windows, front to back. openWindow() puts the window in front and
    // answers its number (never 0); 0 when the pid belongs to no application.
    virtual std::uint32_t openWindow(const SimWindow& window) = 0;
    virtual bool closeWindow(std::uint32_t number) = 0;
    virtual std::vector<SimWindow> windows() const = 0;
    virtual bool window(std::uint32_t number, SimWindow* out) const = 0;
    virtual std::string applicationIdentifier(int pid) const = 0;
    virtual bool raise(std::uint32_t number) = 0;
    virtual bool setFullScreen(std::uint32_t number, bool fullScreen) = 0;

    // A client's request for a new frame; false when there is no such window.
    virtual bool requestFrame(std::uint32_t number, const SimRect& frame) = 0;
    // Every frame request ever made, in order, for tests.
    virtual std::vector<std::pair<std::uint32_t, SimRect>> frameRequests() const = 0;
    // Delayed applications apply their last requested frame now.
    virtual void settle() = 0;

    virtual void setScreens(const std::vector<SimScreen>& screens) = 0;
    virtual std::vector<SimScreen> screens() const = 0;
    virtual bool setVisibleFrame(std::uint32_t displayId, const SimRect& visibleFrame) = 0;

    // The pointer. A press over a window's title bar moves the window with
    // the pointer until the release; a press near an edge resizes it by that edge.
    virtual void movePointer(double x, double y) = 0;
    virtual void pressPointer() = 0;
    virtual void releasePointer() = 0;
    virtual void pointer(double* x, double* y) const = 0;

    // Returns a token, or -1 when events cannot be had.
    virtual int subscribe(Listener listener) = 0;
    virtual void unsubscribe(int token) = 0;
};

}  // namespace dmrsim
