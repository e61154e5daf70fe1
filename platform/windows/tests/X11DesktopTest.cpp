// The Linux backends for displays and windows on a real X server and window
// manager: screens named as the display services name displays, only the
// windows a user sees, screens that follow what the server reports changed,
// identities of installed applications, a drag that arrives through XInput2
// at the layout engine and RandR rotation.
#include "DMRMultiMonitor/agent/ScreenSplitController.h"
#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"
#include "platform/core/Paths.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/LinuxDisplayServices.h"
#include "platform/display/XRandrOutputs.h"
#include "platform/windows/tests/X11Desktop.h"
#include "testsupport/QtTestApp.h"

#include <QCoreApplication>
#include <QProcess>

#include <xcb/randr.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace x11test;
using Kind = dmr::WindowEvent::Kind;

// Every event the backend delivered, in order.
struct Recorder {
    std::vector<dmr::WindowEvent> events;

    // Window 0 stands for any window, which suits events such as SpaceChanged where the test does
    // not care about a number.
    bool has(Kind kind, std::uint32_t window = 0) const
    {
        for (const dmr::WindowEvent& e : events) {
            if (e.kind == kind && (window == 0 || e.window == window))
                return true;
        }
        return false;
    }
};

// Feeds failure messages: it writes each screen as its id, frame and visible frame, with
// coordinates cut to whole numbers.
std::string describe(const std::vector<dmr::ScreenInfo>& screens)
{
    std::string out;
    for (const dmr::ScreenInfo& s : screens) {
        const auto rect = [](const dmr::WindowRect& r) {
            return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " "
                   + std::to_string(static_cast<int>(r.width)) + "x" + std::to_string(static_cast<int>(r.height));
        };
        out += "[display " + std::to_string(s.displayId) + " frame " + rect(s.frame) + " visible "
               + rect(s.visibleFrame) + "]";
    }
    return out.empty() ? "no screens" : out;
}

// Adds a recorded event stream and xdotool to the private desktop. Events reach the recorder while
// the backend dispatches, so a test has to keep calling pump() for anything to arrive.
class LinuxDesktop : public X11Desktop {
protected:
    void SetUp() override
    {
        X11Desktop::SetUp();
        // A skip or fatal failure in the base SetUp() returns from that function alone. Without
        // this check the code would go on to use services, which is still null when Xvfb is not
        // installed.
        if (IsSkipped() || HasFatalFailure())
            return;
        token = services->subscribe([this](const dmr::WindowEvent& e) { recorder.events.push_back(e); });
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown() after a skipped or failed SetUp() too, so services may be
        // null here. Unsubscribing has to come before the base class, which destroys services.
        if (services)
            services->unsubscribe(token);
        X11Desktop::TearDown();
    }

    bool listed(xcb_window_t w)
    {
        for (const dmr::WindowInfo& info : services->windows()) {
            if (info.number == w)
                return true;
        }
        return false;
    }

    // Returns the exit status of xdotool, or -1 if it did not exit normally. A 0 says that the
    // command ran, not that the window manager has acted on it, which is why callers poll for the
    // effect afterwards.
    int xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        return run(arguments, display);
    }

    Recorder recorder;
    int token = 0;
};

TEST_F(LinuxDesktop, ScreensCarryTheDisplayServicesIdsNotRandrOutputNumbers)
{
    dmr::XRandrOutputs randr(display);
    const auto outputs = randr.outputs();
    ASSERT_TRUE(outputs && outputs->size() == 1u);
    // If the two numbers were equal, the checks below would pass even for a backend that reported
    // RandR's output number as the display id.
    ASSERT_NE((*outputs)[0].output, kConnectorId) << "the rig needs a connector numbered apart from its output";

    dmr::LinuxDisplayServices displays(dmr::DrmConnectors::defaultRoot());
    const std::vector<dmr::DisplayState> active = displays.activeDisplays();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].id, kConnectorId);
    const std::vector<dmr::ScreenInfo> screens = services->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].displayId, kConnectorId);
    EXPECT_EQ(screens[0].frame, (dmr::WindowRect{0, 0, 1920, 1080}));
}

// A test ended by SIGKILL leaves what its X server put in the file system.
TEST_F(LinuxDesktop, TheDisplayListensOnNoSocketFile)
{
    // For display ":7" this is "/tmp/.X11-unix/X7". The kernel lists an abstract socket in
    // /proc/net/unix under its name with "@" in front, and a socket file under its bare path.
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    std::ifstream sockets("/proc/net/unix");
    bool abstract = false;
    for (std::string line; std::getline(sockets, line);) {
        // The path stands at the end of its line, so comparing the tail finds the display's
        // sockets and keeps ":1" from matching the line of ":11".
        if (line.size() < name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0)
            continue;
        const bool isAbstract = line.size() > name.size() && line[line.size() - name.size() - 1] == '@';
        EXPECT_TRUE(isAbstract) << line;
        abstract = abstract || isAbstract;
    }
    // Without this, a listing that holds no line for the display would pass, since the loop would
    // have checked nothing.
    EXPECT_TRUE(abstract) << "the display's abstract socket is not listed";
}

TEST_F(LinuxDesktop, ScreensFollowTheChangesTheServerReports)
{
    ASSERT_EQ(services->screens().size(), 1u);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint32_t displayId;
        dmr::WindowRect visibleFrame;
    };
    xcb_window_t panel = 0;
    // The cases build on each other: the panel of the first stays open, so the second still
    // expects the visible frame to start at 40 and be 1080 - 40 = 1040 high. A change may be
    // called several times while it is waited for, so each must bear repetition.
    const Case cases[] = {
        {"a panel takes the top of the screen: the window manager shrinks the work area",
         [&] {
             // A window mapped while openbox still starts up is missed; mapping
             // it again asks once more.
             if (panel) {
                 xcb_unmap_window(conn, panel);
                 xcb_map_window(conn, panel);
                 xcb_flush(conn);
                 return;
             }
             panel = openWindow(0, 0, 1920, 40, "_NET_WM_WINDOW_TYPE_DOCK");
             // left, right, top, bottom, then the start and end of each edge's strip.
             const std::uint32_t strut[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
             xcb_change_property(conn, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"),
                                 XCB_ATOM_CARDINAL, 32, 12, strut);
             xcb_flush(conn);
         },
         kConnectorId, dmr::WindowRect{0, 40, 1920, 1040}},
        {"the monitor comes back on a connector the kernel made anew, and RandR says the screen changed",
         [&] {
             // Writing the file sends no X event. The request after it keeps the size at 1920x1080
             // pixels, so the frame stays as expected, and gives the server a change to report,
             // upon which the connector's id should be read anew: 95 becomes 96.
             tree.writeFile("drm/card0-screen/connector_id", std::to_string(kConnectorId + 1) + "\n");
             xcb_randr_set_screen_size(conn, root, 1920, 1080, 508, 286);
             xcb_flush(conn);
         },
         kConnectorId + 1, dmr::WindowRect{0, 40, 1920, 1040}},
    };
    for (const Case& c : cases) {
        c.change();
        std::vector<dmr::ScreenInfo> now;
        int polls = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                // waitUntil() polls every 20 ms, so the change is repeated about every two seconds
                // within the limit of 20.
                if (++polls % 100 == 0)
                    c.change();
                pump();
                // Kept outside the lambda so that a failure can print the screens seen in the last
                // poll.
                now = services->screens();
                return now.size() == 1u && now[0].displayId == c.displayId
                       && now[0].frame == dmr::WindowRect{0, 0, 1920, 1080} && now[0].visibleFrame == c.visibleFrame;
            },
            20000))
            << c.what << ": " << describe(now);
    }
}

TEST_F(LinuxDesktop, OnlyWindowsTheUserSeesOnTheCurrentDesktopAreListed)
{
    // Desktops are numbered from 0, so "1" in the steps below is the second one.
    ASSERT_EQ(xdotool({"set_num_desktops", "2"}), 0);
    const xcb_window_t stays = openWindow(100, 100, 500, 400);
    const xcb_window_t w = openWindow(800, 100, 500, 400);
    ASSERT_TRUE(waitForManaged({stays, w}));
    pump();
    const std::string id = std::to_string(w);
    struct Step {
        const char* what;
        std::vector<std::string> command;
        bool listed;
        Kind event;  // what the backend reports for w
        bool spaceChanged;
    };
    // Each step starts from the state the one before it left, so their order matters. After w is
    // sent to desktop 1, switching there brings w into the list and takes the other window out;
    // switching back reverses both.
    const Step steps[] = {
        {"minimised", {"windowminimize", id}, false, Kind::Destroyed, false},
        {"shown again", {"windowactivate", id}, true, Kind::Created, false},
        {"sent to the second desktop", {"set_desktop_for_window", id, "1"}, false, Kind::Destroyed, false},
        {"the user switches to the second desktop", {"set_desktop", "1"}, true, Kind::Created, true},
        {"and back", {"set_desktop", "0"}, false, Kind::Destroyed, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before the command runs, so that a Created or Destroyed left from an earlier
        // step cannot satisfy this one.
        recorder.events.clear();
        ASSERT_EQ(xdotool(step.command), 0);
        // The window on the first desktop comes and goes with it.
        const bool staysListed = !step.spaceChanged || step.command.back() == "0";
        // The list shows the present state while the recorder gathers everything since the step
        // began. Both have to agree in one poll, so a window that vanished without an event, or an
        // event without the change, runs into the time limit.
        EXPECT_TRUE(waitUntil(
            [&] {
                pump();
                return listed(w) == step.listed && recorder.has(step.event, w) && listed(stays) == staysListed
                       && recorder.has(Kind::SpaceChanged) == step.spaceChanged;
            },
            20000))
            << "listed " << listed(w) << ", the other " << listed(stays);
        EXPECT_EQ(recorder.has(Kind::SpaceChanged), step.spaceChanged);
    }
}

TEST_F(LinuxDesktop, WindowsAreNamedByTheDesktopEntriesOfTheirApplications)
{
    const std::string applications = dmr::Paths::applicationsDirs().front();
    // The id serves as both file name and Name, and extra is appended as further lines of the
    // entry. The entries are written before any window opens, so they are there when the windows
    // are first looked up.
    const auto entry = [&](const std::string& id, const std::string& extra) {
        const std::string path = applications + "/" + id + ".desktop";
        std::filesystem::create_directories(applications);
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=true\n" << extra;
    };
    entry("xmessage", "");
    entry("org.example.Foo", "StartupWMClass=FooMain\n");
    struct Case {
        const char* what;
        std::string wmClass;
        const char* gtkId;
        const char* identifier;
    };
    // WM_CLASS holds an instance name and a class name, each ended by a NUL. The explicit lengths
    // keep the NUL in the middle, as in 8 + 1 + 8 = 17 for the first; without them the string
    // would stop at the instance name. openWindow() adds the closing NUL.
    const Case cases[] = {
        {"the entry named as the class in another case", std::string("xmessage\0Xmessage", 17), nullptr, "xmessage"},
        {"the entry that names the class it starts", std::string("foo\0FooMain", 11), nullptr, "org.example.Foo"},
        {"the application's own word", std::string("bar\0Bar", 7), "org.example.Bar", "org.example.Bar"},
        {"no entry: the class", std::string("plain\0Plain", 11), nullptr, "Plain"},
    };
    std::vector<xcb_window_t> opened;
    for (const Case& c : cases)
        opened.push_back(
            openWindow(100 + 50 * static_cast<int>(opened.size()), 100, 300, 200, nullptr, 0, c.gtkId, c.wmClass));
    // waitForManaged() compares counts alone, so it suits a desktop on which the windows passed
    // are the only ones listed.
    ASSERT_TRUE(waitForManaged(opened));
    for (std::size_t i = 0; i < opened.size(); ++i) {
        dmr::WindowInfo info;
        EXPECT_TRUE(services->window(opened[i], &info)) << cases[i].what;
        EXPECT_EQ(info.applicationIdentifier, cases[i].identifier) << cases[i].what;
    }
}

// The layout engine as an agent runs it on the rig's display, its clock in
// the test's hand.
class LayoutOnTheDesktop : public LinuxDesktop {
protected:
    // Builds the controller in the test process on the services of the rig. The display services
    // are installed globally before it, and both its settings files lie in the test's temporary
    // tree, so no stored layout of the user's is read or changed.
    void SetUp() override
    {
        LinuxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ensureQtApp();
        dmr::DisplayServices::setInstance(
            std::make_shared<dmr::LinuxDisplayServices>(dmr::DrmConnectors::defaultRoot()));
        settings = QString::fromStdString(tree.path("Dismora2.plist"));
        defaults = QString::fromStdString(tree.path("UserDefaults.plist"));
        controller = std::make_unique<ScreenSplitController>(kConnectorId, settings, defaults, *services, &context);
    }

    void TearDown() override
    {
        // The controller was given a reference to *services, which the base TearDown() destroys,
        // so it has to go first.
        controller.reset();
        dmr::DisplayServices::setInstance(nullptr);
        LinuxDesktop::TearDown();
    }

    // One turn of the whole system. X events go to the subscribers, the Qt loop runs what they
    // queued, the suite's clock moves on by 100 ms, and the loop turns again for the timers that
    // fell due. Tests that must hold time still call pump() and processEvents() themselves.
    void pumpAll()
    {
        pump();
        QCoreApplication::processEvents();
        clock->advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }

    // Allows each of the four values to differ by less than 2 pixels. The limit is 20 seconds of
    // real time, but every poll also moves the suite's clock 100 ms, so up to about 1000 polls
    // give the layout's timers some 100 seconds to run out.
    bool placed(xcb_window_t w, const dmr::WindowRect& region)
    {
        return waitUntil(
            [&] {
                pumpAll();
                dmr::WindowInfo now;
                return services->window(w, &now) && std::abs(now.frame.x - region.x) < 2
                       && std::abs(now.frame.y - region.y) < 2 && std::abs(now.frame.width - region.width) < 2
                       && std::abs(now.frame.height - region.height) < 2;
            },
            20000);
    }

    // The name must be a region of the layout now in force, as its index goes straight into the
    // list. Call it after applyScreenSplitMode().
    dmr::WindowRect regionRect(const char* name)
    {
        const auto* manager = controller->currentManager();
        return manager->regions()[static_cast<std::size_t>(manager->regionIndexNamed(name))].regionRect;
    }

    // Declared before scopedClock, which takes it as its argument. Both exist from the fixture's
    // construction on, before SetUp() builds the controller.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
    QString settings, defaults;
    dmr::AlignmentContext context;
    std::unique_ptr<ScreenSplitController> controller;
};

TEST_F(LayoutOnTheDesktop, TheAgentsDisplayIsSelectedAndAWindowDraggedByTheUserLandsInItsRegion)
{
    EXPECT_EQ(controller->selector().selectedScreenNumber(), std::optional<std::uint32_t>(kConnectorId));
    const xcb_window_t back = openWindow(100, 100, 500, 400);
    const xcb_window_t front = openWindow(1200, 300, 500, 400);
    // Both windows are managed before the layout is applied, so one pass places them together and
    // their stacking decides the regions. The window mapped last is expected to be on top.
    ASSERT_TRUE(waitForManaged({back, front}));
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    ASSERT_TRUE(placed(front, regionRect("Right"))) << "the front-most window takes the first region";
    ASSERT_TRUE(placed(back, regionRect("Left")));

    // The user drags the front window by its title bar over "Left": a warp
    // puts the pointer there, the hand moves it from there on.
    dmr::WindowInfo info;
    ASSERT_TRUE(services->window(front, &info));
    // Takes hold in the middle of the title bar, 10 below the top. With "Right" covering the right
    // half of 1920 pixels, that is about (1440, 10).
    const int grabX = static_cast<int>(info.frame.x + info.frame.width / 2);
    const int grabY = static_cast<int>(info.frame.y + 10);
    ASSERT_EQ(xdotool({"mousemove", std::to_string(grabX), std::to_string(grabY)}), 0);
    recorder.events.clear();
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    // The press has to be seen before the pointer moves, or the layout could miss the start of the
    // drag.
    ASSERT_TRUE(waitUntil(
        [&] {
            pumpAll();
            return recorder.has(Kind::PointerDown, front);
        },
        20000))
        << "the press reached the backend through XInput2";
    // Six moves of (-150, 20) lead from about (1440, 10) to (540, 130), well inside the left half.
    // Pumping after each one lets the layout follow the drag step by step instead of seeing one
    // jump.
    for (int step = 0; step < 6; ++step) {
        ASSERT_EQ(xdotool({"mousemove_relative", "--", "-150", "20"}), 0);
        pumpAll();
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            pumpAll();
            return recorder.has(Kind::PointerDragged, front);
        },
        20000))
        << "relative moves arrive as raw motion";
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            pumpAll();
            return recorder.has(Kind::PointerUp);
        },
        20000));

    EXPECT_TRUE(placed(front, regionRect("Left"))) << "the dragged window snaps into the region under the pointer";
    EXPECT_TRUE(placed(back, regionRect("Right"))) << "the occupant takes the region the dragged window left";
}

TEST_F(LayoutOnTheDesktop, TheStoredLayoutShowsItsGuidelineThreeSecondsAfterTheStart)
{
    // Saved through a separate store on the same settings file before start(), which is expected
    // to find it there as if an earlier run had left it.
    ASSERT_TRUE(ScreenSplitModeStore(settings).saveMode(kConnectorId, QStringLiteral("DoubleBalanced")));
    ASSERT_TRUE(controller->start());
    ASSERT_NE(controller->overlay(), nullptr);
    EXPECT_FALSE(controller->overlay()->isShowingGuideline()) << "not at once";
    // pumpAll() moves the suite's clock a tenth of a second at a time.
    int firstShown = -1, lastShown = -1;
    // Forty turns cover four seconds of the suite's time, and ms is the time passed once pumpAll()
    // returns. If the guideline never shows, firstShown stays -1 and the lower bound below fails.
    for (int ms = 100; ms <= 4000; ms += 100) {
        pumpAll();
        if (!controller->overlay()->isShowingGuideline())
            continue;
        firstShown = firstShown < 0 ? ms : firstShown;
        lastShown = ms;
    }
    EXPECT_GT(firstShown, 3000);
    EXPECT_LE(firstShown, 3200);
    EXPECT_LE(lastShown, 3600) << "for a moment only";
}

TEST_F(LayoutOnTheDesktop, WindowsNoUserSeesAndTheMainApplicationsStayWhereTheyAre)
{
    ASSERT_EQ(xdotool({"set_num_desktops", "2"}), 0);
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    const xcb_window_t placedOne = openWindow(100, 100, 500, 400);
    ASSERT_TRUE(waitForManaged({placedOne}));
    ASSERT_TRUE(placed(placedOne, regionRect("Right")));

    // A process of the main application's name owns a window too.
    const std::string mainApplication = tree.path(ScreenSplitController::kMainApplicationName);
    // The link gives a harmless sleeping process the main application's name. It sleeps far longer
    // than the test needs and is ended after the loop.
    std::filesystem::create_symlink("/bin/sleep", mainApplication);
    const pid_t dismora = spawn({mainApplication, "600"}, "");
    ASSERT_GT(dismora, 0);
    struct Case {
        const char* what;
        std::uint32_t pid;
        std::vector<std::string> afterOpening;  // "%w": the window
    };
    // A pid of 0 makes openWindow() leave _NET_WM_PID unset, so the first three windows name no
    // process and are kept out by what happens to them. The last one stays in plain view and is
    // kept out by its owner.
    const Case cases[] = {
        {"minimised", 0, {"windowminimize", "%w"}},
        {"on the other desktop", 0, {"set_desktop_for_window", "%w", "1"}},
        {"closed before half a second", 0, {"windowclose", "%w"}},
        {"the main application's", static_cast<std::uint32_t>(dismora), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t w = openWindow(1000, 500, 300, 200, nullptr, c.pid);
        // Seen by the backend, then taken out of sight before the layout may take it.
        const bool settled = waitUntil([&] {
            // Calls pump() and not pumpAll(), so the suite's clock stands still however long the
            // window manager takes. No delay of the layout can run out before the command below
            // has been given.
            pump();
            return listed(w);
        });
        EXPECT_TRUE(settled);
        // Goes on to the next case instead of asserting, since a fatal failure would return past
        // the code that ends the sleeping process.
        if (!settled)
            continue;
        // Lets the layout receive what was queued about the new window, still without any of its
        // time passing.
        QCoreApplication::processEvents();
        std::vector<std::string> command = c.afterOpening;
        for (std::string& word : command)
            word = word == "%w" ? std::to_string(w) : word;
        if (!command.empty()) {
            const auto result = xdotool(command);
            EXPECT_EQ(result, 0);
            if (result != 0)
                continue;
        }
        // A window the user sees, opened after it: once that one is laid
        // out, the layout has judged the window before it.
        const xcb_window_t witness = openWindow(1200, 600, 300, 200);
        EXPECT_TRUE(waitUntil(
            [&] {
                pumpAll();
                return controller->currentManager()->regionIndexOfWindow(witness) >= 0;
            },
            20000));
        // A negative index means that the window holds no region.
        EXPECT_LT(controller->currentManager()->regionIndexOfWindow(w), 0);
        // Removes both windows so the next case does not inherit them. The one already closed by
        // xdotool draws an X error, which arrives in the event queue and is freed by a later
        // pump().
        for (const xcb_window_t opened : {w, witness})
            xcb_destroy_window(conn, opened);
        xcb_flush(conn);
    }
    ::kill(dismora, SIGTERM);
    ::waitpid(dismora, nullptr, 0);
}

TEST_F(LayoutOnTheDesktop, AfterADesktopSwitchItsWindowsComeInOnceTheSwitchHasSettled)
{
    ASSERT_EQ(xdotool({"set_num_desktops", "2"}), 0);
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    const xcb_window_t here = openWindow(100, 100, 500, 400);
    const xcb_window_t there = openWindow(1000, 500, 300, 200);
    ASSERT_TRUE(waitForManaged({here, there}));
    ASSERT_EQ(xdotool({"set_desktop_for_window", std::to_string(there), "1"}), 0);
    // Polls without moving the clock, so the window is gone from this desktop before the layout's
    // timers could bring it in. The check below that it has no region depends on this.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !listed(there);
    }));
    ASSERT_TRUE(placed(here, regionRect("Right")));
    auto* manager = controller->currentManager();
    ASSERT_LT(manager->regionIndexOfWindow(there), 0);

    recorder.events.clear();
    ASSERT_EQ(xdotool({"set_desktop", "1"}), 0);
    // The window manager names the new desktop, hides the windows of the one
    // left and shows those of the one shown in steps of its own, which the
    // backend may read in separate batches: the switch is over once all three
    // were seen. The layout hears of them from its own event loop, which
    // turns once more after the last was read.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        QCoreApplication::processEvents();
        return listed(there) && !listed(here) && recorder.has(Kind::SpaceChanged);
    }));
    QCoreApplication::processEvents();
    EXPECT_LT(manager->regionIndexOfWindow(here), 0) << "the desktop left took its window along";
    // The clock has stood still since the switch, so exactly 1400 ms have passed here and the
    // window must still be waiting. placed() then moves the clock on in steps of 100 ms until the
    // delay is over, and the window takes "Right", which the other one left free.
    clock->advance(std::chrono::milliseconds(1400));
    QCoreApplication::processEvents();
    EXPECT_LT(manager->regionIndexOfWindow(there), 0) << "not while the switch settles";
    EXPECT_TRUE(placed(there, regionRect("Right")));
}

// Runs the agent as a process of its own, so its timers follow real time and no manual clock can
// hurry them; hence the limits of a minute. This is why the test builds on LinuxDesktop and not on
// the fixture with a controller.
TEST_F(LinuxDesktop, AnAgentStartedAsTheMainApplicationStartsItLaysOutItsDisplay)
{
    // An application to know of, and the layout an earlier run stored for the monitor.
    const std::string applications = dmr::Paths::applicationsDirs().front();
    std::filesystem::create_directories(applications);
    std::ofstream(applications + "/xmessage.desktop")
        << "[Desktop Entry]\nType=Application\nName=xmessage\nExec=true\n";
    {
        dmr::DisplayServices::setInstance(
            std::make_shared<dmr::LinuxDisplayServices>(dmr::DrmConnectors::defaultRoot()));
        ensureQtApp();
        ScreenSplitModeStore modes(QString::fromStdString(dmr::Paths::agentSettingsFile()));
        // The result is kept and asserted after the global instance has been cleared, so a failure
        // here cannot leave these display services installed for later tests.
        const bool stored = modes.saveMode(kConnectorId, QStringLiteral("DoubleBalanced"));
        dmr::DisplayServices::setInstance(nullptr);
        ASSERT_TRUE(stored);
    }
    const xcb_window_t back = openWindow(100, 100, 500, 400);
    const xcb_window_t front = openWindow(1200, 300, 500, 400);
    ASSERT_TRUE(waitForManaged({back, front}));

    // The monitor behind the rig's connector answers DDC/CI from the virtual world.
    nlohmann::json world = nlohmann::json::parse(std::ifstream(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    // The simulated monitor takes the id and the EDID of the rig's connector, so that the agent
    // finds the same monitor through DDC/CI as through X.
    world["displays"][0]["displayId"] = kConnectorId;
    world["displays"][0]["edid"] = dmrtest::hex(dmrtest::makeEdid({}));
    std::ofstream(tree.path("world.json")) << world.dump();
    const std::string socket = tree.path("sim.sock");
    const pid_t sim = spawn({DMR_BINARY_DIR "/bin/dmr-sim", "--world", tree.path("world.json"), "--socket", socket}, "");
    // Also ends when dmr-sim exits, so a failed start is reported at once by the assertion that
    // follows and not after the full deadline.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket) || ::waitpid(sim, nullptr, WNOHANG) == sim; }));
    ASSERT_TRUE(std::filesystem::exists(socket)) << "dmr-sim did not start";

    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The agent inherits the test's environment with these entries on top: displays and windows
    // come from the real X server, DDC/CI from the simulator's socket. The offscreen platform
    // keeps its own Qt windows off the desktop under test.
    env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("linux"));
    env.insert(QStringLiteral("DISMORA_DDC_BACKEND"), QStringLiteral("sim"));
    env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), QString::fromStdString(socket));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    agent.setProcessEnvironment(env);
    // Puts standard error into the same stream, so readAll() finds a message whichever channel it
    // was written to.
    agent.setProcessChannelMode(QProcess::MergedChannels);
    // As the main application starts the agent of a display: G-SYNC class,
    // first initialisation, application-position display, display.
    agent.start(QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor"),
                {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QString::number(kConnectorId)});
    ASSERT_TRUE(agent.waitForStarted());
    // Grows over all calls of inLog(), so a message that came in while another was awaited is
    // still found later. inLog() gives up early if the agent ends, and then answers by what was
    // logged up to that point.
    QByteArray log;
    const auto inLog = [&](const char* text) {
        return waitUntil(
                   [&] {
                       agent.waitForReadyRead(20);
                       log += agent.readAll();
                       return log.contains(text) || agent.state() == QProcess::NotRunning;
                   },
                   60000)
               && log.contains(text);
    };
    EXPECT_TRUE(inLog("ScreenSelector> Monitor 95 selected")) << log.toStdString();
    // Half of the 1920x1080 screen is 960 wide and 1080 high, so x is 0 for the left half and 960
    // for the right. The front window is expected on the right, as in the layout tests above.
    const auto halfOf = [&](xcb_window_t w, double x) {
        return waitUntil(
            [&] {
                dmr::WindowInfo now;
                return services->window(w, &now) && std::abs(now.frame.x - x) < 2 && std::abs(now.frame.y) < 2
                       && std::abs(now.frame.width - 960) < 2 && std::abs(now.frame.height - 1080) < 2;
            },
            60000);
    };
    EXPECT_TRUE(halfOf(front, 960)) << log.toStdString();
    EXPECT_TRUE(halfOf(back, 0));
    EXPECT_TRUE(inLog("DDCCI - DDCCi init Success = 95")) << log.toStdString();
    agent.terminate();
    agent.waitForFinished();
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
}

TEST(XRandrRotation, TheScreenHoldsEveryTurnedCrtc)
{
    struct Case {
        std::vector<dmr::DisplayBounds> crtcs;
        dmr::DisplayBounds screen;
    };
    // The screen starts at the origin and reaches to the furthest right and bottom edges. In the
    // second case these are 1920 + 1080 = 3000 and max(1080, 1920) = 1920. Mirrored CRTCs overlap,
    // so the larger one decides, and with no CRTC at all the result is 1x1 instead of an empty
    // size.
    const Case cases[] = {
        {{{0, 0, 1080, 1920}}, {0, 0, 1080, 1920}},                         // one display turned upright
        {{{0, 0, 1920, 1080}, {1920, 0, 1080, 1920}}, {0, 0, 3000, 1920}},  // beside a landscape one
        {{{0, 0, 2560, 1440}, {0, 0, 1920, 1080}}, {0, 0, 2560, 1440}},     // mirrored
        {{}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dmr::XRandrOutputs::screenHolding(c.crtcs), c.screen) << c.crtcs.size();
}

TEST_F(LinuxDesktop, ARotationTheCrtcCannotTakeLeavesTheScreenAsItWas)
{
    dmr::LinuxDisplayServices displays(dmr::DrmConnectors::defaultRoot());
    // Xvfb's one CRTC turns to nothing but its normal orientation.
    struct Case {
        int degrees;
        bool done;
    };
    // Turning to 0 asks for the orientation already in place and succeeds. The same state is
    // checked after every case, so a refused turn that had already resized the screen would show
    // up.
    const Case cases[] = {{90, false}, {270, false}, {0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(displays.setRotation(kConnectorId, c.degrees), c.done) << c.degrees;
        const auto now = displays.display(kConnectorId);
        const bool holds = now.has_value();
        EXPECT_TRUE(holds);
        // Skips the reads below when the display is not found, as they would dereference an empty
        // optional.
        if (!holds)
            continue;
        EXPECT_EQ(now->rotation, 0);
        EXPECT_EQ(now->bounds, (dmr::DisplayBounds{0, 0, 1920, 1080}));
        EXPECT_EQ(services->screens().front().frame, (dmr::WindowRect{0, 0, 1920, 1080}));
    }
}

}  // namespace
