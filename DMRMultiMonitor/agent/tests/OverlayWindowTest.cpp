// The guideline of a layout: where its boxes lie, how long it shows, and a
// screenshot of it.
#include "DMRMultiMonitor/agent/OverlayWindow.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/windows/SimWindowServices.h"
#include "sim/WindowServer.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QBackingStore>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using dmr::WindowRect;
using namespace std::chrono_literals;

struct OverlayWindowTest : ::testing::Test {
    void SetUp() override { ensureQtApp(); }

    std::vector<dmr::Region> regionsOf(const std::string& mode, const WindowRect& visible)
    {
        auto manager = dmr::LayoutModes::createManager(mode, services);
        manager->setScreenRect(visible);
        return manager->regions();
    }

    // Lets the clock's alarms reach their timers.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices services{server};
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
};

TEST_F(OverlayWindowTest, BoxesOutlineEachRegionGrownAndKeptInsideTheWindow)
{
    struct Case {
        WindowRect visible;
        const char* region;
        WindowRect outline;
        WindowRect activated;
    };
    const Case cases[] = {
        // The main display less its panel: cells grow by 3 points, the window's edges cut them.
        {{0, 25, 2560, 1415}, "Right", {1277, 0, 1283, 1415}, {1280, 3, 1277, 1409}},
        {{0, 25, 2560, 1415}, "Left", {0, 0, 1283, 1415}, {3, 3, 1277, 1409}},
        // A display to the right: the window's own coordinates.
        {{2560, 0, 1920, 1080}, "Right", {957, 0, 963, 1080}, {960, 3, 957, 1074}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        const auto boxes = OverlayWindow::boxes(regionsOf("DoubleBalanced", c.visible), c.visible);
        auto it = std::find_if(boxes.begin(), boxes.end(), [&](const OverlayWindow::Box& b) { return b.region == c.region; });
        EXPECT_NE(it, boxes.end());
        if (it == boxes.end())
            continue;
        EXPECT_EQ(it->outline, c.outline);
        EXPECT_EQ(it->activated, c.activated);
    }
    EXPECT_EQ(OverlayWindow::boxes(regionsOf("Eight_4_2", {0, 25, 2560, 1415}), {0, 25, 2560, 1415}).size(), 8u);
}

TEST_F(OverlayWindowTest, TheWindowLetsEveryClickThroughAndStaysOnTop)
{
    OverlayWindow overlay;
    const Qt::WindowFlags flags = overlay.windowFlags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput,
                                Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(OverlayWindowTest, ATimedGuidelineShowsForAFifthOfItsSecondsUnlessHeldUp)
{
    OverlayWindow overlay;
    overlay.setRegions(regionsOf("DoubleBalanced", {0, 25, 2560, 1415}), {0, 25, 2560, 1415});
    overlay.showGuidelineForSeconds(2.0);
    EXPECT_TRUE(overlay.isVisible());
    advance(390ms);
    EXPECT_TRUE(overlay.isVisible());
    advance(20ms);
    EXPECT_FALSE(overlay.isVisible());

    // Held up by a drag, the timer does not hide it; the drag's end does.
    overlay.showGuidelineForSeconds(2.0);
    overlay.showGuideline();
    advance(500ms);
    EXPECT_TRUE(overlay.isVisible());
    overlay.hideGuideline();
    EXPECT_FALSE(overlay.isVisible());

    // A shorter request replaces a hide that lies within its seconds...
    overlay.showGuidelineForSeconds(1.5);  // hides in 0.3 s
    overlay.showGuidelineForSeconds(1.0);  // now in 0.2 s
    advance(210ms);
    EXPECT_FALSE(overlay.isVisible());
    // ...and leaves one that lies further ahead.
    overlay.showGuidelineForSeconds(2.5);  // hides in 0.5 s
    overlay.showGuidelineForSeconds(0.4);
    advance(300ms);
    EXPECT_TRUE(overlay.isVisible());
    advance(210ms);
    EXPECT_FALSE(overlay.isVisible());
}

TEST_F(OverlayWindowTest, TheActivatedRegionIsOutlinedASecondTime)
{
    const WindowRect visible{0, 25, 1280, 775};
    OverlayWindow overlay;
    overlay.setRegions(regionsOf("Quad", visible), visible);
    overlay.setActivatedRegion(std::string("BottomLeft"));
    overlay.showGuideline();
    const QImage shot = overlay.grab().toImage();
    EXPECT_TRUE(shot.save(dmrtest::screenshotPath(QStringLiteral("GuidelineOverlay-Quad.png"))));
    ASSERT_EQ(shot.size(), QSize(1280, 775));
    // The outline at the window's left edge, the activated box 3 points inside it.
    EXPECT_EQ(shot.pixelColor(1, 600).rgb(), OverlayWindow::kOutlineColour.rgb());
    EXPECT_EQ(shot.pixelColor(5, 600).rgb(), OverlayWindow::kActivatedColour.rgb());
    EXPECT_NE(shot.pixelColor(5, 200).rgb(), OverlayWindow::kActivatedColour.rgb()) << "TopLeft is not activated";
    overlay.setActivatedRegion(std::nullopt);
    EXPECT_EQ(overlay.activatedRegion(), std::nullopt);
    overlay.hideGuideline();
    EXPECT_FALSE(overlay.isVisible());
}

TEST_F(OverlayWindowTest, TheWindowIsShapedToItsBordersSoThatItCoversNothingElse)
{
    const WindowRect visible{0, 25, 1280, 775};
    OverlayWindow overlay;
    overlay.setRegions(regionsOf("Quad", visible), visible);
    overlay.setActivatedRegion(std::string("BottomLeft"));
    struct Case {
        QPoint point;
        bool shaped;
    };
    const Case cases[] = {
        {{1, 600}, true},     // the outline at the window's left edge
        {{6, 600}, true},     // the activated border just past the outline
        {{20, 600}, false},   // inside the activated box
        {{6, 200}, false},    // TopLeft is not activated: inside its outline
        {{320, 200}, false},  // the middle of a region
        {{639, 200}, true},   // the outlines where TopLeft and TopRight meet
        {{1279, 774}, true},  // the window's far corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay.mask().contains(c.point), c.shaped) << c.point.x() << "," << c.point.y();

    overlay.setActivatedRegion(std::nullopt);
    EXPECT_FALSE(overlay.mask().contains(QPoint(6, 600))) << "the inner border goes with the activation";
    overlay.setRegions({}, visible);
    EXPECT_FALSE(overlay.mask().isEmpty()) << "an empty mask would show the whole window";
    EXPECT_FALSE(overlay.mask().intersects(overlay.rect()));
}


TEST_F(OverlayWindowTest, AHiddenGuidelineKeepsNoPixelsAndComesBackTheSame)
{
    const WindowRect visible{0, 25, 1280, 775};
    OverlayWindow overlay;
    overlay.setRegions(regionsOf("Quad", visible), visible);
    const QRegion mask = overlay.mask();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        overlay.showGuideline();
        ASSERT_TRUE(overlay.isVisible());
        EXPECT_NE(overlay.windowHandle(), nullptr);
        EXPECT_EQ(overlay.geometry(), QRect(0, 25, 1280, 775));
        EXPECT_EQ(overlay.mask(), mask);
        EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowTransparentForInput));
        const QImage shot = overlay.grab().toImage();
        if (round == 1) {
            EXPECT_TRUE(shot.save(dmrtest::screenshotPath(QStringLiteral("GuidelineOverlay-Quad-ShownAgain.png"))));
        }
        EXPECT_EQ(shot.pixelColor(1, 600).rgb(), OverlayWindow::kOutlineColour.rgb());
        overlay.hideGuideline();
        EXPECT_FALSE(overlay.isVisible());
        EXPECT_EQ(overlay.backingStore(), nullptr);
        EXPECT_EQ(overlay.windowHandle(), nullptr);
    }
}

}  // namespace
