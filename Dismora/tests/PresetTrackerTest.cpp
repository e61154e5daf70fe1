// The application preset tracker: its decision at the exact pixel edges,
// and the tracker on the virtual world's window server.
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/notify/DelayedCall.h"
#include "platform/windows/SimWindowServices.h"
#include "platform/workspace/SimWorkspace.h"
#include "sim/WindowServer.h"
#include "util/Clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Scene = AppsTrackingObserver::Scene;
using dmr::WindowRect;

// The tracker's own identifier, given to decide() and to the tracker; with it in front nothing is
// sent.
const QString kOwn = QStringLiteral("qvx.Dismora");

// Each entry is display name, application identifier and picture mode. The third repeats the
// editor's identifier with mode 99, which must never come out: the first match, 45, is the one
// that counts.
QVariantList presets()
{
    return {QVariantList{"Editor", "org.example.Editor", 45}, QVariantList{"Viewer", "org.example.Viewer", 12},
            QVariantList{"Editor again", "org.example.Editor", 99}};
}

// A null front means that no application is in front, whereas an empty string is an application in
// front without an identifier. Both lead to the default mode when the pointer is on the display,
// but they arrive there with different scenes.
Scene scene(const char* front, std::optional<WindowRect> window, WindowRect bounds,
            std::optional<std::pair<double, double>> pointer)
{
    Scene s;
    s.hasFront = front != nullptr;
    s.frontIdentifier = front ? QString::fromLatin1(front) : QString();
    s.focusedFrame = window;
    s.displayBounds = bounds;
    s.pointer = pointer;
    return s;
}

// The rules in order: an excluded application sends nothing; a listed one whose focused window
// reaches far enough onto the display sends its preset; otherwise the pointer on the display gives
// the default, 7 here; otherwise nothing is sent.
TEST(PresetDecision, OverlapAndPointerRulesAtTheirEdges)
{
    // The current display is the right one of two, at x = 1920.
    const WindowRect display{1920, 0, 2560, 1440};
    // The same display with its top at 300. The pointer edges depend on this: with the top at 0, x
    // = 1919 still counts, with any other top tried here it does not.
    const WindowRect lower{1920, 300, 2560, 1440};
    const std::pair<double, double> off{100, 100};  // on the left display
    struct Case {
        const char* what;
        Scene scene;
        // Empty means that nothing is sent, which differs from sending the default mode.
        std::optional<qulonglong> sent;
    };
    const Case cases[] = {
        {"window on the display", scene("org.example.Editor", WindowRect{2000, 100, 800, 600}, display, off), 45},
        {"left neighbour ending 9 points before the edge",
         scene("org.example.Editor", WindowRect{1000, 100, 911, 600}, display, off), 45},
        {"left neighbour ending 10 points before the edge",
         scene("org.example.Editor", WindowRect{1000, 100, 910, 600}, display, off), std::nullopt},
        {"reaching 31 points in from the right",
         scene("org.example.Editor", WindowRect{4449, 100, 800, 600}, display, off), 45},
        {"reaching 30 points in from the right",
         scene("org.example.Editor", WindowRect{4450, 100, 800, 600}, display, off), std::nullopt},
        {"window elsewhere, pointer on the display",
         scene("org.example.Editor", WindowRect{0, 0, 800, 600}, display, std::make_pair(2000.0, 500.0)), 7},
        {"second entry of one application never counts",
         scene("org.example.Editor", WindowRect{0, 0, 800, 600}, display, off), std::nullopt},
        {"no focused window: the pointer decides",
         scene("org.example.Viewer", std::nullopt, display, std::make_pair(2000.0, 500.0)), 7},
        {"unlisted application", scene("org.example.Other", WindowRect{2000, 100, 80, 60}, display, off), std::nullopt},
        {"no identifier", scene("", WindowRect{2000, 100, 80, 60}, display, std::make_pair(2000.0, 5.0)), 7},
        {"nothing in front", scene(nullptr, std::nullopt, display, std::make_pair(2000.0, 5.0)), 7},
        {"top at 0: one point left of the display counts",
         scene(nullptr, std::nullopt, display, std::make_pair(1919.0, 5.0)), 7},
        {"top at 0: two points left does not", scene(nullptr, std::nullopt, display, std::make_pair(1917.0, 5.0)),
         std::nullopt},
        {"top at 0: 6 points before the right edge does not",
         scene(nullptr, std::nullopt, display, std::make_pair(1920.0 + 2560 - 6, 5.0)), std::nullopt},
        {"top at 0: 7 points before the right edge counts",
         scene(nullptr, std::nullopt, display, std::make_pair(1920.0 + 2560 - 7, 5.0)), 7},
        {"top elsewhere: one point left does not", scene(nullptr, std::nullopt, lower, std::make_pair(1919.0, 500.0)),
         std::nullopt},
        {"top elsewhere: the left edge counts", scene(nullptr, std::nullopt, lower, std::make_pair(1920.0, 500.0)), 7},
        {"display below the main one", scene(nullptr, std::nullopt, lower, std::make_pair(2000.0, 1700.0)), 7},
        {"own application", scene("qvx.Dismora", WindowRect{2000, 100, 80, 60}, display, std::make_pair(2000.0, 5.0)),
         std::nullopt},
        {"calibration application",
         scene("QVTR.Huescout", WindowRect{2000, 100, 80, 60}, display, std::make_pair(2000.0, 5.0)), std::nullopt},
        {"other calibration application",
         scene("QVTR.Huebench", WindowRect{2000, 100, 80, 60}, display, std::make_pair(2000.0, 5.0)), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppsTrackingObserver::decide(c.scene, presets(), 7, kOwn), c.sent) << c.what;
}

// Runs the real tracker against a simulated window server. Cases change the desktop through
// server, move time with advance() and read the decisions from sent; the tracker under test is a
// local of each case, so it is gone before the services it points to.
class PresetTrackerTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Installed before any tracker exists, so that the launch delay is measured on the manual
        // clock.
        clock = std::make_unique<dmr::ScopedClock>(manual);
        std::string error;
        simWorld = dmrsim::World::fromJson(R"({"road": "sdk", "displays": []})", &error);
        ASSERT_TRUE(simWorld) << error;
        dmrsim::installInProcess(simWorld);
        server = simWorld->windowServer();
        windows = std::make_shared<dmr::SimWindowServices>(server);
        workspace = std::make_shared<dmr::SimWorkspace>();
        // The process id is given as 0 and the returned one is used from then on. The two
        // "regular" applications can be tracked, the "prohibited" helper runs in the background
        // only.
        editor = server->addApplication({0, "org.example.Editor", "regular"});
        viewer = server->addApplication({0, "org.example.Viewer", "regular"});
        helper = server->addApplication({0, "org.example.Helper", "prohibited"});
    }

    // The environment holds plain pointers to the services and callbacks into this fixture, so the
    // tracker must not outlive it. The display is 1920 x 1080 at the origin, and the list is read
    // from stored at each call.
    std::unique_ptr<AppsTrackingObserver> makeTracker()
    {
        AppsTrackingObserver::Environment env;
        env.windows = windows.get();
        env.workspace = workspace.get();
        env.currentDisplayBounds = [] { return std::optional<WindowRect>(WindowRect{0, 0, 1920, 1080}); };
        env.presetList = [this] { return stored; };
        env.defaultPictureMode = [] { return qulonglong(7); };
        env.send = [this](qulonglong v) { sent.push_back(v); };
        env.ownIdentifier = kOwn;
        return std::make_unique<AppsTrackingObserver>(env);
    }

    std::uint32_t open(int pid, WindowRect frame)
    {
        dmrsim::SimWindow w;
        w.pid = pid;
        w.title = "window";
        w.frame = {frame.x, frame.y, frame.width, frame.height};
        return server->openWindow(w);
    }

    // Time alone delivers nothing: the event loop turn afterwards runs the calls that have become
    // due.
    void advance(std::chrono::milliseconds ms)
    {
        manual->advance(ms);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    std::unique_ptr<dmr::ScopedClock> clock;
    std::shared_ptr<dmrsim::World> simWorld;
    std::shared_ptr<dmrsim::WindowServer> server;
    std::shared_ptr<dmr::SimWindowServices> windows;
    std::shared_ptr<dmr::SimWorkspace> workspace;
    int editor = 0, viewer = 0, helper = 0;
    QVariantList stored = presets();
    std::vector<qulonglong> sent;
};

TEST_F(PresetTrackerTest, RunningApplicationsAreTrackedOnceAndEventsDecide)
{
    // The editor is in front of the windows that are laid out; the helper's
    // window is no such window.
    const std::uint32_t viewerWindow = open(viewer, {300, 100, 800, 600});
    const std::uint32_t editorWindow = open(editor, {100, 100, 800, 600});
    open(editor, {200, 200, 800, 600});
    open(helper, {0, 0, 100, 100});
    // The tracker is made after the windows are open, so it finds these applications by listing
    // them and not as launches.
    auto tracker = makeTracker();
    tracker->addAllApplications();
    tracker->addAllApplications();
    // Listing twice must not count the editor or the viewer twice, and listing by itself decides
    // nothing.
    EXPECT_EQ(tracker->trackedCount(), 2u);
    EXPECT_FALSE(tracker->isTracked(helper));
    EXPECT_TRUE(sent.empty());

    server->raise(viewerWindow);  // activation
    server->raise(editorWindow);
    // Each raise brings another application to the front, so each gives one decision: 12 for the
    // viewer, then 45 for the editor.
    EXPECT_EQ(sent, (std::vector<qulonglong>{12, 45}));
    sent.clear();

    // Another window of the same application: no activation.
    std::uint32_t second = 0;
    // Looks up the editor's other window by its process id, passing over the one already known.
    for (const auto& w : server->windows()) {
        if (w.pid == editor && w.number != editorWindow)
            second = w.number;
    }
    ASSERT_NE(second, 0u) << "the editor's second window is on the desktop";
    server->raise(second);
    EXPECT_TRUE(sent.empty());

    // A move decides once; a resize only decides nothing.
    server->requestFrame(second, {2000, 200, 800, 600});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back(), 7u);  // off the display now: the pointer, at 0/0, is on it
    sent.clear();
    // Only the width differs from the frame before, which makes this a resize and not a move.
    server->requestFrame(second, {2000, 200, 900, 600});
    EXPECT_TRUE(sent.empty());
}

TEST_F(PresetTrackerTest, LaunchIsTrackedAfterItsDelayAndExitDecidesAtOnce)
{
    auto tracker = makeTracker();
    tracker->addAllApplications();
    // The viewer's first window is its launch: tracking begins 100 ms later, checked below at 99
    // and at 100.
    const std::uint32_t w = open(viewer, {100, 100, 800, 600});
    EXPECT_FALSE(tracker->isTracked(viewer));
    // A listing meanwhile (a monitor's answer) leaves the viewer to its
    // launch, which then decides once.
    tracker->addAllApplications();
    EXPECT_FALSE(tracker->isTracked(viewer));
    advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(sent.empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(tracker->isTracked(viewer));
    // Exactly one decision, although the application was both launched and listed in the meantime.
    EXPECT_EQ(sent, std::vector<qulonglong>{12});

    const std::uint32_t e = open(editor, {100, 100, 800, 600});
    advance(std::chrono::milliseconds(100));
    sent.clear();
    // The editor's only window closes, which ends the application. Unlike a launch this takes
    // effect without advancing the clock.
    server->closeWindow(e);
    EXPECT_FALSE(tracker->isTracked(editor));
    EXPECT_EQ(sent, std::vector<qulonglong>{12});  // the viewer is in front again

    // This application's own window in front changes nothing, whatever the
    // desktop calls it.
    const int own = server->addApplication(
        {static_cast<int>(QCoreApplication::applicationPid()), "Dismora", "regular"});
    open(own, {100, 100, 800, 600});
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(tracker->isTracked(own));
    EXPECT_EQ(sent, std::vector<qulonglong>{12});

    // A background-only process never gets tracked, and its windows decide nothing.
    open(helper, {0, 0, 10, 10});
    advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(tracker->isTracked(helper));
    server->closeWindow(w);
    tracker->removeAllApplications();
    EXPECT_EQ(tracker->trackedCount(), 0u);
}

TEST_F(PresetTrackerTest, MainWindowSendsOnlyWhilePresetsAreOn)
{
    loadWorld({dmrtest::MonitorSpec{}});
    makeDelegate();
    launchAndInitialise();
    record({QStringLiteral("CmdApplicationPresetPictureMode")});
    DMRMainWindowController& window = DMRMainWindowController::sharedDMRMainWindowController();
    // The main window is shared between cases, so the switch is set explicitly and turned off
    // again at the end.
    window.setB_doesApplicationPresetUIEnable(false);
    window.setApplicationPictureModeValue(45);
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted.isEmpty());
    window.setB_doesApplicationPresetUIEnable(true);
    // The same value 45 again: having been set while presets were off must not keep it from being
    // posted now. The post names the current display and carries command 21, the picture mode.
    window.setApplicationPictureModeValue(45);
    QCoreApplication::processEvents();
    ASSERT_EQ(posted.size(), 1);
    const QVariantMap info = posted.first().second;
    EXPECT_EQ(info.value("MonitorID").toString(), QString::number(delegate->m_cCurrentDisplayID));
    EXPECT_EQ(info.value("Command").toInt(), 21);
    EXPECT_EQ(info.value("Value").toInt(), 45);
    window.setB_doesApplicationPresetUIEnable(false);
}

}  // namespace
