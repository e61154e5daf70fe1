// Application presets, positions, the screen-split page, the status-bar menu
// and auto pivot with real agents on the virtual world's daemon: the layouts
// the user picks move the world's windows, the regions' applications reach
// the agent that opens them, the front application sets the monitor's picture
// mode and the monitor's orientation turns the virtual display.
#include "DMRMultiMonitor/tests/WorldDesktop.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/AppsTrackingObserver.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/tests/AgentsFixture.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

namespace {

using dmrsim::SimRect;
using dmrtest::MonitorSpec;


// The applications of the world, as its desktop entries name them.
const char* const kEditor = "org.gnome.TextEditor";
const char* const kBrowser = "firefox-esr";
const char* const kTerminal = "org.gnome.Terminal";

class PresetsWithAgentsTest : public dmrtest::AgentsFixture {
protected:
    void startWorld(const std::vector<MonitorSpec>& monitors, const std::string& road = "sdk")
    {
        const nlohmann::json installed = {{{"bundleIdentifier", kEditor}, {"displayName", "Text Editor"}},
                                          {{"bundleIdentifier", kBrowser}, {"displayName", "Firefox ESR"}},
                                          {{"bundleIdentifier", kTerminal}, {"displayName", "Terminal"}}};
        start(monitors, installed, road);
        ASSERT_FALSE(HasFatalFailure());
        server = access->windowServer();
        ASSERT_TRUE(server);
        for (const char* identifier : {kEditor, kBrowser, kTerminal})
            pids[identifier] = server->addApplication({0, identifier, "regular"});
        window().window()->setGeometry(100, 80, 900, 600);
        window().window()->show();
    }

    // Records the notifications of these names that reach this process,
    // its own posts included, in the order they arrive.
    void record(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            dmr::DistributedNotificationCenter::defaultCenter()->observe(QString::fromLatin1(name), &recorder,
                                                                         [this](const QString& n, const QString&,
                                                                                const QVariantMap& info) {
                                                                             posts.append({n, info});
                                                                         });
        }
    }
    QList<QVariantMap> postsOf(const char* name) const { return dmrtest::postsNamed(posts, name); }

    // Every agent's layout engine runs once it has said so.
    void waitForLayoutEngines(std::initializer_list<std::uint32_t> displays)
    {
        ASSERT_TRUE(spinUntil(
            [&] {
                std::set<QString> reported;
                for (const QVariantMap& info : postsOf("UpdateScreenSplitView"))
                    reported.insert(info.value("MonitorID").toString());
                return std::all_of(displays.begin(), displays.end(),
                                   [&](std::uint32_t id) { return reported.count(QString::number(id)) != 0; });
            },
            kTimeoutMs));
    }

    std::uint32_t open(const char* identifier, SimRect frame)
    {
        return agenttest::openWindowOf(*server, pids.at(identifier), frame);
    }
    SimRect frameOf(std::uint32_t number) const { return agenttest::frameOf(*server, number); }

    // Each window fills a region of its own.
    bool laidOut(const std::vector<std::uint32_t>& windows, const std::vector<SimRect>& regions) const
    {
        std::set<std::size_t> taken;
        for (std::uint32_t w : windows) {
            const SimRect frame = frameOf(w);
            const auto it = std::find(regions.begin(), regions.end(), frame);
            if (it == regions.end() || !taken.insert(static_cast<std::size_t>(it - regions.begin())).second)
                return false;
        }
        return true;
    }
    bool waitForLayout(const std::vector<std::uint32_t>& windows, const char* mode, std::uint32_t display = 1)
    {
        const std::vector<SimRect> regions = agenttest::defaultRegions(server, mode, display);
        return spinUntil([&] { return laidOut(windows, regions); }, kTimeoutMs);
    }

    // The user opens the menu and clicks the item.
    static void clickMenuItem(QMenu* menu, QAction* item)
    {
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(spinUntil([menu] { return menu->isVisible(); }));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    }
    static QAction* layoutItem(StatusMenu* menu, const char* layoutId)
    {
        for (QAction* a : menu->screenSplitSubmenu()->actions()) {
            if (a->data().toString() == QLatin1String(layoutId))
                return a;
        }
        return nullptr;
    }

    static QStringList offered(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out.append(box->itemText(i));
        return out;
    }

    QString plist() const { return delegate->m_cObjDMR_Plist_Path; }
    QString storage() const { return delegate->getStorageID(1); }
    void shot(QWidget* w, const char* name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(w->grab().save(dmrtest::screenshotPath(QStringLiteral("PresetsWithAgents-%1.png").arg(name))));
    }

    QObject recorder;
    QList<QPair<QString, QVariantMap>> posts;
    std::shared_ptr<dmrsim::WindowServerAccess> server;
    std::map<std::string, int> pids;
};

// ---- Layouts from the page and the menu ----

TEST_F(PresetsWithAgentsTest, PageAndMenuLayOutTheWorldsWindowsThroughTheAgents)
{
    record({"UpdateScreenSplitView"});
    startWorld({MonitorSpec{}, dmrtest::secondMonitor()});
    ASSERT_FALSE(HasFatalFailure());
    waitForLayoutEngines({1, 2});
    const std::uint32_t editor = open(kEditor, {100, 100, 800, 600});
    const std::uint32_t browser = open(kBrowser, {400, 300, 900, 500});
    const std::uint32_t terminal = open(kTerminal, {2660, 100, 800, 600});  // on the second monitor

    window().loadDesiredView(1);
    ScreenSplitViewController* page = window().screenSplitPage();
    ASSERT_EQ(window().currentView(), page);
    QTest::mouseClick(page->layoutButton(3), Qt::LeftButton);
    EXPECT_TRUE(waitForLayout({editor, browser}, "DoubleBalanced"));
    EXPECT_EQ(frameOf(terminal), (SimRect{2660, 100, 800, 600}));

    // The menu's "3 Screen Left" is the layout whose single region is on the right.
    StatusMenu* menu = delegate->statusMenu();
    QAction* rightTriple = layoutItem(menu, "RightTriple");
    ASSERT_TRUE(rightTriple);
    EXPECT_EQ(rightTriple->text(), QStringLiteral("3 Screen Left"));
    clickMenuItem(menu->screenSplitSubmenu(), rightTriple);
    EXPECT_TRUE(waitForLayout({editor, browser}, "RightTriple"));
    EXPECT_TRUE(page->layoutButton(5)->isChecked());
    clickMenuItem(menu->screenSplitSubmenu(), layoutItem(menu, "Quad"));
    EXPECT_TRUE(waitForLayout({editor, browser}, "Quad"));
    EXPECT_TRUE(page->layoutButton(10)->isChecked());

    // Apply-all: the second monitor's agent takes the first one's layout.
    ASSERT_TRUE(page->applyAllButton()->isEnabled());
    posts.clear();
    QTest::mouseClick(page->applyAllButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForLayout({terminal}, "Quad", 2));
    // Every agent reports the layout it applied; the current one's report
    // sets the current layout.
    ASSERT_TRUE(spinUntil([this] { return postsOf("UpdateScreenSplitView").size() == 2; }, kTimeoutMs));
    for (const QVariantMap& report : postsOf("UpdateScreenSplitView"))
        EXPECT_EQ(report.value("Value").toString(), QStringLiteral("Quad"));
    EXPECT_EQ(window().getScreenSplitModeOfMonitor(2), QStringLiteral("Quad"));
    EXPECT_EQ(delegate->getCurrentScreenSpliMode(), QStringLiteral("Quad"));
    shot(window().window(), "screen-split-page");

    // Six and eight regions have no application positions: the warning answers.
    QTest::mouseClick(page->layoutButton(12), Qt::LeftButton);
    EXPECT_TRUE(waitForLayout({editor, browser}, "Six_3_2"));
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    AlertWindowController* warning = page->readApplicationPositionAlertWindow();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(page->readAppPositionWindowController());
    shot(warning, "six-screen-warning");
    QTest::mouseClick(warning->okButton(), Qt::LeftButton);
    EXPECT_FALSE(warning->isVisible());
    clickMenuItem(menu->screenSplitSubmenu(), layoutItem(menu, "Eight_4_2"));
    EXPECT_TRUE(waitForLayout({editor, browser}, "Eight_4_2"));
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(page->readAppPositionWindowController());
    QTest::mouseClick(warning->okButton(), Qt::LeftButton);

    // Choosing the second monitor in the menu: its agent reports its own layout.
    QMenu* monitors = menu->monitorSubmenu();
    ASSERT_EQ(monitors->actions().size(), 2);
    clickMenuItem(monitors, monitors->actions().at(1));
    ASSERT_TRUE(spinUntil([this] { return delegate->m_cCurrentDisplayID == 2; }, kTimeoutMs));
    EXPECT_TRUE(spinUntil([this] { return delegate->getCurrentScreenSpliMode() == QLatin1String("Quad"); },
                          kTimeoutMs));
    EXPECT_TRUE(spinUntil([page] { return page->layoutButton(10)->isChecked(); }, kTimeoutMs));
    EXPECT_TRUE(layoutItem(menu, "Quad")->isChecked());
    EXPECT_TRUE(monitors->actions().at(1)->isChecked());
}

// ---- Application positions ----

TEST_F(PresetsWithAgentsTest, RegionsChosenInTheWindowAreKeptPlacedAndOpenedByTheAgent)
{
    record({"UpdateScreenSplitView", "applicationPositionSender"});
    startWorld({MonitorSpec{}});
    ASSERT_FALSE(HasFatalFailure());
    waitForLayoutEngines({1});
    // The user's list of this monitor, as the list editor stores it.
    MonitorSettingsStore::saveApplicationPosEditList(plist(), storage(),
                                                     {QVariantList{"Text Editor", kEditor, 11},
                                                      QVariantList{"Firefox ESR", kBrowser, 11},
                                                      QVariantList{"Terminal", kTerminal, 11}});

    window().loadDesiredView(1);
    ScreenSplitViewController* page = window().screenSplitPage();
    QTest::mouseClick(page->layoutButton(3), Qt::LeftButton);  // two regions
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    ApplicationPositionWindowController* apw = page->readAppPositionWindowController();
    ASSERT_TRUE(apw);
    ASSERT_EQ(apw->screenPartition(), 2);
    dmrtest::choose(apw->popUp(1), QStringLiteral("Firefox ESR"));
    EXPECT_FALSE(offered(apw->popUp(2)).contains(QStringLiteral("Firefox ESR")));
    dmrtest::choose(apw->popUp(2), QStringLiteral("Text Editor"));
    EXPECT_FALSE(offered(apw->popUp(1)).contains(QStringLiteral("Text Editor")));
    shot(apw, "application-position");
    QTest::mouseClick(apw->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([page] { return !page->readAppPositionWindowController(); }));

    // A new window asks the agent, which answers with the list it keeps; the
    // list fits the layout and is taken over. (The application forgets its
    // own copy, as a new start of it would.)
    const QString kept = QStringLiteral("firefox-esr#$#org.gnome.TextEditor");
    posts.clear();
    delegate->m_cObjApplicatioNPositionList.clear();
    QTest::mouseClick(page->positionButton(), Qt::LeftButton);
    apw = page->readAppPositionWindowController();
    ASSERT_TRUE(apw);
    ASSERT_TRUE(spinUntil([this] { return !postsOf("applicationPositionSender").isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(postsOf("applicationPositionSender").last().value("Value").toString(), kept);
    EXPECT_TRUE(spinUntil([apw] { return apw->popUp(1)->currentText() == QLatin1String("Firefox ESR"); }));
    EXPECT_EQ(apw->popUp(2)->currentText(), QStringLiteral("Text Editor"));
    QTest::mouseClick(apw->closeButton(), Qt::LeftButton);

    // Each application's window goes to its own region, whichever shows first.
    const std::vector<SimRect> regions = agenttest::defaultRegions(server, "DoubleBalanced", 1);
    const std::uint32_t editor = open(kEditor, {100, 100, 800, 600});
    EXPECT_TRUE(spinUntil([&] { return frameOf(editor) == regions[1]; }, kTimeoutMs));
    const std::uint32_t browser = open(kBrowser, {300, 200, 800, 600});
    EXPECT_TRUE(spinUntil([&] { return frameOf(browser) == regions[0]; }, kTimeoutMs));
    server->closeWindow(editor);
    server->closeWindow(browser);

    // The next start of the application opens the two, and no other, and
    // the window that shows goes to its region.
    stopDelegate();
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(spinUntil([this] { return server->launches().size() >= 2; }, kTimeoutMs));
    EXPECT_EQ(server->launches(), (std::vector<std::string>{kBrowser, kEditor}));
    const std::uint32_t launched = open(kBrowser, {300, 200, 800, 600});
    EXPECT_TRUE(spinUntil([&] { return frameOf(launched) == regions[0]; }, kTimeoutMs));
}

// ---- The front application and the picture mode ----

TEST_F(PresetsWithAgentsTest, FrontApplicationSetsThePictureModeThroughTheAgent)
{
    record({"CmdApplicationPresetPictureMode"});
    startWorld({MonitorSpec{}});
    ASSERT_FALSE(HasFatalFailure());
    const int calibration = server->addApplication({0, "QVTR.Huescout", "regular"});
    const int panel = server->addApplication({0, "org.example.Panel", "prohibited"});
    // Two of the monitor's own modes: the editor's and the default.
    MonitorSettingsStore::saveApplicationPresetList(plist(), storage(),
                                                    {QVariant(QVariantList{"Text Editor", kEditor, 39})});
    MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(plist(), storage(), 28);
    ASSERT_EQ(vcp(0x15), 11);

    // The user switches presets on on the preset page.
    window().loadDesiredView(3);
    MyApplicationPresetController* page = window().readMyApplicationPresetController();
    ASSERT_EQ(window().currentView(), page);
    QTest::mouseClick(page->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(MonitorSettingsStore::checkApplicationPresetEnabled(plist(), storage()));
    AppsTrackingObserver& tracker = AppsTrackingObserver::sharedInstance();

    // The commands the decisions have sent, once n of them have arrived.
    auto sentOnce = [this](int n) {
        QList<qlonglong> sent;
        EXPECT_TRUE(spinUntil([&] { return postsOf("CmdApplicationPresetPictureMode").size() >= n; }, kTimeoutMs));
        for (const QVariantMap& info : postsOf("CmdApplicationPresetPictureMode")) {
            EXPECT_EQ(info.value("MonitorID").toString(), QStringLiteral("1"));
            EXPECT_EQ(info.value("Command").toInt(), 21);
            sent.append(info.value("Value").toLongLong());
        }
        return sent;
    };

    // A decision reads the desktop as it is when the decision runs: after
    // a step that sends nothing the test waits until a later event has been
    // handled (an application's first window is tracked, its last one's end
    // untracked) before it changes the desktop again.
    // The monitor is 2560 points wide at x = 0: reaching in by 31 points
    // from the right counts, by 30 it does not and the pointer decides,
    // whose last point on the display is x = 2553.
    server->movePointer(2553, 700);
    const std::uint32_t editor = open(kEditor, {2529, 100, 800, 600});
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) == 39; }, kTimeoutMs));
    ASSERT_TRUE(tracker.isTracked(pids.at(kEditor)));
    server->requestFrame(editor, {2530, 100, 800, 600});
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) == 28; }, kTimeoutMs));
    server->movePointer(2554, 700);
    server->requestFrame(editor, {2531, 100, 800, 600});
    const std::uint32_t terminal = open(kTerminal, {300, 300, 600, 400});
    ASSERT_TRUE(spinUntil([&] { return tracker.isTracked(pids.at(kTerminal)); }, kTimeoutMs));
    server->movePointer(2553, 700);
    server->raise(editor);
    EXPECT_EQ(sentOnce(3), (QList<qlonglong>{39, 28, 28}));

    // Neither a process without a user interface nor a calibration
    // application in front sends anything, with the pointer on the display.
    const std::uint32_t panelWindow = server->openWindow({0, panel, "", {0, 0, 2560, 25}});
    server->raise(panelWindow);
    dmrsim::SimWindow huescout;
    huescout.pid = calibration;
    huescout.frame = {200, 200, 600, 400};
    server->openWindow(huescout);
    ASSERT_TRUE(spinUntil([&] { return tracker.isTracked(calibration); }, kTimeoutMs));
    EXPECT_FALSE(tracker.isTracked(panel));
    server->raise(editor);
    EXPECT_EQ(sentOnce(4), (QList<qlonglong>{39, 28, 28, 28}));

    // Switched off, a decision reaches nothing.
    QTest::mouseClick(page->toggleButton(), Qt::LeftButton);
    ASSERT_FALSE(window().b_doesApplicationPresetUIEnable());
    server->requestFrame(editor, {2529, 100, 800, 600});
    server->closeWindow(terminal);
    ASSERT_TRUE(spinUntil([&] { return !tracker.isTracked(pids.at(kTerminal)); }, kTimeoutMs));
    QTest::mouseClick(page->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(window().b_doesApplicationPresetUIEnable());
    server->requestFrame(editor, {2528, 100, 800, 600});
    ASSERT_TRUE(spinUntil([this] { return vcp(0x15) == 39; }, kTimeoutMs));
    EXPECT_EQ(sentOnce(5), (QList<qlonglong>{39, 28, 28, 28, 39}));
}

// ---- Auto pivot ----

class AutoPivotWithAgentsTest : public PresetsWithAgentsTest {
protected:
    // Auto pivot polls on the test's clock from here on.
    void pollOnTestClock()
    {
        QVAutoPivotManager& manager = QVAutoPivotManager::defaultManager();
        record({"IsAutoPivotSupported", "autoPivotMonitorResponse"});
        clock = std::make_unique<dmr::ScopedClock>(manual);
        manager.startService();
        // A poll the system clock made just before may still be on its way
        // through the bus. Posts of one sender arrive in order, so once the
        // test's own request is back, nothing older is left to come.
        askAgent();
        EXPECT_TRUE(spinUntil(
            [this] {
                const auto sent = postsOf("IsAutoPivotSupported");
                return !sent.isEmpty() && sent.last().value("test").toBool();
            },
            kTimeoutMs));
        posts.clear();
    }
    void tick()
    {
        manual->advance(std::chrono::milliseconds(QVAutoPivotManager::kPollMs));
        QCoreApplication::processEvents();
    }
    int rotation() const
    {
        const auto state = dmr::DisplayServices::instance().display(1);
        return state ? state->rotation : -1;
    }
    // Asks the agent as auto pivot does, marked as the test's own request,
    // and waits until its answer has reached every observer of this process.
    QVariantMap askAgent()
    {
        const int before = static_cast<int>(postsOf("autoPivotMonitorResponse").size());
        dmr::DistributedNotificationCenter::defaultCenter()->post(QStringLiteral("IsAutoPivotSupported"), QString(),
                                                                  {{"MonitorID", 1}, {"test", true}});
        EXPECT_TRUE(spinUntil([&] { return postsOf("autoPivotMonitorResponse").size() > before; }, kTimeoutMs));
        QCoreApplication::processEvents();
        const auto answers = postsOf("autoPivotMonitorResponse");
        return answers.isEmpty() ? QVariantMap() : answers.last();
    }
    // The requests that went out, the test's own as "test".
    QStringList requests() const
    {
        QStringList out;
        for (const QVariantMap& info : postsOf("IsAutoPivotSupported"))
            out.append(info.value("test").toBool() ? QStringLiteral("test") : info.value("MonitorID").toString());
        return out;
    }

    void TearDown() override
    {
        QVAutoPivotManager::defaultManager().stopService();
        clock.reset();
        PresetsWithAgentsTest::TearDown();
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    std::unique_ptr<dmr::ScopedClock> clock;
};

TEST_F(AutoPivotWithAgentsTest, TheDisplayFollowsEveryOrientationOnlyWhileItMay)
{
    startWorld({MonitorSpec{}});
    ASSERT_FALSE(HasFatalFailure());
    // The monitor's model word has the pivot bit: its support answer started auto pivot.
    ASSERT_TRUE(spinUntil([] { return QVAutoPivotManager::defaultManager().isAutoServiceRunning(); }, kTimeoutMs));
    pollOnTestClock();
    ASSERT_EQ(rotation(), 0);

    // Orientation index to the display's rotation; index 0 from 270 asks for 360.
    const struct {
        int index;
        int degrees;
    } turns[] = {{1, 90}, {2, 180}, {3, 270}, {0, 0}, {1, 90}};
    for (const auto& t : turns) {
        const auto result = access->setVcp(1, 0x85, static_cast<std::uint16_t>(t.index));
        EXPECT_EQ(result, 0);
        if (result != 0)
            continue;
        tick();
        EXPECT_TRUE(spinUntil([&] { return rotation() == t.degrees; }, kTimeoutMs)) << "index " << t.index;
    }
    EXPECT_EQ(requests(), QStringList(5, QStringLiteral("1")));

    // Switched off on the picture page: no request, and an answer turns nothing.
    MonitorSettingsStore::saveAutoPivotEnableValueInPlist(plist(), storage(), false);
    ASSERT_EQ(access->setVcp(1, 0x85, 2), 0);
    tick();
    EXPECT_EQ(askAgent().value("autoPivotMonitorStatus").toInt(), 2);
    EXPECT_EQ(rotation(), 90);
    MonitorSettingsStore::saveAutoPivotEnableValueInPlist(plist(), storage(), true);

    // While FreeSync changes, the same.
    delegate->m_bIsFreeSyncChanged = true;
    tick();
    EXPECT_EQ(askAgent().value("autoPivotMonitorStatus").toInt(), 2);
    EXPECT_EQ(rotation(), 90);
    delegate->m_bIsFreeSyncChanged = false;
    EXPECT_EQ(requests().mid(5), (QStringList{"test", "test"}));

    tick();
    EXPECT_TRUE(spinUntil([&] { return rotation() == 180; }, kTimeoutMs));

    // A user who turns the display by hand sees it turned back.
    ASSERT_TRUE(dmr::DisplayServices::instance().setRotation(1, 0));
    tick();
    EXPECT_TRUE(spinUntil([&] { return rotation() == 180; }, kTimeoutMs));
}

TEST_F(AutoPivotWithAgentsTest, TheSecondRoadAsksButNeverTurns)
{
    startWorld({MonitorSpec{}}, "i2c-service");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(delegate->isAppleSiliconChip());
    pollOnTestClock();
    ASSERT_EQ(access->setVcp(1, 0x85, 1), 0);
    tick();
    ASSERT_TRUE(spinUntil([this] { return !postsOf("autoPivotMonitorResponse").isEmpty(); }, kTimeoutMs));
    EXPECT_EQ(requests(), QStringList{QStringLiteral("1")});
    // The agent speaks no DDC/CI on this road: the orientation stays unread.
    EXPECT_EQ(postsOf("autoPivotMonitorResponse").last().value("autoPivotMonitorStatus").toInt(), 65535);
    // Even an answer with an orientation of a pivoting monitor turns nothing here.
    dmr::DistributedNotificationCenter::defaultCenter()->post(QStringLiteral("autoPivotMonitorResponse"), QString(),
                                                              {{"MonitorID", 1},
                                                               {"autoPivotMonitorStatus", 1},
                                                               {"isAutoPivotMonitor", 0x4055}});
    ASSERT_TRUE(spinUntil([this] { return postsOf("autoPivotMonitorResponse").size() == 2; }, kTimeoutMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(rotation(), 0);
}

}  // namespace
