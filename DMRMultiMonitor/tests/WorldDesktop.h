// The virtual world's desktop as tests of real agents use it: windows
// opened and read back in the world's window server, and the regions a real
// agent's engine lays a display out in.
#pragma once

#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServerAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace agenttest {

// Opens a window of the application pid in front; answers its number.
inline std::uint32_t openWindowOf(dmrsim::WindowServerAccess& server, int pid, const dmrsim::SimRect& frame)
{
    dmrsim::SimWindow window;
    window.pid = pid;
    window.frame = frame;
    const std::uint32_t number = server.openWindow(window);
    EXPECT_NE(number, 0u);
    return number;
}

inline dmrsim::SimRect frameOf(const dmrsim::WindowServerAccess& server, std::uint32_t number)
{
    dmrsim::SimWindow window;
    EXPECT_TRUE(server.window(number, &window));
    return window.frame;
}

// The regions of a layout on one display, from the layout's default ratios
// and the display's screen as the window server reports it.
inline std::vector<dmrsim::SimRect> defaultRegions(std::shared_ptr<dmrsim::WindowServerAccess> server,
                                                   const std::string& mode, std::uint32_t displayId)
{
    dmr::SimWindowServices services(std::move(server));
    auto manager = dmr::LayoutModes::createManager(mode, services);
    dmr::LayoutParameters defaults;
    EXPECT_TRUE(dmr::LayoutModes::defaultParameters(mode, &defaults));
    manager->applyParameters(&defaults);
    for (const dmr::ScreenInfo& screen : services.screens()) {
        if (screen.displayId == displayId)
            manager->setScreen(screen);
    }
    std::vector<dmrsim::SimRect> out;
    for (const dmr::Region& region : manager->regions()) {
        const dmr::WindowRect& r = region.regionRect;
        out.push_back(dmrsim::SimRect{r.x, r.y, r.width, r.height});
    }
    return out;
}

}  // namespace agenttest
