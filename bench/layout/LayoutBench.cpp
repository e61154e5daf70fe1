// The layout engine's share of a drag and of the window traffic it follows.
// Goals: a pointer release turns into the window's new frame request in
// under 5 ms; one window event costs the engine under 0.2 ms with 50
// windows on the screen.
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Desk {
    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices services{server};
    std::unique_ptr<dmr::AlignmentManager> manager;
    std::vector<std::uint32_t> windows;

    Desk(const std::string& mode, int count)
    {
        server->setScreens({{1, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}});
        const int pid = server->addApplication({0, "org.example.Editor", "regular"});
        manager = dmr::LayoutModes::createManager(mode, services);
        manager->setScreen(services.screens().front());
        manager->start();
        for (int i = 0; i < count; ++i) {
            dmrsim::SimWindow w;
            w.pid = pid;
            w.frame = {double(10 * i), double(30 + 5 * i), 600, 400};
            const auto number = server->openWindow(w);
            windows.push_back(number);
            dmr::WindowInfo info;
            services.window(number, &info);
            manager->windowAppeared(info);
        }
    }
};

// Press on a "Right" window's title bar, drag it over "Left", release: the
// release ends in the frame requests of both exchanged windows.
void BM_ReleaseToFrameRequest(benchmark::State& state)
{
    Desk desk("DoubleBalanced", 2);
    const std::uint32_t dragged = desk.windows[0];
    bool toLeft = true;
    for (auto _ : state) {
        state.PauseTiming();
        dmr::WindowInfo info;
        desk.services.window(dragged, &info);
        const double fromX = info.frame.x + 200, fromY = info.frame.y + 12;
        const double toX = toLeft ? 300 : 2200;
        desk.server->movePointer(fromX, fromY);
        desk.server->pressPointer();
        desk.manager->mouseLeftButtonDown(dragged);
        desk.server->movePointer(toX, 600);
        desk.manager->mouseLeftButtonMoved(dragged);
        desk.server->releasePointer();
        state.ResumeTiming();
        desk.manager->mouseLeftButtonUp(dragged);
        toLeft = !toLeft;
    }
}
BENCHMARK(BM_ReleaseToFrameRequest)->Unit(benchmark::kMicrosecond);

// A window of a full Eight_4_2 layout reports a new frame.
void BM_WindowEventWith50Windows(benchmark::State& state)
{
    Desk desk("Eight_4_2", 50);
    std::size_t i = 0;
    for (auto _ : state) {
        dmr::WindowInfo info;
        desk.services.window(desk.windows[i % desk.windows.size()], &info);
        info.frame.x += 1;
        desk.manager->windowUpdated(info);
        ++i;
    }
}
BENCHMARK(BM_WindowEventWith50Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
