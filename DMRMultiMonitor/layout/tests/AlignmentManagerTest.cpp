/*
 * Drives a started AlignmentManager against a simulated window server, as a controller would:
 * windows are opened, dragged, resized and closed, and the resulting frames are read back from the
 * server. The fixture wires server, services, delegate, context and manager together, and use()
 * swaps in another layout. The simulation does not call the manager here; the tests change the
 * server first and then report the event to the manager themselves. Time comes from a manual
 * clock, so delays are stepped through without waiting.
 */
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServer.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using dmr::AlignmentManager;
using dmr::WindowInfo;
using dmr::WindowRect;
using dmrsim::SimRect;
using namespace std::chrono_literals;

// Delegate that records the callbacks as counts and region names, for the tests to compare. Its
// mode has to match the running layout, which is why use() sets it before creating the manager.
struct Controller : dmr::AlignmentManagerDelegate {
    std::string mode = "DoubleBalanced";
    int parameterChanges = 0, downs = 0, ups = 0;
    std::vector<std::string> hovered;

    void alignmentManagerParameterChanged(AlignmentManager*) override { ++parameterChanges; }
    void alignmentManagerParametersFellBack(AlignmentManager*) override {}
    void alignmentManagerMouseDown(AlignmentManager*) override { ++downs; }
    void alignmentManagerMouseUp(AlignmentManager*) override { ++ups; }
    void alignmentManagerWindowMovedWhileMouseDown(AlignmentManager*, const WindowInfo&,
                                                   const std::string& region) override
    {
        hovered.push_back(region);
    }
    std::string alignmentManagerMode() const override { return mode; }
};

// Two screens side by side; the manager lays out the left one.
struct Manager : ::testing::Test {
    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    // Members are built in declaration order, so the manual clock has to stand above the scope
    // that receives it.
    dmr::ScopedClock scoped{manual};
    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices services{server};
    Controller controller;
    dmr::AlignmentContext context;
    // Declared after the services, controller and context it refers to, so it is destroyed before
    // them.
    std::unique_ptr<AlignmentManager> manager;
    int editor = 0, viewer = 0;

    void SetUp() override
    {
        // The first screen has a usable area that starts 25 points below its top, which is why the
        // expected frames have y 25 and height 1055.
        server->setScreens({{1, {0, 0, 1920, 1080}, {0, 25, 1920, 1055}},
                            {2, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}});
        editor = server->addApplication({0, "org.example.Editor", "regular"});
        viewer = server->addApplication({0, "org.example.Viewer", "regular"});
        use(controller.mode);
    }

    void use(const std::string& mode, std::size_t windowsOnScreen = 0)
    {
        controller.mode = mode;
        manager = dmr::LayoutModes::createManager(mode, services);
        manager->setDelegate(&controller);
        manager->setContext(&context);
        manager->setScreen(services.screens().front());
        manager->setTotalWindowsCount(windowsOnScreen);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(manager->start());
    }

    // The window is opened on the server first, so that the info handed to the manager carries the
    // number and frame the server knows.
    std::uint32_t open(int pid, SimRect frame = {300, 300, 400, 300})
    {
        dmrsim::SimWindow w;
        w.pid = pid;
        w.frame = frame;
        const std::uint32_t number = server->openWindow(w);
        WindowInfo info;
        services.window(number, &info);
        manager->windowAppeared(info);
        return number;
    }

    // Reads the frame from the services rather than from the manager, so it shows what really
    // reached the window.
    WindowRect frameOf(std::uint32_t number)
    {
        WindowInfo info;
        services.window(number, &info);
        return info.frame;
    }

    std::string regionOf(std::uint32_t number)
    {
        const int index = manager->regionIndexOfWindow(number);
        return index < 0 ? std::string() : manager->regions()[static_cast<std::size_t>(index)].name;
    }

    // Plays a drag as press, two moves and release, with a stop halfway. The pointer changes on
    // the server before the manager hears of it, so a handler that looks up the pointer finds the
    // new position.
    void drag(double fromX, double fromY, double toX, double toY, std::uint32_t number)
    {
        server->movePointer(fromX, fromY);
        server->pressPointer();
        manager->mouseLeftButtonDown(number);
        server->movePointer((fromX + toX) / 2, (fromY + toY) / 2);
        manager->mouseLeftButtonMoved(number);
        server->movePointer(toX, toY);
        manager->mouseLeftButtonMoved(number);
        server->releasePointer();
        manager->mouseLeftButtonUp(number);
    }
};

TEST_F(Manager, WindowsFillEmptyRegionsThenCycle)
{
    const WindowRect right{960, 25, 960, 1055}, left{0, 25, 960, 1055};
    // Two regions for four windows: a and b take the empty ones, then c and d go round again from
    // region 0.
    const auto a = open(editor), b = open(viewer), c = open(editor), d = open(viewer);
    EXPECT_EQ(frameOf(a), right);  // region 0 is "Right"
    EXPECT_EQ(frameOf(b), left);
    EXPECT_EQ(frameOf(c), right);
    EXPECT_EQ(frameOf(d), left);
}

TEST_F(Manager, ApplicationPositionsPickTheRegionByListIndex)
{
    context.appPositionDisplay = true;
    context.appPositionIds = {"org.example.Other", "org.example.Third", "org.example.Viewer"};
    const auto v = open(viewer);  // third entry, index 2 mod 2 = region 0
    EXPECT_EQ(regionOf(v), "Right");
}

TEST_F(Manager, RefitOnceAfterHalfASecondThenGiveUp)
{
    dmrsim::SimWindow stubborn;
    stubborn.pid = editor;
    stubborn.frame = {300, 300, 400, 300};
    // The window ignores requested frames, so it stays away from its region however often it is
    // fitted. open() cannot set this flag, hence the manual setup.
    stubborn.refusesFrames = true;
    const auto n = server->openWindow(stubborn);
    WindowInfo info;
    services.window(n, &info);
    manager->windowAppeared(info);
    EXPECT_EQ(server->frameRequests().size(), 1u);
    manual->advance(300ms);
    manager->refitFittingWindows();  // too early
    EXPECT_EQ(server->frameRequests().size(), 1u);
    manual->advance(300ms);
    manager->refitFittingWindows();
    EXPECT_EQ(server->frameRequests().size(), 2u);
    // The second request went out at 600 ms; at 900 ms the manager gives up without a third, yet
    // the window keeps its region.
    manual->advance(300ms);
    manager->refitFittingWindows();  // still not there: give up
    EXPECT_FALSE(manager->isFitting(n));
    manual->advance(1s);
    manager->refitFittingWindows();
    EXPECT_EQ(server->frameRequests().size(), 2u);
    EXPECT_EQ(regionOf(n), "Right");
}

TEST_F(Manager, DraggingOntoAnOccupiedRegionExchangesTheWindows)
{
    const auto a = open(editor), b = open(viewer);
    // The drag starts 15 points below the window's top edge at y 25, so it moves the window
    // instead of resizing it.
    drag(1200, 40, 300, 500, a);  // a's title bar, from "Right" into "Left"
    EXPECT_EQ(regionOf(a), "Left");
    EXPECT_EQ(regionOf(b), "Right");
    EXPECT_EQ(frameOf(a), (WindowRect{0, 25, 960, 1055}));
    EXPECT_EQ(frameOf(b), (WindowRect{960, 25, 960, 1055}));
    EXPECT_EQ(controller.downs, 1);
    EXPECT_EQ(controller.ups, 1);
    EXPECT_EQ(controller.hovered.back(), "Left");
}

TEST_F(Manager, ResizingAWindowEdgeMovesTheBorderAndRefitsItsNeighbour)
{
    const auto a = open(editor), b = open(viewer);
    // The press is one point inside the edge at 960. Moving by 240 puts the edge at 1200, so the
    // ratio becomes 0.625 and the neighbour keeps 720 points.
    drag(959, 500, 1199, 500, b);  // the right edge of "Left"
    EXPECT_EQ(manager->pivot("pivotRatio"), 1200.0 / 1920);
    EXPECT_EQ(frameOf(b), (WindowRect{0, 25, 1200, 1055}));
    EXPECT_EQ(frameOf(a), (WindowRect{1200, 25, 720, 1055}));
    EXPECT_EQ(controller.parameterChanges, 1);
}

TEST_F(Manager, AWindowDraggedToAnotherScreenLeavesTheLayout)
{
    const auto a = open(editor);
    // x 3000 lies on the second screen, which spans 1920 to 3840.
    drag(1200, 40, 3000, 300, a);
    EXPECT_EQ(regionOf(a), "");
    const auto byRegion = manager->windowsByRegion();
    EXPECT_FALSE(byRegion.empty()) << "the layout keeps its regions";
    for (const auto& list : byRegion)
        EXPECT_TRUE(list.empty());
}

TEST_F(Manager, AVanishingDisplaysEmptyFrameIsNotAppliedAndClosedWindowsLeave)
{
    const auto a = open(editor);
    const std::size_t requests = server->frameRequests().size();
    server->setVisibleFrame(1, SimRect{});
    manager->updateVisibleRect();
    EXPECT_EQ(server->frameRequests().size(), requests);
    // The last usable rectangle stays in force while the display reports an empty one.
    EXPECT_EQ(manager->screenRect(), (WindowRect{0, 25, 1920, 1055}));

    server->closeWindow(a);
    manager->windowDisappeared(a);
    EXPECT_EQ(regionOf(a), "");
    EXPECT_TRUE(manager->windowsByRegion()[0].empty());
}

TEST_F(Manager, OffPlacesNothingAndIgnoresDrags)
{
    use("off");
    const auto a = open(editor);
    EXPECT_EQ(regionOf(a), "");
    drag(400, 310, 800, 600, a);
    EXPECT_EQ(controller.downs, 0);
    EXPECT_EQ(controller.ups, 0);
}

TEST_F(Manager, TheKeptFrontWindowStaysInTheLayoutWhenNoRegionFollowsTheFreeOne)
{
    open(editor);
    const auto front = open(viewer);  // "Left"
    ASSERT_EQ(regionOf(front), "Left");
    manager->stop("Double_16_5");
    // The value is read through the class, not an object, so it outlives the change of manager:
    // false after this stop, true once the next layout has taken the window.
    EXPECT_FALSE(AlignmentManager::getValueMoveActiveWindowLocation());

    // "Off" is no "off": its one region takes windows, and nothing follows it.
    use("Off", 1);
    WindowInfo info;
    services.window(front, &info);
    manager->windowAppeared(info);
    EXPECT_EQ(regionOf(front), "Center");
    EXPECT_TRUE(AlignmentManager::getValueMoveActiveWindowLocation());
}

}  // namespace
