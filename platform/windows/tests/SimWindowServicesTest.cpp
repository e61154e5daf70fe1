/*
 * Exercises the simulated window backend against an in-memory window server, with no real desktop
 * involved. Each test plays the user or an application on the server side by opening, closing and
 * dragging windows, then reads the outcome back through the services or from the events they
 * delivered. The fixture hands both sides the same server object, so a change made on one is
 * visible on the other without waiting. Delayed frames are the exception: they take effect when
 * the server is told to settle.
 */
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dmr::WindowEvent;
using dmr::WindowRect;
using dmrsim::SimRect;
using dmrsim::SimWindow;

struct Desktop : ::testing::Test {
    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices services{server};
    std::vector<WindowEvent> events;
    int pid = 0;

    void SetUp() override
    {
        // The pid the server returns goes onto every window that open() makes; a window whose pid
        // belongs to no application is refused with number 0.
        pid = server->addApplication({0, "org.example.Editor", "regular"});
        // The visible frame starts 25 below the top of the screen and is 1080 - 25 = 1055 high.
        server->setScreens({{1, {0, 0, 1920, 1080}, {0, 25, 1920, 1055}}});
        services.subscribe([this](const WindowEvent& e) { events.push_back(e); });
    }

    std::uint32_t open(SimRect frame, double minWidth = 0)
    {
        SimWindow w;
        w.pid = pid;
        w.title = "doc";
        w.frame = frame;
        w.minWidth = minWidth;
        return server->openWindow(w);
    }
};

TEST_F(Desktop, ListsWindowsFrontToBackWithTheirApplication)
{
    const auto first = open({10, 40, 300, 200});
    const auto second = open({50, 60, 300, 200});
    const auto list = services.windows();
    ASSERT_EQ(list.size(), 2u);
    // The window opened last is in front, so it comes first in the list.
    EXPECT_EQ(list[0].number, second);
    EXPECT_EQ(list[1].number, first);
    EXPECT_EQ(list[0].applicationIdentifier, "org.example.Editor");
    EXPECT_EQ(services.screens().at(0).visibleFrame, (WindowRect{0, 25, 1920, 1055}));
    EXPECT_EQ(0u, server->openWindow(SimWindow{}));  // no such application

    // A panel's and a background service's windows are never listed.
    for (const char* policy : {"accessory", "prohibited"}) {
        SimWindow w;
        w.pid = server->addApplication({0, std::string("org.example.") + policy, policy});
        w.frame = {0, 0, 1920, 25};
        const auto number = server->openWindow(w);
        EXPECT_NE(number, 0u);
        if (number == 0u)
            continue;
        EXPECT_FALSE(services.window(number, nullptr)) << policy;
    }
    EXPECT_EQ(services.windows().size(), 2u);
}

TEST_F(Desktop, FrameRequestsHonourMinimumSizeRefusalAndDelay)
{
    // With a minimum width of 400, the request for 100x100 still succeeds but yields 400x100; the
    // height has no minimum here and is taken as asked.
    const auto plain = open({0, 0, 300, 200}, 400);
    EXPECT_EQ(services.setFrame(plain, {5, 30, 100, 100}), 0);
    dmr::WindowInfo info;
    ASSERT_TRUE(services.window(plain, &info));
    EXPECT_EQ(info.frame, (WindowRect{5, 30, 400, 100}));

    SimWindow stubborn;
    stubborn.pid = pid;
    stubborn.frame = {0, 0, 300, 200};
    stubborn.refusesFrames = true;
    const auto refusing = server->openWindow(stubborn);
    services.setFrame(refusing, {5, 30, 100, 100});
    ASSERT_TRUE(services.window(refusing, &info));
    EXPECT_EQ(info.frame, (WindowRect{0, 0, 300, 200}));

    // The same description is reused with refusal switched off, so the delay alone explains why
    // the old frame is still reported until settle().
    stubborn.refusesFrames = false;
    stubborn.delaysFrames = true;
    const auto slow = server->openWindow(stubborn);
    services.setFrame(slow, {5, 30, 100, 100});
    ASSERT_TRUE(services.window(slow, &info));
    EXPECT_EQ(info.frame, (WindowRect{0, 0, 300, 200}));
    server->settle();
    ASSERT_TRUE(services.window(slow, &info));
    EXPECT_EQ(info.frame, (WindowRect{5, 30, 100, 100}));

    EXPECT_NE(services.setFrame(9999, {0, 0, 1, 1}), 0);
}

TEST_F(Desktop, PointerDragsByTitleBarAndResizesByEdge)
{
    const auto w = open({100, 100, 400, 300});
    // The window spans 100 to 500 across and starts at 100 down, so this point lies 10 below its
    // top. Moving by (100, 40) carries the origin to (200, 140) and keeps the size.
    server->movePointer(200, 110);  // title bar
    server->pressPointer();
    server->movePointer(300, 150);
    server->releasePointer();
    dmr::WindowInfo info;
    ASSERT_TRUE(services.window(w, &info));
    EXPECT_EQ(info.frame, (WindowRect{200, 140, 400, 300}));

    // The right edge is now at 200 + 400 = 600, and the press lands 2 inside it. Dragging 102 to
    // the right gives a width of 502; the 20 downwards change nothing, as a side edge resizes one
    // axis.
    server->movePointer(598, 300);  // right edge
    server->pressPointer();
    server->movePointer(700, 320);
    server->releasePointer();
    ASSERT_TRUE(services.window(w, &info));
    EXPECT_EQ(info.frame, (WindowRect{200, 140, 502, 300}));

    std::vector<WindowEvent::Kind> pointer;
    for (const WindowEvent& e : events) {
        // Relies on the pointer kinds standing at the end of the enum, from PointerDown on; a
        // window kind added after them would slip into this list.
        if (e.kind >= WindowEvent::Kind::PointerDown)
            pointer.push_back(e.kind);
    }
    using K = WindowEvent::Kind;
    EXPECT_EQ(pointer, (std::vector<K>{K::PointerDown, K::PointerDragged, K::PointerUp, K::PointerDown,
                                       K::PointerDragged, K::PointerUp}));
    EXPECT_EQ(events.back().window, w);
}

TEST_F(Desktop, ClosedWindowIsGoneAndReported)
{
    const auto w = open({0, 0, 10, 10});
    EXPECT_TRUE(server->closeWindow(w));
    EXPECT_FALSE(services.window(w, nullptr));
    EXPECT_EQ(events.back().kind, WindowEvent::Kind::Destroyed);
    // Closing the same number twice reports failure the second time.
    EXPECT_FALSE(server->closeWindow(w));
}

}  // namespace
