// The pages with real agent processes on the virtual world's daemon: what
// the user does on a page reaches the monitor's VCP codes, and the pages
// follow what the monitor then holds.
#include "Dismora/core/AgentLauncher.h"
#include "Dismora/core/AppDelegate.h"
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/settings_ui/CategoryViewController.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/GameSettings.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/tests/AgentsFixture.h"
#include "platform/core/tests/TempTree.h"
#include "platform/display/DisplayServices.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/windows/SimWindowServices.h"
#include "platform/workspace/SimWorkspace.h"
#include "sim/WindowServer.h"
#include "sim/WorldAccess.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/Screenshots.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using dmrtest::MonitorSpec;


class PagesWithAgentsTest : public dmrtest::AgentsFixture {};

TEST_F(PagesWithAgentsTest, PicturePageWritesTheMonitorAndFollowsItsAnswers)
{
    MonitorSpec m;
    m.brightness = 40;
    start({m});
    window().loadDesiredView(2);
    MonitorSettingsPicture* page = window().picturePage();
    ASSERT_EQ(window().currentView(), page);
    ASSERT_TRUE(spinUntil([page] { return page->brightnessSlider()->value() == 40; }, kTimeoutMs));

    // A drag of the knob to the right end.
    CustomSlider* slider = page->brightnessSlider();
    window().window()->resize(900, 600);
    window().window()->show();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(8 + (slider->width() - 16) * 40 / 100, 14));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, 14));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 1, 14));
    ASSERT_TRUE(spinUntil([this] { return vcp(0x10) == 100; }, kTimeoutMs));
    ASSERT_TRUE(spinUntil([page] { return page->brightnessValue()->text() == "(100)"; }, kTimeoutMs));

    QTest::mouseClick(page->brightnessMinus(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return vcp(0x10) == 99; }, kTimeoutMs));
    ASSERT_TRUE(spinUntil([page] { return page->brightnessSlider()->value() == 99; }, kTimeoutMs));

    QComboBox* modes = page->pictureModeBox();
    ASSERT_GT(modes->count(), 1);
    const QString before = modes->currentText();
    modes->setFocus();
    QTest::keyClick(modes, modes->currentIndex() + 1 < modes->count() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(modes->currentText(), before);
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) != 11; }, kTimeoutMs));
    EXPECT_TRUE(window().window()->grab().save(dmrtest::screenshotPath(QStringLiteral("PicturePage-agent.png"))));
}

TEST_F(PagesWithAgentsTest, AMonitorWithoutAnExtendedIdIsNoDdcCiFailure)
{
    // An older model: bit 15 of its model word is clear and it has no VCP 0xA1.
    MonitorSpec m;
    m.missingVcp = {"A1"};
    start({m});
    ASSERT_FALSE(HasFatalFailure());
    const auto record = delegate->readDisplayInfoByID(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(vcp(0xEF) & 0x8000, 0);
    EXPECT_FALSE(record->m_bDDCCIFailed);
    EXPECT_NE(record->m_eSupportedMenu, 5);
    EXPECT_EQ(window().supportKind(), 2);
}

TEST_F(PagesWithAgentsTest, GamePageWritesTheMonitorAndFollowsItsAnswers)
{
    start({MonitorSpec{}});
    window().loadDesiredView(4);
    GameSettings* page = window().gamePage();
    ASSERT_EQ(window().currentView(), page);
    ASSERT_TRUE(spinUntil([page] { return page->responseTimeBox()->currentIndex() >= 0; }, kTimeoutMs));
    window().window()->resize(900, 600);
    window().window()->show();
    // The monitor reads motion-blur reduction as Off (2) and the black
    // stabilizer as 50 on its 0-to-100 scale, and offers the extended
    // FreeSync levels with Basic in force.
    ASSERT_TRUE(spinUntil([page] { return page->blackStabilizerSlider()->value() == 50; }, kTimeoutMs));
    EXPECT_FALSE(page->motionBlurButton()->isHidden());
    EXPECT_FALSE(page->isMotionBlurOn());
    QComboBox* freeSync = page->freeSyncBox();
    ASSERT_EQ(freeSync->count(), 3);
    EXPECT_EQ(freeSync->itemText(0), "Off");
    EXPECT_EQ(freeSync->itemText(1), "Basic");
    EXPECT_EQ(freeSync->itemText(2), "Extended");
    EXPECT_EQ(freeSync->currentIndex(), 1);

    // "+" is one step of five on the monitor's scale.
    QTest::mouseClick(page->blackStabilizerPlus(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return vcp(0xF9) == 55; }, kTimeoutMs));
    ASSERT_TRUE(spinUntil([page] { return page->blackStabilizerSlider()->value() == 55; }, kTimeoutMs));

    QTest::mouseClick(page->motionBlurButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return vcp(0xFA) == 1; }, kTimeoutMs));
    EXPECT_TRUE(page->isMotionBlurOn());

    freeSync->setFocus();
    QTest::keyClick(freeSync, Qt::Key_Down);
    ASSERT_TRUE(spinUntil([this] { return vcp(0xF8) == 3; }, kTimeoutMs));

    QComboBox* response = page->responseTimeBox();
    const int before = vcp(0xF7);
    response->setFocus();
    QTest::keyClick(response, response->currentIndex() < 3 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_TRUE(spinUntil([this, before] { return vcp(0xF7) != before; }, kTimeoutMs));
    ASSERT_TRUE(spinUntil([this, response] { return response->currentIndex() == vcp(0xF7); }, kTimeoutMs));
    EXPECT_TRUE(window().window()->grab().save(dmrtest::screenshotPath(QStringLiteral("GamePage-agent.png"))));
}

}  // namespace

namespace {

TEST_F(PagesWithAgentsTest, PresetTrackerMovesThePictureModeThroughTheAgent)
{
    start({MonitorSpec{}});
    const QString plist = delegate->m_cObjDMR_Plist_Path;
    const QString storage = delegate->getStorageID(1);
    // Two of the monitor's own modes (HDR Effect and FPS Game 1): it takes no other.
    MonitorSettingsStore::saveApplicationPresetList(plist, storage,
                                                    {QVariant(QVariantList{"Editor", "org.example.Editor", 39})});
    MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(plist, storage, 28);
    // Presets on, as the preset page's switch leaves them; every support answer reads it again.
    MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist, storage, true);
    window().setB_doesApplicationPresetUIEnable(true);

    // The desktop of this test: an editor whose window reaches into the
    // monitor (2560 points wide at x = 0) by 31 points from the right.
    auto server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices windows(server);
    dmr::SimWorkspace workspace(access);
    AppsTrackingObserver::Environment env = AppsTrackingObserver::applicationEnvironment();
    env.windows = &windows;
    env.workspace = &workspace;
    AppsTrackingObserver tracker(env);
    const int editor = server->addApplication({0, "org.example.Editor", "regular"});
    dmrsim::SimWindow w;
    w.pid = editor;
    w.frame = {2529, 100, 800, 600};
    const std::uint32_t number = server->openWindow(w);
    tracker.addAllApplications();
    server->raise(number);
    server->requestFrame(number, {2529, 100, 800, 600});
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) == 39; }, kTimeoutMs));

    // 30 points in no longer counts: the pointer, on the monitor, gives the default.
    server->requestFrame(number, {2530, 100, 800, 600});
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) == 28; }, kTimeoutMs));
    MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist, storage, false);
    window().setB_doesApplicationPresetUIEnable(false);
}

TEST_F(PagesWithAgentsTest, AutoPivotTurnsTheVirtualDisplayWithTheMonitor)
{
    start({MonitorSpec{}});
    // The monitor's model word has the pivot bit: its support answer started auto pivot.
    ASSERT_TRUE(spinUntil([] { return QVAutoPivotManager::defaultManager().isAutoServiceRunning(); }, kTimeoutMs));
    auto rotation = [] {
        const auto state = dmr::DisplayServices::instance().display(1);
        return state ? state->rotation : -1;
    };
    EXPECT_EQ(rotation(), 0);
    ASSERT_EQ(access->setVcp(1, 0x85, 1), 0);
    ASSERT_TRUE(spinUntil([&] { return rotation() == 90; }, kTimeoutMs));
    ASSERT_EQ(access->setVcp(1, 0x85, 0), 0);
    ASSERT_TRUE(spinUntil([&] { return rotation() == 0; }, kTimeoutMs));
    QVAutoPivotManager::defaultManager().stopService();
}

// The shipped world of two of the maker's monitors: each has its agent, the
// user switches to the second and applies its picture to both.
TEST_F(PagesWithAgentsTest, TwoMonitorsWorldSwitchesMonitorsAndAppliesToAll)
{
    std::ifstream file(DMR_SOURCE_DIR "/sim/worlds/two-monitors.json");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    dmrtest::startWorldDaemon(tree, text, sim, access);
    ASSERT_FALSE(HasFatalFailure());
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    QList<std::uint32_t> agents = delegate->agents().runningDisplays();
    agents.removeAll(AgentLauncher::kProbeDisplay);
    EXPECT_EQ(agents, (QList<std::uint32_t>{1, 2}));

    window().loadDesiredView(2);
    window().window()->resize(900, 600);
    window().window()->show();
    MonitorSettingsPicture* page = window().picturePage();
    EXPECT_TRUE(page->applyAllButton()->isEnabled());
    ASSERT_TRUE(window().monitorButton(1)->isEnabled());
    QTest::mouseClick(window().monitorButton(1), Qt::LeftButton);
    EXPECT_EQ(window().selectedMonitorName()->text(), QStringLiteral("ZRT 24Q700"));
    // The picture page stays, now the second monitor's, in a window of the
    // same size.
    ASSERT_TRUE(spinUntil([this] { return window().categoryView()->tab(2)->isEnabled(); }, kTimeoutMs));
    ASSERT_EQ(window().currentView(), page);
    ASSERT_TRUE(spinUntil([page] { return page->brightnessSlider()->value() == 70; }, kTimeoutMs))
        << page->brightnessSlider()->value();
    ASSERT_TRUE(spinUntil([page] { return page->contrastSlider()->value() == 60; }, kTimeoutMs));
    EXPECT_EQ(window().window()->size(), QSize(900, 600));
    EXPECT_TRUE(
        window().window()->grab().save(dmrtest::screenshotPath(QStringLiteral("PicturePage-two-monitors.png"))));

    QTest::mouseClick(page->applyAllButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([this] { return vcp(0x10, 1) == 70 && vcp(0x12, 1) == 60; }, kTimeoutMs))
        << "display 1: brightness " << vcp(0x10, 1) << ", contrast " << vcp(0x12, 1);
    EXPECT_EQ(vcp(0x10, 2), 70);
    EXPECT_EQ(vcp(0x12, 2), 60);
}

}  // namespace
