/*
 * Translates between the simulated window server's types and those of WindowServices, keeping no
 * copy of windows or screens: the queries ask the server when called. Window queries join two
 * server answers, windows and applications, by pid, so that only windows of regular applications
 * get through. Subscriptions wrap the listener in a converter and remember the server's token,
 * which the destructor uses to end those still open. Without a server the queries come back empty
 * or false and requests return a negative number.
 */
#include "platform/windows/SimWindowServices.h"

#include "sim/WorldAccess.h"

#include <cerrno>
#include <map>

namespace dmr {

namespace {

// The two event kinds are one list in one order.
static_assert(static_cast<int>(WindowEvent::Kind::PointerUp) == static_cast<int>(dmrsim::SimWindowEvent::Kind::PointerUp));

WindowRect toRect(const dmrsim::SimRect& r)
{
    return WindowRect{r.x, r.y, r.width, r.height};
}

WindowInfo toInfo(const dmrsim::SimWindow& w, const std::string& identifier)
{
    WindowInfo info;
    info.number = w.number;
    info.pid = w.pid;
    info.applicationIdentifier = identifier;
    info.applicationName = identifier;
    info.title = w.title;
    info.frame = toRect(w.frame);
    info.fullScreen = w.fullScreen;
    info.minWidth = w.minWidth;
    info.minHeight = w.minHeight;
    return info;
}

// The identifiers of the applications whose windows are laid out, by pid:
// panels and docks ("accessory", "prohibited") keep their places. One
// question for all, as the server may be a daemon away.
std::map<int, std::string> regularApplications(const dmrsim::WindowServerAccess& server)
{
    std::map<int, std::string> identifiers;
    // Should a pid occur twice, emplace keeps the first identifier.
    for (const dmrsim::SimApplication& application : server.applications()) {
        if (application.activationPolicy == "regular")
            identifiers.emplace(application.pid, application.identifier);
    }
    return identifiers;
}

// Null when no world is reached or the world hands out no window server; the methods' tests of
// m_server cover both.
std::shared_ptr<dmrsim::WindowServerAccess> reachableServer()
{
    const std::shared_ptr<dmrsim::WorldAccess> access = dmrsim::WorldAccess::connectOrReport("window layouts are off");
    return access ? access->windowServer() : nullptr;
}

}  // namespace

SimWindowServices::SimWindowServices(std::shared_ptr<dmrsim::WindowServerAccess> server)
    : m_server(server ? std::move(server) : reachableServer())
{
}

SimWindowServices::~SimWindowServices()
{
    // The server is shared and may outlive this object, so listeners left registered would go on
    // being called.
    if (!m_server)
        return;
    for (const auto& token : m_serverTokens)
        m_server->unsubscribe(token);
}

std::vector<WindowInfo> SimWindowServices::windows() const
{
    std::vector<WindowInfo> out;
    if (!m_server)
        return out;
    const std::map<int, std::string> identifiers = regularApplications(*m_server);
    for (const dmrsim::SimWindow& w : m_server->windows()) {
        auto it = identifiers.find(w.pid);
        if (it != identifiers.end())
            out.push_back(toInfo(w, it->second));
    }
    return out;
}

bool SimWindowServices::window(std::uint32_t number, WindowInfo* out) const
{
    dmrsim::SimWindow w;
    // The window is looked up first, so an unknown number costs no question about applications.
    if (!m_server || !m_server->window(number, &w))
        return false;
    const std::map<int, std::string> identifiers = regularApplications(*m_server);
    auto it = identifiers.find(w.pid);
    if (it == identifiers.end())
        return false;
    // Written only on success; a null out makes the call a plain test for existence.
    if (out)
        *out = toInfo(w, it->second);
    return true;
}

int SimWindowServices::setFrame(std::uint32_t number, const WindowRect& frame)
{
    if (!m_server)
        return -ENODEV;
    // 0 means the server took the request, not that the window already has the frame.
    return m_server->requestFrame(number, dmrsim::SimRect{frame.x, frame.y, frame.width, frame.height}) ? 0
                                                                                                        : -ENOENT;
}

std::vector<ScreenInfo> SimWindowServices::screens() const
{
    std::vector<ScreenInfo> out;
    if (!m_server)
        return out;
    for (const dmrsim::SimScreen& s : m_server->screens())
        out.push_back(ScreenInfo{s.displayId, toRect(s.bounds), toRect(s.visibleFrame)});
    return out;
}

bool SimWindowServices::pointerLocation(double* x, double* y) const
{
    if (!m_server)
        return false;
    m_server->pointer(x, y);
    return true;
}

int SimWindowServices::subscribe(Listener listener)
{
    if (!m_server)
        return -1;
    const int token = m_server->subscribe([listener](const dmrsim::SimWindowEvent& e) {
        WindowEvent out;
        // The cast goes by number: PointerUp is 7 in WindowEvent, and the assertion above stops
        // the build if the simulated list numbers it differently. Reordering the kinds before it
        // has to be done in both lists.
        out.kind = static_cast<WindowEvent::Kind>(e.kind);
        out.window = e.window;
        out.x = e.x;
        out.y = e.y;
        listener(out);
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serverTokens.insert(token);
    return token;
}

void SimWindowServices::unsubscribe(int token)
{
    if (!m_server)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // erase() yields 1 only for a token issued here and still open, so a repeated call, a foreign
    // token or the -1 of a failed subscribe() never reaches the server.
    if (m_serverTokens.erase(token))
        m_server->unsubscribe(token);
}

}  // namespace dmr
