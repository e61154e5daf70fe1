// A private desktop for tests of the Linux backends and what sits on them: a
// private Xvfb with openbox, a DRM sysfs tree whose one connector stands
// behind Xvfb's RandR output with an ID of its own (as a kernel numbers
// connectors apart from X's outputs), plain xcb windows and xdotool as the
// user's hand. A test skips when Xvfb, openbox or xdotool is not installed.
#pragma once

#include "platform/core/tests/TempTree.h"
#include "platform/windows/LinuxWindowServices.h"
#include "testsupport/EdidBuilder.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace x11test {

inline bool onPath(const char* program)
{
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find(':', start);
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

inline pid_t spawn(const std::vector<std::string>& argv, const std::string& display)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ends with the test program, however it ends; an X server asked to
        // end removes its lock and socket.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        if (!display.empty())
            ::setenv("DISPLAY", display.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

inline int run(const std::vector<std::string>& argv, const std::string& display)
{
    const pid_t pid = spawn(argv, display);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Real time: an outside server comes up at its own pace, which on a busy
// machine may take long; the deadline only ends a run that would never finish.
inline constexpr int kServerDeadlineMs = 120000;

// Polls what outside processes do in real time, whatever clock the test
// has put in place for the suite's own timers.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kServerDeadlineMs)
{
    static dmr::SystemClock real;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done())
            return true;
        real.sleepMs(20);
    }
    return done();
}

// The DRM connector behind Xvfb's output "screen": the maker's monitor.
inline constexpr std::uint32_t kConnectorId = 95;

class X11Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
            if (!onPath(program))
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        }
        const std::string connector = "drm/card0-screen/";
        tree.writeFile(connector + "connector_id", std::to_string(kConnectorId) + "\n");
        tree.writeFile(connector + "status", "connected\n");
        tree.writeFile(connector + "enabled", "enabled\n");
        tree.writeFile(connector + "modes", "1920x1080\n");
        const std::vector<std::uint8_t> edid = dmrtest::makeEdid({});
        tree.writeFile(connector + "edid", std::string(edid.begin(), edid.end()));
        tree.setEnv("DISMORA_SYSFS_DRM", tree.path("drm").c_str());
        // Xvfb picks a free display and names it once it accepts clients. It
        // listens on the abstract socket alone, which ends with it: a socket
        // file in /tmp/.X11-unix would outlive an Xvfb killed with its test.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                      "tcp", "-nolisten", "unix"},
                     "");
        ::close(ready[1]);
        char number[16] = {};
        const ssize_t got = ::read(ready[0], number, sizeof number - 1);
        ::close(ready[0]);
        ASSERT_GT(got, 0) << "Xvfb did not start";
        display = ":" + std::to_string(std::atoi(number));
        // The display services find their X server where the desktop names it.
        tree.setEnv("DISPLAY", display.c_str());
        conn = xcb_connect(display.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn), 0) << "no connection to Xvfb on " << display;
        wm = spawn({"openbox", "--sm-disable"}, display);
        // The window manager takes on windows once it has named itself on the
        // root window and published its client list; until then a mapped
        // window may never be managed. It is waited for, never assumed.
        bool wmExited = false;
        ASSERT_TRUE(waitUntil([&] {
            wmExited = ::waitpid(wm, nullptr, WNOHANG) == wm;
            return wmExited || windowManagerRuns();
        })) << "openbox did not publish its client list";
        if (wmExited)
            wm = -1;
        ASSERT_FALSE(wmExited) << "openbox ended during its start-up";
        services = std::make_unique<dmr::LinuxWindowServices>(display.c_str());
        ASSERT_TRUE(services->available());
    }

    void TearDown() override
    {
        services.reset();
        if (conn)
            xcb_disconnect(conn);
        for (pid_t pid : {wm, xvfb}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // Asked afresh on every call: the window manager sets it meanwhile.
    bool rootHas(const char* name, xcb_atom_t type)
    {
        const xcb_atom_t property = atom(name);
        if (property == XCB_ATOM_NONE)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(conn,
                                                                 xcb_get_property(conn, 0, root, property, type, 0, 1),
                                                                 nullptr);
        const bool has = reply && reply->type == type;
        std::free(reply);
        return has;
    }

    // openbox names itself early in its start-up but takes on windows only
    // once it has published its client list.
    bool windowManagerRuns()
    {
        return rootHas("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW)
               && rootHas("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    }

    // A top-level window of class "DmrTest", of the window type given, and
    // of the process pid under the application identifier given.
    xcb_window_t openWindow(int x, int y, int w, int h, const char* type = nullptr, std::uint32_t pid = 0,
                            const char* applicationId = nullptr,
                            const std::string& wmClass = std::string("dmr-test\0DmrTest", 16))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        const xcb_window_t window = xcb_generate_id(conn);
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_icccm_set_wm_class(conn, window, static_cast<std::uint32_t>(wmClass.size() + 1), wmClass.c_str());
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_position(&hints, 1, x, y);
        xcb_icccm_set_wm_normal_hints(conn, window, &hints);
        if (type) {
            const xcb_atom_t types[] = {atom("_NET_WM_WINDOW_TYPE"), atom(type)};
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, types[0], XCB_ATOM_ATOM, 32, 1, &types[1]);
        }
        if (pid)
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        if (applicationId)
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"),
                                8, static_cast<std::uint32_t>(std::strlen(applicationId)), applicationId);
        xcb_map_window(conn, window);
        xcb_flush(conn);
        return window;
    }

    // Waits until the window manager manages these windows and the backend
    // lists them. A window mapped while openbox still starts up may be
    // missed; mapping it again asks the window manager once more.
    bool waitForManaged(const std::vector<xcb_window_t>& windows)
    {
        int polls = 0;
        return waitUntil([&] {
            if (services->windows().size() == windows.size())
                return true;
            if (++polls % 100 == 0) {
                for (xcb_window_t w : windows) {
                    xcb_unmap_window(conn, w);
                    xcb_map_window(conn, w);
                }
                xcb_flush(conn);
            }
            return false;
        });
    }

    void pump()
    {
        services->dispatch();
        xcb_flush(conn);
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn))
            std::free(e);
    }

    TempTree tree;
    std::string display;
    pid_t xvfb = -1, wm = -1;
    xcb_connection_t* conn = nullptr;
    std::unique_ptr<dmr::LinuxWindowServices> services;
};

}  // namespace x11test
