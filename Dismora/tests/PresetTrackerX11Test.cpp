// The preset tracker on a real X desktop: the front application from the
// window manager's active window and the window's process, the focused
// window's frame and the pointer, a launch and an exit.
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "platform/windows/tests/X11Desktop.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "testsupport/QtTestApp.h"

#include <QCoreApplication>

#include <vector>

namespace {

using namespace x11test;

constexpr std::uint32_t kEditorPid = 4001;
constexpr std::uint32_t kViewerPid = 4002;
constexpr std::uint32_t kPlayerPid = 4003;

class TrackerOnX11 : public X11Desktop {
protected:
    void SetUp() override
    {
        ensureQtApp();
        X11Desktop::SetUp();
    }
    void TearDown() override
    {
        tracker.reset();
        X11Desktop::TearDown();
    }

    // The monitor is the left half of the 1920 x 1080 screen; the editor's
    // preset is 45, the viewer's 32 and the default 7.
    void track()
    {
        AppsTrackingObserver::Environment env;
        env.windows = services.get();
        env.workspace = &workspace;
        env.currentDisplayBounds = [] { return dmr::WindowRect{0, 0, 960, 1080}; };
        env.presetList = [] {
            return QVariantList{QVariantList{"Editor", "org.example.Editor", 45},
                                QVariantList{"Viewer", "org.example.Viewer", 32}};
        };
        env.defaultPictureMode = [] { return 7; };
        env.send = [this](qulonglong value) { sent.push_back(value); };
        env.ownIdentifier = QStringLiteral("qvx.Dismora");
        tracker = std::make_unique<AppsTrackingObserver>(env);
    }

    // The user's hand; events reach the tracker through the event loop.
    void xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(run(argv, display), 0);
    }
    bool settle(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            xcb_flush(conn);
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn))
                std::free(e);
            return done();
        });
    }
    dmr::LinuxWorkspace workspace{std::vector<std::string>{}};
    std::unique_ptr<AppsTrackingObserver> tracker;
    std::vector<qulonglong> sent;
};

TEST_F(TrackerOnX11, ActiveWindowFrameAndPointerDecideThePictureMode)
{
    const xcb_window_t editor = openWindow(100, 100, 500, 400, nullptr, kEditorPid, "org.example.Editor");
    const xcb_window_t viewer = openWindow(1300, 100, 500, 400, nullptr, kViewerPid, "org.example.Viewer");
    ASSERT_TRUE(waitForManaged({editor, viewer}));
    track();
    tracker->addAllApplications();
    EXPECT_TRUE(tracker->isTracked(kEditorPid));
    EXPECT_TRUE(tracker->isTracked(kViewerPid));
    EXPECT_EQ(tracker->trackedCount(), 2u);

    // The viewer's window is off the monitor, the pointer on it: the default.
    // (The window manager may have activated either window already.)
    xdotool({"mousemove", "500", "500"});
    xdotool({"windowactivate", "--sync", std::to_string(editor)});
    xdotool({"windowactivate", "--sync", std::to_string(viewer)});
    ASSERT_TRUE(settle([&] { return !sent.empty() && sent.back() == 7; }))
        << "the window manager's active window did not reach the tracker";
    const std::size_t before = sent.size();
    // The editor's window is on the monitor: its preset.
    xdotool({"windowactivate", "--sync", std::to_string(editor)});
    ASSERT_TRUE(settle([&] { return sent.size() == before + 1 && sent.back() == 45; }));
    // With the pointer off the monitor too, nothing; once the viewer's
    // window moves onto the monitor, its preset.
    xdotool({"mousemove", "1500", "500"});
    xdotool({"windowactivate", "--sync", std::to_string(viewer)});
    xdotool({"windowmove", std::to_string(viewer), "400", "200"});
    ASSERT_TRUE(settle([&] { return sent.size() >= before + 2; }));
    // The window manager may move the window in more than one step, each a decision.
    const std::vector<qulonglong> after(sent.begin() + static_cast<std::ptrdiff_t>(before) + 1, sent.end());
    EXPECT_EQ(after, std::vector<qulonglong>(after.size(), 32));

    // A launch is tracked once its first window shows; an exit is not.
    const xcb_window_t player = openWindow(300, 300, 400, 300, nullptr, kPlayerPid, "org.example.Player");
    ASSERT_TRUE(settle([&] { return tracker->isTracked(kPlayerPid); }));
    xcb_destroy_window(conn, player);
    xcb_flush(conn);
    ASSERT_TRUE(settle([&] { return !tracker->isTracked(kPlayerPid); }));
    EXPECT_TRUE(tracker->isTracked(kViewerPid));
}

}  // namespace
