#include "DMRMultiMonitor/agent/ScreenSplitController.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"
#include "platform/windows/SimWindowServices.h"
#include "shared/PlistFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

namespace {

using agenttest::kMaker;
using agenttest::kOther;
using dmr::WindowRect;
using dmrsim::SimRect;
using namespace std::chrono_literals;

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
        controller = std::make_unique<ScreenSplitController>(kMaker, settings, defaults, *services, &context);
    }

    void TearDown() override
    {
        controller.reset();
        AgentWorld::TearDown();
    }

    // A window of pid that has been there long enough to reach the layout.
    std::uint32_t open(SimRect frame, int pid = 0)
    {
        const auto number = openNow(frame, pid);
        advance(900ms);
        return number;
    }

    std::uint32_t openNow(SimRect frame, int pid = 0)
    {
        dmrsim::SimWindow w;
        w.pid = pid ? pid : editor;
        w.frame = frame;
        const auto number = server->openWindow(w);
        settle();
        return number;
    }

    void settle()
    {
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
        for (const auto& request : server->frameRequests()) {
            if (request.first == number)
                return true;
        }
        return false;
    }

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
    const auto offScreen = open({3000, 100, 400, 300});
    EXPECT_EQ(frameOf(a), (WindowRect{1280, 25, 1280, 707}));  // "TopRight"
    EXPECT_EQ(frameOf(b), (WindowRect{1280, 732, 1280, 707}));  // "BottomRight"
    EXPECT_EQ(frameOf(offScreen), (WindowRect{3000, 100, 400, 300}));

    EXPECT_EQ(controller->savedMode(), std::optional<QString>("Quad"));
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.1.Quad.horizontalPivotRatio").toDouble(), 0.5);
    EXPECT_EQ(PlistFile::getDataFromPath(defaults, "ScreenSettings.2.Quad.verticalPivotRatio").toDouble(), 0.3);
}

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
    ScreenSplitController again(kMaker, settings, defaults, *services, &context);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.mode(), "Double_16_5");
    EXPECT_EQ(again.currentManager()->pivot("pivotRatio"), static_cast<double>(0.8f));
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
            advance(*c.closedAfter - 300ms);
            server->closeWindow(w);
            settle();
        }
        advance(900ms);
        EXPECT_EQ(frameRequested(w), c.laidOut);
        EXPECT_EQ(controller->currentManager()->regionIndexOfWindow(w) >= 0, c.laidOut);
        server->closeWindow(w);
        settle();
    }
}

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
    manager = controller->currentManager();
    EXPECT_EQ(manager->regionIndexOfWindow(back), manager->regionIndexNamed("Left"));
    EXPECT_EQ(manager->regionIndexOfWindow(front), manager->regionIndexNamed("Right"));
}

}  // namespace
