#pragma once

#include "platform/windows/WindowServices.h"

#include <memory>
#include <mutex>
#include <set>

namespace dmrsim {
class WindowServerAccess;
class WorldAccess;
}

namespace dmr {

// The virtual world's window server seen through WindowServices: the world
// installed in this process, else the one dmr-sim serves. Events are
// delivered on the thread that changed the world, or on the daemon client's
// reader thread.
class SimWindowServices : public WindowServices {
public:
    // The window server of the reachable world when server is null.
    explicit SimWindowServices(std::shared_ptr<dmrsim::WindowServerAccess> server = nullptr);
    ~SimWindowServices() override;

    bool available() const override { return m_server != nullptr; }
    std::vector<WindowInfo> windows() const override;
    bool window(std::uint32_t number, WindowInfo* out) const override;
    int setFrame(std::uint32_t number, const WindowRect& frame) override;
    std::vector<ScreenInfo> screens() const override;
    bool pointerLocation(double* x, double* y) const override;
    int subscribe(Listener listener) override;
    void unsubscribe(int token) override;
    int eventDescriptor() const override { return -1; }
    void dispatch() override {}

private:
    std::shared_ptr<dmrsim::WindowServerAccess> m_server;
    std::mutex m_mutex;
    std::set<int> m_serverTokens;
};

}  // namespace dmr
