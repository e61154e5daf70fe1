// Real agents lay out the windows of the virtual world's window server,
// reached through dmr-sim: every layout, snapping a dragged window, the
// exchange of two windows, a border moved by a window's edge and a display
// that goes away. The pointer is the world's scripted one.
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "DMRMultiMonitor/tests/AgentProcesses.h"
#include "DMRMultiMonitor/tests/WorldDesktop.h"
#include "platform/windows/SimWindowServices.h"
#include "shared/PlistFile.h"

#include <QFile>

#include <algorithm>
#include <set>

namespace agenttest {
namespace {

using dmrsim::SimRect;

const char* const kEditor = "org.gnome.TextEditor";
const char* const kBrowser = "firefox-esr";
const char* const kTerminal = "org.gnome.Terminal";

class AgentLayouts : public AgentProcesses {
protected:
    void SetUp() override
    {
        AgentProcesses::SetUp();
        server = world->windowServer();
        for (const char* identifier : {kEditor, kBrowser, kTerminal})
            pids[identifier] = server->addApplication({0, identifier, "regular"});
    }

    std::uint32_t open(const char* identifier, SimRect frame)
    {
        return openWindowOf(*server, pids.at(identifier), frame);
    }
    SimRect frameOf(std::uint32_t number) const { return agenttest::frameOf(*server, number); }

    bool waitForFrame(std::uint32_t number, const SimRect& frame)
    {
        return spinUntil([&] { return frameOf(number) == frame; }, kReplyMs);
    }

    // The layout is applied once the agent has stored it; until its engine
    // runs (it starts once the installed applications are known) the
    // command is refused and asked again.
    bool chooseLayout(const QString& mode)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            center->post("applyScreenSplitMode", QString(), {{"MonitorID", "1"}, {"Value", mode}});
            if (ask("CommandGetScrenSplitModeOfMonitor", {{"MonitorID", "1"}}, "SendScreenSplitModeOfMonitor", kMaker)
                    .value("Value")
                    .toString() == mode)
                return true;
        }
        return false;
    }

    std::vector<SimRect> regionsOf(const std::string& mode) { return defaultRegions(server, mode, kMaker); }

    // How often the engine has logged the start of a drag of the window.
    int dragStarts(std::uint32_t number) const
    {
        QFile log(dir.filePath("state/Dismora/ScreenSplit.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return log.readAll().count(QByteArray("Mouse moved with ") + QByteArray::number(number) + "(");
    }

    // Presses at from, waits until the agent has taken the press (a drag
    // event that moves nothing reaches it after the press), then drags to
    // `to` and lets go. The agent reads the window's frame when it takes the
    // press, so the window must not move before.
    void drag(double fromX, double fromY, double toX, double toY, std::uint32_t window)
    {
        const int before = dragStarts(window);
        server->movePointer(fromX, fromY);
        server->pressPointer();
        server->movePointer(fromX, fromY);
        ASSERT_TRUE(spinUntil([&] { return dragStarts(window) > before; }, kReplyMs))
            << "the agent never saw the press on window " << window;
        server->movePointer((fromX + toX) / 2, (fromY + toY) / 2);
        server->movePointer(toX, toY);
        server->releasePointer();
    }

    std::shared_ptr<dmrsim::WindowServer> server;
    std::map<std::string, int> pids;
};

TEST_F(AgentLayouts, EveryLayoutFitsTheWindowsOfItsDisplayAndLeavesTheOthers)
{
    startDisplayAgent(kMaker);
    const std::uint32_t windows[] = {open(kEditor, {100, 100, 800, 600}), open(kBrowser, {300, 200, 900, 700}),
                                     open(kTerminal, {500, 300, 640, 480})};
    const SimRect elsewhere{3000, 200, 700, 500};
    const std::uint32_t other = open(kEditor, elsewhere);

    for (const std::string& mode : dmr::LayoutModes::identifiers()) {
        if (mode == "off")
            continue;
        SCOPED_TRACE(mode);
        const bool applied = chooseLayout(QString::fromStdString(mode));
        EXPECT_TRUE(applied);
        if (!applied)
            continue;
        const std::vector<SimRect> regions = regionsOf(mode);
        const bool holds = regions.empty();
        EXPECT_FALSE(holds);
        if (holds)
            continue;
        // Each window in a region of its own while there are regions enough.
        const auto placed = [&] {
            std::set<std::size_t> used;
            for (std::uint32_t number : windows) {
                const SimRect frame = frameOf(number);
                auto it = std::find_if(regions.begin(), regions.end(),
                                       [&](const SimRect& r) { return r == frame; });
                if (it == regions.end())
                    return false;
                used.insert(static_cast<std::size_t>(it - regions.begin()));
            }
            return used.size() == std::min<std::size_t>(regions.size(), 3);
        };
        EXPECT_TRUE(spinUntil(placed, kReplyMs));
        EXPECT_EQ(frameOf(other), elsewhere);
    }
    for (const auto& [number, frame] : server->frameRequests())
        EXPECT_NE(number, other) << "a window of the other display was moved";
    quitAll({});
}

TEST_F(AgentLayouts, DragsSnapExchangeAndMoveTheBorderAndAVanishedDisplayIsNoFrame)
{
    startDisplayAgent(kMaker);
    ASSERT_TRUE(chooseLayout("DoubleBalanced"));
    // Display 1 is 2560 x 1440 less the 25-point panel: "Right", then "Left".
    const SimRect right{1280, 25, 1280, 1415}, left{0, 25, 1280, 1415};
    const std::uint32_t editor = open(kEditor, {200, 300, 800, 600});
    ASSERT_TRUE(waitForFrame(editor, right));

    // A window of the other display dragged by its title bar into the free
    // region snaps into it.
    const std::uint32_t terminal = open(kTerminal, {3000, 200, 700, 500});
    drag(3100, 212, 400, 612, terminal);
    EXPECT_TRUE(waitForFrame(terminal, left));
    EXPECT_EQ(frameOf(editor), right);

    // Dropped onto the other region, a window takes its place and its
    // occupant goes to the region the window came from.
    drag(1800, 37, 600, 37, editor);
    EXPECT_TRUE(waitForFrame(editor, left));
    EXPECT_TRUE(waitForFrame(terminal, right));

    // The right edge of the left window moves the border; the neighbour follows
    // and the new ratio is stored for this display.
    drag(1278, 700, 1598, 700, editor);
    EXPECT_TRUE(waitForFrame(editor, (SimRect{0, 25, 1600, 1415})));
    EXPECT_TRUE(waitForFrame(terminal, (SimRect{1600, 25, 960, 1415})));
    const QString defaults = dir.filePath("config/Dismora/DMRMultiMonitor/UserDefaults.plist");
    EXPECT_TRUE(spinUntil(
        [&] { return PlistFile::getDataFromPath(defaults, "ScreenSettings.1.DoubleBalanced.pivotRatio").toDouble() == 0.625; },
        kReplyMs));

    // The display goes away and the agent is told: nothing is fitted into
    // the empty frame the display leaves.
    const std::size_t requestsBefore = server->frameRequests().size();
    ASSERT_EQ(world->setConnected(kMaker, false), dmrsim::kOk);
    inbox->clear();
    center->post("MonitorChangeNotification", QString(), {{"MonitorID", "1"}, {"Value", "MonitorChangeNotification"}});
    ASSERT_TRUE(spinUntil([&] { return !inbox->named("UpdateScreenSplitView").empty(); }, kReplyMs));
    // A window that opens meanwhile goes into a region of the last frame.
    const std::uint32_t browser = open(kBrowser, {200, 300, 800, 600});
    const SimRect wide{0, 25, 1600, 1415}, narrow{1600, 25, 960, 1415};
    EXPECT_TRUE(spinUntil([&] { return frameOf(browser) == wide || frameOf(browser) == narrow; }, kReplyMs));
    const std::vector<std::pair<std::uint32_t, SimRect>> requests = server->frameRequests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
        const SimRect& frame = requests[i].second;
        EXPECT_GE(frame.width, 960) << "request " << i << " for window " << requests[i].first;
        EXPECT_GE(frame.height, 1415) << "request " << i << " for window " << requests[i].first;
    }
    for (std::uint32_t number : {editor, terminal}) {
        const SimRect frame = frameOf(number);
        EXPECT_TRUE(frame.x >= 0 && frame.y >= 25 && frame.x + frame.width <= 2560 && frame.height == 1415)
            << number << " at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    }
    quitAll({});
}

TEST_F(AgentLayouts, ApplicationPositionsOpenTheUsersApplicationsIntoTheirRegions)
{
    // The user placed the editor, the browser and the terminal into the
    // regions of a Quad layout; the main application keeps only the editor
    // and the browser in its lists, so the terminal was never the user's
    // choice and is not opened.
    startDisplayAgent(kMaker);
    ASSERT_TRUE(chooseLayout("Quad"));
    const QString positions = QStringLiteral("org.gnome.TextEditor#$#firefox-esr#$#org.gnome.Terminal#$#None");
    center->post("ApplicationPosition", QString(), {{"MonitorID", "1"}, {"Value", positions}});
    EXPECT_EQ(ask("NotifyToUpdateAppPosData", {{"MonitorID", "1"}}, "applicationPositionSender", kMaker)
                  .value("Value")
                  .toString(),
              positions);
    quitAll({});
    // The user's list as the main application stores it: [name, identifier, picture mode].
    const auto entry = [](const char* name, const char* identifier) { return QVariantList{name, identifier, 11}; };
    ASSERT_TRUE(PlistFile::setValueForKey(dir.filePath("config/Dismora/Dismora2.plist"),
                                          QVariantList{entry("Text Editor", kEditor), entry("Firefox ESR", kBrowser)},
                                          "ZRT 27Q900_10103_4321_AppPosAppList"));

    // The editor runs already; the main application starts the agent of
    // the application-position display at its first initialisation.
    const std::uint32_t editor = open(kEditor, {100, 100, 800, 600});
    startDisplayAgent(kMaker);
    ASSERT_TRUE(spinUntil([&] { return !server->launches().empty(); }, kReplyMs));
    EXPECT_EQ(server->launches(), std::vector<std::string>{kBrowser});

    // The browser shows its window; each window goes to its application's region.
    const std::uint32_t browser = open(kBrowser, {300, 300, 800, 600});
    const std::vector<SimRect> regions = regionsOf("Quad");
    EXPECT_TRUE(waitForFrame(editor, regions[0]));
    EXPECT_TRUE(waitForFrame(browser, regions[1]));
    EXPECT_EQ(server->launches(), std::vector<std::string>{kBrowser});
    quitAll({});
}

}  // namespace
}  // namespace agenttest
