/*
 * Keeps a virtual desktop in memory: applications, a front-to-back stack of windows, screens and
 * one pointer that can drag or resize windows. Frame requests and pointer drags both end in
 * applyFrameLocked, which applies the size limits and notes what changed. Methods that raise
 * events change the state under m_mutex, collect the events, and pass them to deliver once the
 * lock is released. Window number 0 stands for no window throughout.
 */
#include "sim/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace dmrsim {

namespace {

using Kind = SimWindowEvent::Kind;

SimWindowEvent event(Kind kind, std::uint32_t window, double x = 0, double y = 0)
{
    SimWindowEvent e;
    e.kind = kind;
    e.window = window;
    e.x = x;
    e.y = y;
    return e;
}

}  // namespace

// A positive pid is kept as given; zero or a negative one is replaced from the counter. The caller
// needs the returned pid, because openWindow accepts only windows whose pid is listed here.
int WindowServer::addApplication(const SimApplication& application)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SimApplication added = application;
    if (added.pid <= 0)
        added.pid = m_nextPid++;
    m_applications.push_back(added);
    return added.pid;
}

std::vector<SimApplication> WindowServer::applications() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applications;
}

int WindowServer::launch(const std::string& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the lookup, so launches() also shows identifiers that match no application.
    // A launch adds no application itself; it only reports the pid of the first match, or 0.
    m_launches.push_back(identifier);
    for (const SimApplication& application : m_applications) {
        if (application.identifier == identifier)
            return application.pid;
    }
    return 0;
}

std::vector<std::string> WindowServer::launches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launches;
}

std::uint32_t WindowServer::openWindow(const SimWindow& window)
{
    std::vector<SimWindowEvent> events;
    std::uint32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool known = std::any_of(m_applications.begin(), m_applications.end(),
                                       [&](const SimApplication& a) { return a.pid == window.pid; });
        if (!known)
            return 0;
        SimWindow opened = window;
        // The number in the caller's window is ignored and replaced by the next one from the
        // counter.
        opened.number = number = m_nextNumber++;
        opened.frame.width = std::max(opened.frame.width, opened.minWidth);
        opened.frame.height = std::max(opened.frame.height, opened.minHeight);
        // The front of the vector is the top of the stack, which is the order windowAtLocked
        // searches in.
        m_windows.insert(m_windows.begin(), opened);
        events.push_back(event(Kind::Created, number));
        events.push_back(event(Kind::Focused, number));
    }
    deliver(events);
    return number;
}

bool WindowServer::closeWindow(std::uint32_t number)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_windows.begin(), m_windows.end(),
                               [&](const SimWindow& w) { return w.number == number; });
        if (it == m_windows.end())
            return false;
        m_windows.erase(it);
        // Both the delayed frame and the grab refer to the window by number, so they have to go
        // with it. After the grab is reset, a drag still in progress moves nothing, and the
        // release names whatever window is under the pointer.
        m_pendingFrames.erase(number);
        if (m_grab.window == number)
            m_grab = Grab();
    }
    deliver({event(Kind::Destroyed, number)});
    return true;
}

std::vector<SimWindow> WindowServer::windows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windows;
}

// `out` may be null to ask only whether the window exists; it is left untouched when there is
// none.
bool WindowServer::window(std::uint32_t number, SimWindow* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimWindow* found = find(number);
    if (found && out)
        *out = *found;
    return found != nullptr;
}

std::string WindowServer::applicationIdentifier(int pid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SimApplication& application : m_applications) {
        if (application.pid == pid)
            return application.identifier;
    }
    return std::string();
}

bool WindowServer::raise(std::uint32_t number)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_windows.begin(), m_windows.end(),
                               [&](const SimWindow& w) { return w.number == number; });
        if (it == m_windows.end())
            return false;
        // Brings the window to the front and keeps the order of the others: with 3, 2, 1 from the
        // front, raising 1 gives 1, 3, 2. A window already in front stays there, and Focused is
        // still sent.
        std::rotate(m_windows.begin(), it, it + 1);
    }
    deliver({event(Kind::Focused, number)});
    return true;
}

bool WindowServer::setFullScreen(std::uint32_t number, bool fullScreen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SimWindow* found = find(number);
    if (!found)
        return false;
    found->fullScreen = fullScreen;
    return true;
}

// True means that the window exists, not that its frame changed: refused and delayed requests
// return true as well. Every request for an existing window is logged first, with the frame as
// asked for, before any limits are applied.
bool WindowServer::requestFrame(std::uint32_t number, const SimRect& frame)
{
    std::vector<SimWindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimWindow* found = find(number);
        if (!found)
            return false;
        m_frameRequests.emplace_back(number, frame);
        if (found->refusesFrames)
            return true;
        if (found->delaysFrames) {
            // A later request replaces the one still waiting, so settle() applies just the latest
            // frame.
            m_pendingFrames[number] = frame;
            return true;
        }
        applyFrameLocked(*found, frame, &events);
    }
    deliver(events);
    return true;
}

std::vector<std::pair<std::uint32_t, SimRect>> WindowServer::frameRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameRequests;
}

// Applies the frames held back for windows that delay them. Applying and clearing happen under one
// lock, so a request arriving from another thread is either included here or kept for the next
// call.
void WindowServer::settle()
{
    std::vector<SimWindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& pending : m_pendingFrames) {
            if (SimWindow* found = find(pending.first))
                applyFrameLocked(*found, pending.second, &events);
        }
        m_pendingFrames.clear();
    }
    deliver(events);
}

void WindowServer::setScreens(const std::vector<SimScreen>& screens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screens = screens;
}

std::vector<SimScreen> WindowServer::screens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screens;
}

bool WindowServer::setVisibleFrame(std::uint32_t displayId, const SimRect& visibleFrame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SimScreen& screen : m_screens) {
        if (screen.displayId == displayId) {
            screen.visibleFrame = visibleFrame;
            return true;
        }
    }
    return false;
}

// Without a pressed button only the position is stored and no event is sent. During a drag the
// window follows directly, even one that refuses or delays frame requests, and nothing is added to
// the request log.
void WindowServer::movePointer(double x, double y)
{
    std::vector<SimWindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pointerX = x;
        m_pointerY = y;
        if (!m_pointerDown)
            return;
        if (SimWindow* grabbed = find(m_grab.window)) {
            const double dx = x - m_grab.pressX;
            const double dy = y - m_grab.pressY;
            // Each step starts from the frame at the press, not from the current one, so limits
            // met on the way leave no error behind. With a width of 400 and a minimum of 300,
            // pulling the right edge 150 left gives 300; returning to 50 left gives 350, where
            // adding up steps would give 400.
            SimRect next = m_grab.start;
            if (m_grab.move) {
                next.x += dx;
                next.y += dy;
            } else {
                // The left and top edges shift the origin and shrink the size by the same amount,
                // so the opposite edge stays put: x 100 and width 400 pulled 50 right become x 150
                // and width 350. A corner sets two flags and changes both axes.
                if (m_grab.left) {
                    next.x += dx;
                    next.width -= dx;
                }
                if (m_grab.right)
                    next.width += dx;
                if (m_grab.top) {
                    next.y += dy;
                    next.height -= dy;
                }
                if (m_grab.bottom)
                    next.height += dy;
            }
            applyFrameLocked(*grabbed, next, &events);
        }
        // Looked up after the frame was applied, and by position, so it can name another window
        // than the one being dragged.
        events.push_back(event(Kind::PointerDragged, windowAtLocked(x, y), x, y));
    }
    deliver(events);
}

// Decides what the coming drag will do from where the press lands in the topmost window there. The
// edge strips win over the title bar, so only the part of the bar inside them moves the window. A
// press elsewhere in the window clears the grab but is still reported with that window's number.
void WindowServer::pressPointer()
{
    std::vector<SimWindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pointerDown = true;
        m_grab = Grab();
        const std::uint32_t under = windowAtLocked(m_pointerX, m_pointerY);
        if (const SimWindow* pressed = find(under)) {
            const SimRect& f = pressed->frame;
            m_grab.window = under;
            m_grab.pressX = m_pointerX;
            m_grab.pressY = m_pointerY;
            m_grab.start = f;
            m_grab.left = m_pointerX < f.x + kEdgeGrip;
            m_grab.right = m_pointerX >= f.x + f.width - kEdgeGrip;
            m_grab.top = m_pointerY < f.y + kEdgeGrip;
            m_grab.bottom = m_pointerY >= f.y + f.height - kEdgeGrip;
            const bool edge = m_grab.left || m_grab.right || m_grab.top || m_grab.bottom;
            m_grab.move = !edge && m_pointerY < f.y + kTitleBarHeight;
            if (!edge && !m_grab.move)
                m_grab.window = 0;
        }
        events.push_back(event(Kind::PointerDown, under, m_pointerX, m_pointerY));
    }
    deliver(events);
}

void WindowServer::releasePointer()
{
    std::vector<SimWindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pointerDown = false;
        // A grabbed window gets the release even when the pointer has left it, for instance after
        // its size stopped at the minimum.
        const std::uint32_t under = m_grab.window ? m_grab.window : windowAtLocked(m_pointerX, m_pointerY);
        m_grab = Grab();
        events.push_back(event(Kind::PointerUp, under, m_pointerX, m_pointerY));
    }
    deliver(events);
}

void WindowServer::pointer(double* x, double* y) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (x)
        *x = m_pointerX;
    if (y)
        *y = m_pointerY;
}

int WindowServer::subscribe(Listener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int token = m_nextToken++;
    m_listeners[token] = std::move(listener);
    return token;
}

void WindowServer::unsubscribe(int token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(token);
}

SimWindow* WindowServer::find(std::uint32_t number)
{
    for (SimWindow& w : m_windows) {
        if (w.number == number)
            return &w;
    }
    return nullptr;
}

const SimWindow* WindowServer::find(std::uint32_t number) const
{
    for (const SimWindow& w : m_windows) {
        if (w.number == number)
            return &w;
    }
    return nullptr;
}

std::uint32_t WindowServer::windowAtLocked(double x, double y) const
{
    for (const SimWindow& w : m_windows) {
        if (w.frame.contains(x, y))
            return w.number;
    }
    return 0;
}

// The caller must hold m_mutex and deliver the collected events after releasing it. A frame with a
// NaN or infinite value is dropped whole, without events.
void WindowServer::applyFrameLocked(SimWindow& window, SimRect frame, std::vector<SimWindowEvent>* events)
{
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width)
        || !std::isfinite(frame.height))
        return;
    frame.width = std::max(frame.width, std::max(window.minWidth, 1.0));
    frame.height = std::max(frame.height, std::max(window.minHeight, 1.0));
    // Compared after the limits are applied, so asking for less than the minimum of a window
    // already at its minimum reports no resize.
    const bool moved = frame.x != window.frame.x || frame.y != window.frame.y;
    const bool resized = frame.width != window.frame.width || frame.height != window.frame.height;
    window.frame = frame;
    if (moved)
        events->push_back(event(Kind::Moved, window.number));
    if (resized)
        events->push_back(event(Kind::Resized, window.number));
}

// Must be called without m_mutex, which it takes itself and which isn't recursive. The listeners
// are copied and called unlocked, so they may call back into this class, even to subscribe or
// unsubscribe; such a change counts from the next delivery. Every listener gets one event before
// any gets the next.
void WindowServer::deliver(const std::vector<SimWindowEvent>& events)
{
    if (events.empty())
        return;
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_listeners)
            listeners.push_back(entry.second);
    }
    for (const SimWindowEvent& e : events) {
        for (const Listener& listener : listeners)
            listener(e);
    }
}

}  // namespace dmrsim
