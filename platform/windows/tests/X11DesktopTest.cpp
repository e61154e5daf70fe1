// The X11 backend against a real X server and window manager: a private
// Xvfb with openbox, plain xcb windows and xdotool as the user's hand.
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/tests/X11Desktop.h"

#include <cmath>

namespace {

using namespace x11test;

TEST_F(X11Desktop, ADraggedWindowEndsInItsRegionAsTheWindowManagerReportsIt)
{
    const xcb_window_t left = openWindow(100, 100, 500, 400);
    const xcb_window_t right = openWindow(1200, 300, 500, 400);
    // A dock is never laid out.
    const xcb_window_t dock = openWindow(0, 1040, 1920, 40, "_NET_WM_WINDOW_TYPE_DOCK");
    ASSERT_TRUE(waitForManaged({left, right}));
    dmr::WindowInfo info;
    ASSERT_TRUE(services->window(left, &info));
    EXPECT_EQ(info.applicationIdentifier, "DmrTest");
    EXPECT_FALSE(services->window(dock, nullptr));

    auto manager = dmr::LayoutModes::createManager("DoubleBalanced", *services);
    const dmr::ScreenInfo screen = services->screens().front();
    manager->setScreen(screen);
    ASSERT_TRUE(manager->start());
    // Oldest first, as the agent reports them.
    const std::vector<dmr::WindowInfo> listed = services->windows();
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        manager->windowAppeared(*it);
    const int rightIndex = manager->regionIndexNamed("Right");
    const int leftIndex = manager->regionIndexNamed("Left");
    const dmr::WindowRect rightRegion = manager->regions()[static_cast<std::size_t>(rightIndex)].regionRect;
    const dmr::WindowRect leftRegion = manager->regions()[static_cast<std::size_t>(leftIndex)].regionRect;
    auto placed = [&](xcb_window_t w, const dmr::WindowRect& region) {
        return waitUntil([&] {
            pump();
            dmr::WindowInfo now;
            return services->window(w, &now) && std::abs(now.frame.x - region.x) < 2 && std::abs(now.frame.y - region.y) < 2
                   && std::abs(now.frame.width - region.width) < 2 && std::abs(now.frame.height - region.height) < 2;
        });
    };
    const std::uint32_t front = services->windows().front().number;
    const std::uint32_t back = front == left ? right : left;
    dmr::WindowInfo seen;
    services->window(back, &seen);
    ASSERT_TRUE(placed(back, rightRegion)) << "the first window goes to region 0; it is at " << seen.frame.x << ","
                                           << seen.frame.y << " " << seen.frame.width << "x" << seen.frame.height
                                           << " region " << rightRegion.x << "," << rightRegion.y << " "
                                           << rightRegion.width << "x" << rightRegion.height;
    ASSERT_TRUE(placed(front, leftRegion));

    // The user drags the "Left" window by its title bar over "Right".
    std::vector<dmr::WindowEvent> events;
    services->subscribe([&](const dmr::WindowEvent& e) { events.push_back(e); });
    // The last pointer event of a kind, 0 when there was none.
    auto last = [&](dmr::WindowEvent::Kind kind) -> const dmr::WindowEvent* {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == kind)
                return &*it;
        }
        return nullptr;
    };
    ASSERT_TRUE(services->window(front, &info));
    const int grabX = static_cast<int>(info.frame.x + info.frame.width / 2);
    const int grabY = static_cast<int>(info.frame.y + 10);
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(grabX), std::to_string(grabY), "mousedown", "1"}, display),
              0);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return last(dmr::WindowEvent::Kind::PointerDown) != nullptr;
    }));
    manager->mouseLeftButtonDown(last(dmr::WindowEvent::Kind::PointerDown)->window);
    for (int step = 1; step <= 4; ++step) {
        run({"xdotool", "mousemove", std::to_string(grabX + step * 250), std::to_string(grabY + 100)}, display);
        events.clear();
        waitUntil([&] {
            pump();
            return last(dmr::WindowEvent::Kind::PointerDragged) != nullptr;
        }, 2000);
        manager->mouseLeftButtonMoved(front);
    }
    ASSERT_TRUE(waitUntil([&] {
        pump();
        dmr::WindowInfo moved;
        return services->window(front, &moved) && moved.frame.x != info.frame.x;
    })) << "openbox did not move the window";
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}, display), 0);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return last(dmr::WindowEvent::Kind::PointerUp) != nullptr;
    }));
    manager->mouseLeftButtonUp(last(dmr::WindowEvent::Kind::PointerUp)->window);

    EXPECT_TRUE(placed(front, rightRegion)) << "the dragged window snaps into the region under the pointer";
    EXPECT_TRUE(placed(back, leftRegion)) << "the occupant takes the region the dragged window left";
}

}  // namespace
