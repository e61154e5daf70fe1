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

    std::uint32_t open(SimRect frame)
    {
        dmrsim::SimWindow w;
        w.pid = editor;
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

}  // namespace
