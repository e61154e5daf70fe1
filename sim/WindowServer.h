// The desktop side of the virtual world: applications, their top-level
// windows, the screens they sit on and the one pointer. It behaves as a
// window manager would towards a client that moves other windows: a frame
// request is clamped to the window's minimum size, an application may refuse
// frames or apply them only later, and the pointer drags a window by its
// title bar or resizes it by an edge. Everything it was asked is kept, so
// tests read back frames and launches. Thread-safe; all coordinates are
// global, origin at the top left of the primary screen, y growing down.
#pragma once

#include <map>
#include <mutex>

#include "sim/WindowServerAccess.h"

namespace dmrsim {

class WindowServer : public WindowServerAccess {
public:
    // Applications. launch() records the request and starts the application
    // when it is known (returns its pid), else answers 0.
    int addApplication(const SimApplication& application) override;
    std::vector<SimApplication> applications() const override;
    int launch(const std::string& identifier) override;
    std::vector<std::string> launches() const override;

    // Windows, front to back. openWindow() puts the window in front and
    // answers its number (never 0); 0 when the pid belongs to no application.
    std::uint32_t openWindow(const SimWindow& window) override;
    bool closeWindow(std::uint32_t number) override;
    std::vector<SimWindow> windows() const override;
    bool window(std::uint32_t number, SimWindow* out) const override;
    std::string applicationIdentifier(int pid) const override;
    bool raise(std::uint32_t number) override;
    bool setFullScreen(std::uint32_t number, bool fullScreen) override;

    // A client's request for a new frame; false when there is no such window.
    bool requestFrame(std::uint32_t number, const SimRect& frame) override;
    // Every frame request ever made, in order, for tests.
    std::vector<std::pair<std::uint32_t, SimRect>> frameRequests() const override;
    // Delayed applications apply their last requested frame now.
    void settle() override;

    void setScreens(const std::vector<SimScreen>& screens) override;
    std::vector<SimScreen> screens() const override;
    bool setVisibleFrame(std::uint32_t displayId, const SimRect& visibleFrame) override;

    // The pointer. A press over a window's title bar (its top 24 points)
    // moves the window with the pointer until the release; a press within 6
    // points of an edge resizes it by that edge.
    void movePointer(double x, double y) override;
    void pressPointer() override;
    void releasePointer() override;
    void pointer(double* x, double* y) const override;

    int subscribe(Listener listener) override;
    void unsubscribe(int token) override;

    static constexpr double kTitleBarHeight = 24.0;
    static constexpr double kEdgeGrip = 6.0;

private:
    struct Grab {
        std::uint32_t window = 0;
        bool left = false, right = false, top = false, bottom = false, move = false;
        double pressX = 0, pressY = 0;
        SimRect start;
    };

    SimWindow* find(std::uint32_t number);
    const SimWindow* find(std::uint32_t number) const;
    std::uint32_t windowAtLocked(double x, double y) const;
    void applyFrameLocked(SimWindow& window, SimRect frame, std::vector<SimWindowEvent>* events);
    void deliver(const std::vector<SimWindowEvent>& events);

    mutable std::mutex m_mutex;
    std::vector<SimApplication> m_applications;
    std::vector<std::string> m_launches;
    std::vector<SimWindow> m_windows;  // front to back
    std::map<std::uint32_t, SimRect> m_pendingFrames;
    std::vector<std::pair<std::uint32_t, SimRect>> m_frameRequests;
    std::vector<SimScreen> m_screens;
    std::uint32_t m_nextNumber = 100;
    int m_nextPid = 5000;
    double m_pointerX = 0, m_pointerY = 0;
    bool m_pointerDown = false;
    Grab m_grab;
    std::map<int, Listener> m_listeners;
    int m_nextToken = 1;
};

}  // namespace dmrsim
