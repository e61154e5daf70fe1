// Which screen an agent's layouts run on: its own display's, named by the
// display services' ID, and only when the display is one of the maker's.
#include "DMRMultiMonitor/agent/ScreenSelector.h"
#include "DMRMultiMonitor/agent/ScreenSplit.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"
#include "platform/windows/SimWindowServices.h"

#include <gtest/gtest.h>

namespace {

using agenttest::kMaker;
using agenttest::kOther;

// The world, the window services and the tests share one window server, so a screen list set by a
// test is what a selector sees through the services.
class ScreenSelectorTest : public agenttest::AgentWorld {
protected:
    void SetUp() override
    {
        // The base class comes first because the server is taken from its world.
        AgentWorld::SetUp();
        server = world->windowServer();
        services = std::make_shared<dmr::SimWindowServices>(server);
    }

    std::shared_ptr<dmrsim::WindowServer> server;
    std::shared_ptr<dmr::SimWindowServices> services;
};

TEST_F(ScreenSelectorTest, EachAgentSelectsItsOwnDisplayWhenItIsTheMakers)
{
    constexpr std::uint32_t kSecondMaker = 95;
    server->setScreens({{kMaker, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}},
                        {kSecondMaker, {2560, 0, 2560, 1440}, {2560, 0, 2560, 1440}},
                        {kOther, {5120, 0, 1920, 1080}, {5120, 0, 1920, 1080}}});
    // The selector takes the test for a maker's display as a function, which lets this test count
    // two IDs as the maker's.
    const auto makers = [](const dmr::ScreenInfo& s) { return s.displayId == kMaker || s.displayId == kSecondMaker; };
    struct Case {
        std::uint32_t agentDisplay;
        std::optional<std::uint32_t> selected;
        const char* log;
    };
    const Case cases[] = {
        {kMaker, kMaker, "ScreenSelector> Monitor 1 selected"},
        {kSecondMaker, kSecondMaker, "ScreenSelector> Monitor 95 selected"},
        {kOther, std::nullopt, nullptr},  // another maker's monitor
        {7, std::nullopt, nullptr},       // no such screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agentDisplay);
        // The capture starts before the selector is built because the selection is made, and
        // logged, during construction.
        testing::internal::CaptureStderr();
        ScreenSelector selector(*services, c.agentDisplay, makers);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(selector.selectedScreenNumber(), c.selected);
        EXPECT_EQ(selector.selectedScreen().has_value(), c.selected.has_value());
        // A row without a log text demands that no selector line at all was written, not even a
        // deselection, as there was no earlier selection to give up.
        if (c.log)
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("ScreenSelector>"), std::string::npos) << "nothing was selected before: " << log;
    }
}

// The steps build on each other: each one is compared with the selection the step before it left
// behind, so their order matters.
TEST_F(ScreenSelectorTest, ASelectionIsLoggedOnlyWhenItChanges)
{
    server->setScreens({{kMaker, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}}});
    ScreenSelector selector(*services, kMaker, [](const dmr::ScreenInfo&) { return true; });
    struct Step {
        std::optional<std::uint32_t> number;
        const char* log;  // null: no line
    };
    // The constructor has already selected the maker's display, so setting the same number first
    // is no change and must stay silent. The same holds for the second deselection in a row.
    const Step steps[] = {
        {kMaker, nullptr},
        {std::nullopt, "ScreenSelector> Monitor deselected."},
        {std::nullopt, nullptr},
        {kMaker, "ScreenSelector> Monitor 1 selected"},
    };
    for (const Step& step : steps) {
        testing::internal::CaptureStderr();
        selector.setSelectedScreenNumber(step.number);
        const std::string log = testing::internal::GetCapturedStderr();
        if (step.log)
            EXPECT_NE(log.find(step.log), std::string::npos) << log;
        else
            EXPECT_TRUE(log.empty()) << log;
    }
}

// The selector keeps the display's number, not its frame. The frame is looked up in the current
// screen list at each request, so it follows changes without a new selection.
TEST_F(ScreenSelectorTest, TheVisibleFrameIsTheSelectedDisplaysAsItIsNow)
{
    server->setScreens(
        {{kMaker, {0, 0, 1920, 1080}, {0, 25, 1920, 1055}}, {kOther, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}});
    ScreenSelector selector(*services, kMaker, &ScreenSplit::isScreenUsable);
    EXPECT_EQ(selector.adjustedVisibleFrame(), (dmr::WindowRect{0, 25, 1920, 1055}));
    // The display goes: the selection stays, its frame is gone.
    server->setScreens({{kOther, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}}});
    EXPECT_EQ(selector.selectedScreenNumber(), std::optional<std::uint32_t>(kMaker));
    // An absent display gives an empty rectangle rather than the last known frame, so callers have
    // to expect one while a number is still selected.
    EXPECT_EQ(selector.adjustedVisibleFrame(), dmr::WindowRect{});
    // The maker's ID is compared exactly: the other display is no maker's.
    ScreenSelector other(*services, kOther, &ScreenSplit::isScreenUsable);
    // The screen with this ID is in the list, so it is the usability check alone that leaves the
    // selection empty.
    EXPECT_EQ(other.selectedScreenNumber(), std::nullopt);
}

}  // namespace
