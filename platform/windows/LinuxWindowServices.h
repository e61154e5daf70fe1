#pragma once

#include "platform/windows/WindowServices.h"

#include <map>
#include <memory>
#include <mutex>

namespace dmr {

// Other applications' windows on X11: the window manager's client list
// (EWMH), of it only the mapped windows that are neither minimised nor on
// another desktop, with each window's pid and process name, the desktop-file
// id of its application (its own word, else the installed entry its WM_CLASS
// names), frame, state and minimum size; frames requested with
// _NET_MOVERESIZE_WINDOW so the window manager keeps the decorations right;
// screens from XRandR with the work area, named by the display services' IDs,
// kept from one read to the next until dispatch() sees RandR report a change
// of the screen, a CRTC or an output, or the work area change;
// the global pointer from XInput2 raw button and motion events on the root
// window, so that no grab takes the pointer from anyone. On a Wayland
// session, or without an X display, it is unavailable.
class LinuxWindowServices : public WindowServices {
public:
    // displayName null: $DISPLAY.
    explicit LinuxWindowServices(const char* displayName = nullptr);
    ~LinuxWindowServices() override;

    bool available() const override;
    std::vector<WindowInfo> windows() const override;
    bool window(std::uint32_t number, WindowInfo* out) const override;
    int setFrame(std::uint32_t number, const WindowRect& frame) override;
    std::vector<ScreenInfo> screens() const override;
    bool pointerLocation(double* x, double* y) const override;
    int subscribe(Listener listener) override;
    void unsubscribe(int token) override;
    int eventDescriptor() const override;
    void dispatch() override;

    // True when the session is a Wayland one, where other windows cannot be moved.
    static bool isWaylandSession();

private:
    struct X;
    void deliver(const WindowEvent& event);

    std::unique_ptr<X> m_x;
    mutable std::mutex m_mutex;
    std::map<int, Listener> m_listeners;
    int m_nextToken = 1;
};

}  // namespace dmr
