/*
 * Runs a screen split controller against a simulated window server and a hand-driven clock, and
 * checks where windows land, what is stored and when the guideline shows. Tests open windows or
 * move the pointer on the server, then advance the clock and process Qt events so that the
 * controller can react. Results are read from the server's frames, the controller's current
 * manager and overlay, and two settings files: one holds the layout's name, the other the ratios
 * of each display. Nothing happens between steps by itself, so a check without time or events
 * before it sees the old state.
 */
#include "DMRMultiMonitor/agent/ScreenSplitController.h"
#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "shared/PlistFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using agenttest::kMaker;
using agenttest::kOther;
using dmr::WindowRect;
using dmrsim::SimRect;
using namespace std::chrono_literals;

// Two displays stand side by side: the maker's from x 0 to 2560, with 25 points taken off the top
// of its visible frame, and another maker's from 2560 on. The controller under test belongs to the
// first.
class ScreenSplitControllerTest : public agenttest::AgentWorld {
protected:
    void SetUp() override
    {
        AgentWorld::SetUp();
        server = world->windowServer();
        server->setScreens({{kMaker, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}},
                            {kOther, {2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}}});
        editor = server->addApplication({0, "org.example.Editor", "regular"});
        services = std::make_shared<dmr::SimWindowServices>(server);
        settings = dir.filePath("Dismora2.plist");
        defaults = dir.filePath("UserDefaults.plist");
        // Building the controller starts no layout. A test does that with start, which reads the
        // stored layout, or with applyScreenSplitMode, which also stores the one it is given.
        controller = std::make_unique<ScreenSplitController>(kMaker, settings, defaults, *services, &context);
    }

    void TearDown() override
    {
        // Members live until the fixture is destroyed, which is after TearDown. Without this reset
        // the controller would still exist while the base class takes its world down.
        controller.reset();
        AgentWorld::TearDown();
    }

    // A window of pid that has been there long enough to reach the layout.
    std::uint32_t open(SimRect frame, int pid = 0)
    {
        const auto number = openNow(frame, pid);
        // A window is laid out only after half a second, so 900 ms leaves a margin. The clock
        // moves on for everything else too, including a guideline that is showing.
        advance(900ms);
        return number;
    }

    std::uint32_t openNow(SimRect frame, int pid = 0)
    {
        dmrsim::SimWindow w;
        // A pid of 0 stands for the editor application, so tests name a process only when it
        // matters.
        w.pid = pid ? pid : editor;
        w.frame = frame;
        const auto number = server->openWindow(w);
        settle();
        return number;
    }

    void settle()
    {
        // Handling one event can post another, so a single pass could leave a reaction half done.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        settle();
    }

    bool frameRequested(std::uint32_t number) const
    {
        // This searches the server's record of requests, so it also answers for a window that has
        // closed since.
        for (const auto& request : server->frameRequests()) {
            if (request.first == number)
                return true;
        }
        return false;
    }

    // Time passing as it does for a running agent: timers re-arm as they fire.
    void runFor(std::chrono::milliseconds span)
    {
        // One large jump would let a repeating timer fire late and re-arm from there. Steps of 50
        // ms keep the order of events close to real time; the last step is cut to fit, and a span
        // of 0 does nothing.
        for (auto ran = 0ms; ran < span; ran += 50ms)
            advance(std::min<std::chrono::milliseconds>(50ms, span - ran));
    }

    std::string regionOf(std::uint32_t number) const
    {
        // The empty text covers both cases without a region: no layout is running, or the manager
        // does not hold the window, for which the index is -1.
        const auto* manager = controller->currentManager();
        const int index = manager ? manager->regionIndexOfWindow(number) : -1;
        return index < 0 ? std::string() : manager->regions()[static_cast<std::size_t>(index)].name;
    }

    bool guidelineShown() const { return controller->overlay() && controller->overlay()->isShowingGuideline(); }

    WindowRect frameOf(std::uint32_t number)
    {
        dmr::WindowInfo info;
        services->window(number, &info);
        return info.frame;
    }

    QTemporaryDir dir;
    QString settings, defaults;
    std::shared_ptr<dmrsim::WindowServer> server;
    std::shared_ptr<dmr::SimWindowServices> services;
    // Declared before the controller, which is given its address, so that it is destroyed after
    // it.
    dmr::AlignmentContext context;
    std::unique_ptr<ScreenSplitController> controller;
    int editor = 0;
};

TEST_F(ScreenSplitControllerTest, AppliedLayoutPlacesWindowsAndIsStoredWithItsRatios)
{
    // Another agent's screen already has ratios; they must survive this agent's writes.
    const QVariantMap others{{"2", QVariantMap{{"Quad", QVariantMap{{"verticalPivotRatio", 0.3}}}}}};
    ASSERT_TRUE(PlistFile::createFileAtPath(defaults, others, "ScreenSettings"));

    ASSERT_TRUE(controller->applyScreenSplitMode("Quad"));
    const auto a = open({100, 100, 400, 300});
    const auto b = open({100, 100, 400, 300});
    // At x 3000 this window lies on the other display, so the layout must leave its frame
    // untouched.
    const auto offScreen = open({3000, 100, 400, 300});
    // New windows take the regions in order. Half of 1415 is 707.5, cut to 707, so the lower
    // region starts at 25 + 707 = 732.
    EXPECT_EQ(frameOf(a), (WindowRect{1280, 25, 1280, 707}));  // "TopRight"
    EXPECT_EQ(frameOf(b), (WindowRect{1280, 732, 1280, 707}));  // "BottomRight"
    EXPECT_EQ(frameOf(offScreen), (WindowRect{3000, 100, 400, 300}));

    EXPECT_EQ(controller->savedMode(), std::optional<QString>("Quad"));
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.1.Quad.horizontalPivotRatio").toDouble(), 0.5);
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.2.Quad.verticalPivotRatio").toDouble(), 0.3);
}

// A layout's name becomes one step in a dotted settings key, as in ScreenSettings.1.Quad, so text
// with dots or slashes must be refused. Names are also compared by case. A refused name must leave
// nothing stored.
TEST_F(ScreenSplitControllerTest, OnlyLayoutIdentifiersAreTaken)
{
    for (const char* bad : {"../../x", "Quad.horizontalPivotRatio", "quad"}) {
        EXPECT_FALSE(controller->applyScreenSplitMode(bad)) << bad;
        EXPECT_EQ(controller->savedMode(), std::nullopt);
    }
    // The empty text is the single layout.
    ASSERT_TRUE(controller->applyScreenSplitMode(""));
    EXPECT_EQ(controller->mode(), "off");
    EXPECT_EQ(controller->savedMode(), std::optional<QString>("off"));
}

TEST_F(ScreenSplitControllerTest, AVanishingDisplayLeavesWindowsAlone)
{
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    const auto a = open({100, 100, 400, 300});
    const WindowRect placed = frameOf(a);
    // An empty visible frame is what a display that is going away reports. Fitting the layout to
    // it would squeeze the windows into nothing, so the controller has to keep its hands off them.
    server->setVisibleFrame(kMaker, SimRect{});
    clock->advance(1100ms);
    settle();
    EXPECT_EQ(frameOf(a), placed);
}

TEST_F(ScreenSplitControllerTest, StoredLayoutAndRatiosComeBackAtStart)
{
    ASSERT_TRUE(controller->applyScreenSplitMode("Double_16_5"));
    controller->stop();
    const QVariantMap stored{{"1", QVariantMap{{"Double_16_5", QVariantMap{{"pivotRatio", 0.8}}}}}};
    ASSERT_TRUE(PlistFile::createFileAtPath(defaults, stored, "ScreenSettings"));
    // A second controller on the same two files plays the next run of the agent: the layout's name
    // comes from one file and its ratio from the other.
    ScreenSplitController again(kMaker, settings, defaults, *services, &context);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.mode(), "Double_16_5");
    // The ratio passes through a float on its way, and 0.8f widened to double is not equal to 0.8,
    // so the expected value takes the same path.
    EXPECT_EQ(again.currentManager()->pivot("pivotRatio"), static_cast<double>(0.8f));
}

TEST_F(ScreenSplitControllerTest, StoredRatiosThatGiveWayAreReplacedSoTheNextStartIsQuiet)
{
    // The counter is shared with the log sink because the sink can stay installed after this
    // function's variables are gone.
    auto fallbacks = std::make_shared<int>(0);
    dmr::AlignmentManager::setLogSink([fallbacks](const std::string& line) {
        if (line.find("leave a region without room") != std::string::npos)
            ++*fallbacks;
    });
    ASSERT_TRUE(controller->applyScreenSplitMode("TripleBalanced"));
    controller->stop();
    // A middle region of a pixel.
    const QVariantMap stored{
        {"1", QVariantMap{{"TripleBalanced", QVariantMap{{"pivotRatio1", 0.5}, {"pivotRatio2", 0.5004}}}}}};
    ASSERT_TRUE(PlistFile::createFileAtPath(defaults, stored, "ScreenSettings"));
    dmr::LayoutParameters defaultRatios;
    ASSERT_TRUE(dmr::LayoutModes::defaultParameters("TripleBalanced", &defaultRatios));

    // The ratios differ by 0.0004, about one point of 2560, so the first start falls back to the
    // defaults and must write them to the file. The second start then finds usable ratios, and the
    // count stays at 1.
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        ScreenSplitController again(kMaker, settings, defaults, *services, &context);
        ASSERT_TRUE(again.start());
        EXPECT_EQ(*fallbacks, 1);
        for (const auto& ratio : defaultRatios) {
            const QString key = "ScreenSettings.1.TripleBalanced." + QString::fromStdString(ratio.first);
            EXPECT_EQ(PlistFile::getDataFromPath(defaults, key).toDouble(),
                      static_cast<double>(static_cast<float>(ratio.second)))
                << ratio.first;
        }
        again.stop();
    }
}

TEST_F(ScreenSplitControllerTest, OnlyWindowsThatStayHalfASecondAndAreNotTheMainApplicationsAreLaidOut)
{
    const int dismora = server->addApplication({0, ScreenSplitController::kMainApplicationName, "regular"});
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    struct Case {
        const char* what;
        int pid;
        std::optional<std::chrono::milliseconds> closedAfter;
        bool laidOut;
    };
    const Case cases[] = {
        {"a window that stays", editor, std::nullopt, true},
        {"a window closed after 0.4 s", editor, 400ms, false},
        {"a window of the main application", dismora, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = openNow({100, 100, 400, 300}, c.pid);
        advance(300ms);
        EXPECT_FALSE(frameRequested(w)) << "not before half a second";
        if (c.closedAfter) {
            // 300 ms have passed already, so another 100 ms closes the window at 0.4 s, just
            // before it would be laid out.
            advance(*c.closedAfter - 300ms);
            server->closeWindow(w);
            settle();
        }
        advance(900ms);
        EXPECT_EQ(frameRequested(w), c.laidOut);
        EXPECT_EQ(controller->currentManager()->regionIndexOfWindow(w) >= 0, c.laidOut);
        // Closing the window here gives the next case an empty layout; a window left behind would
        // hold a region.
        server->closeWindow(w);
        settle();
    }
}

TEST_F(ScreenSplitControllerTest, AWindowMovedWhileItCameInLeavesTheLayoutWhenItCloses)
{
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    const auto w = openNow({100, 100, 400, 300}, editor);
    advance(300ms);
    // Seen again: the later sighting ripens only after the window came in.
    ASSERT_TRUE(server->requestFrame(w, {150, 120, 400, 300}));
    settle();
    // The clock reaches 650 ms after opening: past 500, when the first sighting ripens, but short
    // of 800, when the one made at 300 ms does.
    runFor(350ms);
    ASSERT_FALSE(regionOf(w).empty()) << "laid out half a second after it opened";
    server->closeWindow(w);
    settle();
    EXPECT_EQ(regionOf(w), "");
    // This runs past 800 ms, when the later sighting ripens. It must not bring a closed window
    // back into the layout, where it would hold a region that no window fills.
    runFor(1000ms);
    EXPECT_EQ(regionOf(w), "");
}

// Windows already open when a layout starts are placed from front to back, unlike windows opened
// later, which take regions as they arrive. The exception concerns a front window that already
// lies in the left column.
TEST_F(ScreenSplitControllerTest, AtStartTheFrontWindowComesFirstUnlessItIsToKeepTheLeftRegion)
{
    const auto back = open({100, 100, 400, 300});
    const auto front = open({200, 200, 400, 300});
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    auto* manager = controller->currentManager();
    EXPECT_EQ(manager->regionIndexOfWindow(front), 0) << "the front-most window takes the first region";
    EXPECT_EQ(manager->regionIndexOfWindow(back), 1);
    const int left = manager->regionIndexNamed("Left");
    ASSERT_EQ(manager->regionIndexOfWindow(back), left);

    // The window in "Left" comes to the front; the other two-column layout keeps it there.
    server->raise(back);
    settle();
    ASSERT_TRUE(controller->applyScreenSplitMode("Double_16_5"));
    // The manager is asked for again after the change of layout, as the earlier pointer belongs to
    // the layout before it.
    manager = controller->currentManager();
    EXPECT_EQ(manager->regionIndexOfWindow(back), manager->regionIndexNamed("Left"));
    EXPECT_EQ(manager->regionIndexOfWindow(front), manager->regionIndexNamed("Right"));
}

}  // namespace

// Each case leaves a single window in the left column and changes the layout. Between the two
// two-column layouts it must stay left; in the other changes it is placed as the front-most
// window, in the first region.
TEST_F(ScreenSplitControllerTest, OnlyAMoveBetweenTheTwoColumnLayoutsKeepsTheFrontWindowLeft)
{
    struct Case {
        const char* from;
        const char* to;
        const char* lands;  // the region of the one window, left in "Left"
    };
    const Case cases[] = {
        {"DoubleBalanced", "Quad", "TopRight"},
        {"Double_16_5", "Quad", "TopRight"},
        {"DoubleBalanced", "TripleBalanced", "Right"},
        {"DoubleBalanced", "Double_16_5", "Left"},
        {"Double_16_5", "DoubleBalanced", "Left"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const bool applied = controller->applyScreenSplitMode(c.from);
        EXPECT_TRUE(applied);
        if (!applied)
            continue;
        const auto right = open({100, 100, 400, 300});
        const auto left = open({200, 200, 400, 300});
        EXPECT_EQ(regionOf(left), "Left");
        // With the other window gone, the remaining one is the front window, and nothing else
        // competes for a region.
        server->closeWindow(right);
        settle();
        const bool appliedAgain = controller->applyScreenSplitMode(c.to);
        EXPECT_TRUE(appliedAgain);
        if (!appliedAgain)
            continue;
        EXPECT_EQ(regionOf(left), c.lands);
        // This value is read from the class, not from one manager, so a wish left set by one
        // change would steer the next.
        EXPECT_TRUE(dmr::AlignmentManager::getValueMoveActiveWindowLocation()) << "no wish is left over";
        server->closeWindow(left);
        settle();
        ++ran;
    }
    EXPECT_EQ(ran, 5);
}

TEST_F(ScreenSplitControllerTest, TheGuidelineShowsWhenALayoutStartsOrChangesAndNotWhenItStops)
{
    // The back window lies in "Left" of the layout an earlier run stored.
    const auto inLeft = openNow({100, 100, 400, 300});
    openNow({200, 200, 400, 300});
    const auto startAndSettle = [&] {
        ASSERT_TRUE(controller->start());
        // Four seconds outlast the guideline of the start, which comes after 3.1 s and stays for
        // 0.4 s, so whatever shows later is due to the act.
        runFor(4000ms);
        ASSERT_FALSE(guidelineShown());
    };
    const auto moveBorderTo = [&](double x) {
        const WindowRect f = frameOf(inLeft);
        ASSERT_EQ(regionOf(inLeft), "Left");
        // Two points inside the window's right edge is where a user would take hold of the border:
        // x 1278 for a window that fills the left half of 2560. Dragging it to 1000 moves the
        // border.
        server->movePointer(f.x + f.width - 2, f.y + f.height / 2);
        server->pressPointer();
        settle();
        server->movePointer(x, f.y + f.height / 2);
        settle();
        server->releasePointer();
        settle();
    };
    const auto startedASecondAgo = [&] {
        ASSERT_TRUE(controller->start());
        runFor(1000ms);
    };
    struct Step {
        std::chrono::milliseconds at;  // after the act
        bool shown;
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> act;
        std::vector<Step> steps;
    };
    // A guideline asked for after a start or a change of frame shows from 3.1 to 3.5 s, and one
    // that follows a user's choice from 0 to 0.4 s. The steps lie 50 ms on either side of these
    // limits.
    const std::vector<Case> cases = {
        {"the agent starts the stored layout", [] {}, [&] { ASSERT_TRUE(controller->start()); },
         {{0ms, false}, {3050ms, false}, {3150ms, true}, {3450ms, true}, {3550ms, false}, {8000ms, false}}},
        {"the user chooses a layout", startAndSettle, [&] { ASSERT_TRUE(controller->applyScreenSplitMode("Quad")); },
         {{0ms, true}, {350ms, true}, {450ms, false}, {5000ms, false}}},
        {"a panel changes the visible frame", startAndSettle,
         [&] { server->setVisibleFrame(kMaker, {0, 25, 2560, 1375}); },
         {{0ms, false}, {3050ms, false}, {3150ms, true}, {3450ms, true}, {3550ms, false}, {8000ms, false}}},
        {"the user moves the border", startAndSettle, [&] { moveBorderTo(1000); },
         {{0ms, true}, {350ms, true}, {450ms, false}}},
        {"the layout stops while its guideline shows",
         [&] {
             ASSERT_TRUE(controller->start());
             runFor(3200ms);
             ASSERT_TRUE(guidelineShown());
         },
         [&] { controller->stop(); }, {{0ms, false}}},
        // The start asked for the guideline 3.1 s on.
        {"the layout stops before its guideline is due", startedASecondAgo, [&] { controller->stop(); },
         {{0ms, false}, {2300ms, false}, {4000ms, false}}},
        {"another layout starts before the guideline is due", startedASecondAgo,
         [&] { ASSERT_TRUE(controller->applyScreenSplitMode("Quad")); },
         {{0ms, true}, {450ms, false}, {2050ms, false}, {2150ms, true}, {2550ms, false}}},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller = std::make_unique<ScreenSplitController>(kMaker, settings, defaults, *services, &context);
        EXPECT_NE(controller->overlay(), nullptr);
        if (controller->overlay() == nullptr)
            continue;
        // An earlier case may have stored another layout, so the starting point is written afresh,
        // before anything calls start.
        const bool written = ScreenSplitModeStore(settings).saveMode(kMaker, "DoubleBalanced");
        EXPECT_TRUE(written);
        if (!written)
            continue;
        server->setVisibleFrame(kMaker, {0, 25, 2560, 1415});
        settle();
        c.prepare();
        c.act();
        settle();
        auto elapsed = 0ms;
        for (const Step& step : c.steps) {
            // Step times count from the act, so only the difference from the step before is run:
            // from 3050 to 3150 that is 100 ms.
            runFor(step.at - elapsed);
            elapsed = step.at;
            EXPECT_EQ(guidelineShown(), step.shown) << step.at.count() << " ms after";
        }
    }
}

TEST_F(ScreenSplitControllerTest, TheGuidelineFollowsTheVisibleFrameWithinATenthOfASecond)
{
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    ASSERT_NE(controller->overlay(), nullptr);
    runFor(200ms);
    EXPECT_EQ(controller->overlay()->geometry(), QRect(0, 25, 2560, 1415));
    server->setVisibleFrame(kMaker, {0, 0, 2560, 1380});
    // 150 ms is well short of the 3.1 s after which a change of frame shows the guideline again,
    // so the overlay has to move by itself long before that.
    runFor(150ms);
    EXPECT_EQ(controller->overlay()->geometry(), QRect(0, 0, 2560, 1380));
}

TEST_F(ScreenSplitControllerTest, WhileAWindowIsDraggedTheGuidelineShowsOnlyOverARegion)
{
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    const auto w = open({100, 100, 400, 300});
    runFor(500ms);
    ASSERT_FALSE(guidelineShown());
    const WindowRect f = frameOf(w);
    server->movePointer(f.x + f.width / 2, f.y + 10);  // its title bar
    server->pressPointer();
    settle();
    struct Case {
        const char* what;
        double x, y;
        bool shown;
        std::optional<std::string> activated;
    };
    const Case cases[] = {
        {"over the left column", 600, 500, true, "Left"},
        {"over the other display", 3000, 500, false, std::nullopt},
        {"over the right column again", 1900, 600, true, "Right"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->movePointer(c.x, c.y);
        settle();
        EXPECT_EQ(guidelineShown(), c.shown);
        // Where the guideline is hidden, the activated region is left unchecked; it has to be
        // cleared only once the drag ends.
        if (c.activated) {
            EXPECT_EQ(controller->overlay()->activatedRegion(), c.activated);
        }
        ++ran;
    }
    EXPECT_EQ(ran, 3);
    server->releasePointer();
    settle();
    EXPECT_FALSE(guidelineShown());
    EXPECT_EQ(controller->overlay()->activatedRegion(), std::nullopt);
}

TEST_F(ScreenSplitControllerTest, ADragAnywhereEndsTheSettingUpWhetherOrNotALayoutRuns)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool drag;  // else a click
        bool initialisingAfter;
    };
    const std::vector<Case> cases = {
        {"before any layout started", [] {}, true, false},
        {"after the layout stopped",
         [&] {
             ASSERT_TRUE(controller->applyScreenSplitMode("Quad"));
             controller->stop();
         },
         true, false},
        {"while a layout runs", [&] { ASSERT_TRUE(controller->applyScreenSplitMode("Quad")); }, true, false},
        {"a click while a layout runs", [&] { ASSERT_TRUE(controller->applyScreenSplitMode("Quad")); }, false, true},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller = std::make_unique<ScreenSplitController>(kMaker, settings, defaults, *services, &context);
        c.prepare();
        // Set after the preparation, so that the pointer's action is the only thing left that can
        // clear it.
        context.initializing = true;
        server->movePointer(1500, 900);  // the empty desktop
        server->pressPointer();
        // Moving while the button is down is what makes this a drag. Without the move it is a
        // click, which must leave the setting up in progress.
        if (c.drag)
            server->movePointer(1600, 950);
        server->releasePointer();
        settle();
        EXPECT_EQ(context.initializing, c.initialisingAfter);
    }
}

TEST_F(ScreenSplitControllerTest, ADisplayListedTwiceIsLaidOutWhereItsGuidelineAndVisibleFrameAre)
{
    // While a display changes, the screen list may name it twice: the last entry is the display now.
    server->setScreens({{kMaker, {0, 0, 2560, 1440}, {0, 25, 2560, 1415}},
                        {kMaker, {0, 0, 1920, 1080}, {0, 30, 1920, 1050}},
                        {kOther, {2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}}});
    // The controller is built anew so that it meets the doubled list from its construction on, not
    // only as a later change.
    controller = std::make_unique<ScreenSplitController>(kMaker, settings, defaults, *services, &context);
    const WindowRect now{0, 30, 1920, 1050};
    ASSERT_EQ(controller->selector().adjustedVisibleFrame(), now);
    ASSERT_TRUE(controller->applyScreenSplitMode("DoubleBalanced"));
    // The first round checks the layout as applied. The second lets the controller's timers run,
    // which must not bring back the frame of the first entry.
    for (const auto after : {0ms, 1100ms}) {
        runFor(after);
        SCOPED_TRACE(after.count());
        EXPECT_EQ(controller->currentManager()->screenRect(), now);
        EXPECT_EQ(controller->overlay()->geometry(), QRect(0, 30, 1920, 1050));
    }
}
