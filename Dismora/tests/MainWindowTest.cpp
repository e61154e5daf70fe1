// The main window's states, checked on its widgets, with a picture of each.
#include "Dismora/core/AgentLauncher.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/CategoryViewController.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/GameSettings.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/NoMonitorConnectedView.h"
#include "Dismora/settings_ui/SettingsController.h"
#include "Dismora/settings_ui/TutorialPictures.h"
#include "Dismora/settings_ui/TutorialViewController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "testsupport/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using dmrtest::MonitorSpec;

// The tests set up monitors in the simulated world, start the application, then hand agent replies
// straight to the window's handlers. They read the outcome from its widgets and from the delegate,
// which holds the current display and the monitor list.
class MainWindowTest : public dmrtest::AppFixture {
protected:
    DMRMainWindowController& window() { return DMRMainWindowController::sharedDMRMainWindowController(); }
    // Pictures share one size, and a picture that cannot be saved fails the test.
    void shot(const char* name)
    {
        window().window()->resize(900, 600);
        // Lay out what changed since the last event loop turn, as the screen would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(
            window().window()->grab().save(dmrtest::screenshotPath(QStringLiteral("MainWindow-%1.png").arg(name))));
    }
    // The button keeps the name of its picture in a dynamic property, so its state can be compared
    // without looking at pixels.
    QString image(int n) { return window().monitorButton(n)->property("image").toString(); }
    // Asks whether the tab itself was hidden, not whether it is on screen: most of these tests
    // never show the window, and isVisible would then be false for every tab.
    bool tabShown(int viewId) { return !window().categoryView()->tab(viewId)->isHidden(); }
    // An agent's answer to the support question. A blackStabilizer of 255 means there is none, a
    // nonzero failed marks DDC/CI as not working, and modes holds three numbers separated by
    // "#$#".
    QVariantMap support(std::uint32_t id, int blackStabilizer, int failed = 0, const char* modes = "2049#$#0#$#0")
    {
        return {{"MonitorID", id}, {"SupportedPictureModeList", QString::fromLatin1(modes)},
                {"SupportedFreeSync", 0x4101}, {"ExtendedMonitorID", 0x12},
                {"currentBlackStabilizer", blackStabilizer}, {"IsDDCCIFailed", failed}, {"isAutoPivotMonitor", 0}};
    }
};

TEST_F(MainWindowTest, NoMonitor)
{
    // A display is attached, but from another vendor, so it must be treated as if no monitor were
    // there.
    MonitorSpec other;
    other.vendor = "ABC";
    other.name = "OTHER";
    loadWorld({other});
    makeDelegate();
    launchAndInitialise();
    EXPECT_EQ(window().getCurrentSelectedView(), 0);
    EXPECT_EQ(window().currentView(), window().noMonitorView());
    EXPECT_EQ(window().noMonitorView()->element()->text(),
              LocalizedStrings::localizedString(QStringLiteral("NO_QV_MONITOR_CONNECTED_VIEW_INFO_LOC_REF")));
    // The strip has four buttons counted from 0, while the menu's tabs are counted from 1 by their
    // view IDs.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(image(n), QStringLiteral("img_monitor_off"));
        EXPECT_FALSE(window().monitorButton(n)->isEnabled());
    }
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(window().categoryView()->tab(id)->isEnabled());
    // The preview's accessible name is a single space here, not an empty text.
    EXPECT_EQ(window().previewImage()->accessibleName(), QStringLiteral(" "));
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 0u);
    EXPECT_FALSE(delegate->statusMenu()->monitorSubmenu()->isEnabled());
    EXPECT_TRUE(delegate->statusMenu()->monitorSubmenu()->actions().isEmpty());
    shot("no-monitor");
}

TEST_F(MainWindowTest, OneMonitorWithAllPages)
{
    loadWorld({MonitorSpec{}});
    makeDelegate();
    launchAndInitialise();
    EXPECT_EQ(window().getCurrentSelectedView(), 1);
    // Despite its name, this picture marks the current monitor. Other listed monitors have
    // img_monitor_on, the place after the last one img_monitor_dot, and with no monitor at all the
    // four show img_monitor_off.
    EXPECT_EQ(image(0), QStringLiteral("img_monitor_disconnected"));
    EXPECT_EQ(image(1), QStringLiteral("img_monitor_dot"));
    EXPECT_FALSE(window().monitorButton(1)->isEnabled());
    EXPECT_EQ(window().selectedMonitorName()->text(), QStringLiteral("ZRT 27Q900"));
    // The reply goes straight to the handler, so the test does not wait for an agent. Handling it
    // enables the tabs and ends the initialisation phase checked below.
    window().handleDMRSupportedCommandReceiver(support(1, 10));
    for (int id = 1; id <= 4; ++id) {
        EXPECT_TRUE(tabShown(id)) << id;
        EXPECT_TRUE(window().categoryView()->tab(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(delegate->readIsAppInitInProgress());
    EXPECT_FALSE(window().pictureModeList().isEmpty());
    shot("one-monitor");

    // The extended model ID keeps its 10 bits.
    QVariantMap wide = support(1, 10);
    // 0x259 is 601 and needs 10 bits; cut to 8 bits it would become 0x59.
    wide.insert(QStringLiteral("ExtendedMonitorID"), 0x259);
    window().handleDMRSupportedCommandReceiver(wide);
    EXPECT_EQ(window().m_pCurrentMonitorExtendID, 0x259);

    // During a firmware update the window cannot be closed away.
    window().window()->show();
    delegate->IsFWUpdateInProgress = true;
    // close returns false when the window refuses the close event, so both the answer and the
    // window's visibility are checked.
    EXPECT_FALSE(window().window()->close());
    EXPECT_TRUE(window().window()->isVisible());
    // Lowered again so that the refusal does not outlast this part of the test.
    delegate->IsFWUpdateInProgress = false;

    // Without a black stabilizer the game page is hidden.
    window().handleDMRSupportedCommandReceiver(support(1, 255));
    EXPECT_FALSE(tabShown(4));
    EXPECT_TRUE(tabShown(3));
}

// Every layout's name stands whole inside the preview's frame.
TEST_F(MainWindowTest, ThePreviewShowsEveryLayoutNameWhole)
{
    loadWorld({MonitorSpec{}});
    makeDelegate();
    launchAndInitialise();
    QLabel* preview = window().previewImage();
    int layouts = 0;
    for (const auto& layout : StatusMenu::layouts()) {
        ++layouts;
        // Setting the mode alone does not redraw the preview; the update call that follows takes
        // the name from the delegate's current mode.
        delegate->setCurrentScreenSpliMode(layout.first);
        window().updateMonitorPreviewImage();
        const QString name = LocalizedStrings::localizedString(layout.second);
        EXPECT_EQ(preview->text(), name);
        // The label's margin is not part of contentsRect, so it is taken off each side to get the
        // area where text is really drawn.
        const QRect room = preview->contentsRect().adjusted(preview->margin(), preview->margin(), -preview->margin(),
                                                             -preview->margin());
        // Measured with the label's own alignment and wrapping, so that the result matches what it
        // paints.
        const int flags = int(preview->alignment()) | (preview->wordWrap() ? int(Qt::TextWordWrap) : 0);
        // The returned rectangle may be larger than the room given. A word too wide to wrap, or
        // one line too many, makes it stick out, and the contains check then fails.
        const QRect needed = preview->fontMetrics().boundingRect(room, flags, name);
        EXPECT_TRUE(room.contains(needed)) << name.toStdString() << " needs " << needed.width() << "x"
                                           << needed.height() << " within " << room.width() << "x" << room.height();
    }
    // Guards the loop above: an empty or shortened layout list would otherwise pass without
    // checking anything.
    EXPECT_EQ(layouts, 13);
    delegate->setCurrentScreenSpliMode(QStringLiteral("DoubleBalanced"));
    window().updateMonitorPreviewImage();
    shot("preview-two-lines");
}

TEST_F(MainWindowTest, SeveralMonitorsSwitchTheCurrentOne)
{
    // The first monitor keeps the default ID 1; the others need an ID and serial of their own to
    // count as separate displays.
    MonitorSpec a, b, c;
    b.id = 2;
    b.serial = 2;
    b.name = "ZRT 32Q";
    c.id = 3;
    c.serial = 3;
    c.name = "ZRT 24Q";
    loadWorld({a, b, c});
    makeDelegate();
    launchAndInitialise();
    // Recording starts after launch, so that start-up postings do not mix with those of the
    // switch.
    record({QStringLiteral("MonitorChangeNotification"), QStringLiteral("ISDMRSupportrd")});
    EXPECT_EQ(image(2), QStringLiteral("img_monitor_on"));
    EXPECT_EQ(image(3), QStringLiteral("img_monitor_dot"));
    // Buttons count from 0, so button 1 chooses the second monitor, display 2.
    window().monitorButton(1)->click();
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 2u);
    EXPECT_EQ(delegate->m_cPreviousDisplayID, 1u);
    EXPECT_EQ(image(1), QStringLiteral("img_monitor_disconnected"));
    EXPECT_EQ(image(0), QStringLiteral("img_monitor_on"));
    EXPECT_EQ(window().selectedMonitorName()->text(), QStringLiteral("ZRT 32Q"));
    // Postings arrive through the event loop, so the test waits until both are in. The change
    // notification must come first; of the second only the arrival is checked.
    ASSERT_TRUE(spinUntil([this] { return posted.size() >= 2; }));
    EXPECT_EQ(posted[0].first, QStringLiteral("MonitorChangeNotification"));
    EXPECT_EQ(posted[0].second.value(QStringLiteral("MonitorID")).toString(), QStringLiteral("2"));
    shot("several-monitors");

    // The status menu lists the monitors and ticks the current one; picking
    // one there switches like its button.
    QMenu* monitors = delegate->statusMenu()->monitorSubmenu();
    // The menu's entries follow the same order as the strip, so entry 2 below is display 3.
    ASSERT_EQ(monitors->actions().size(), 3);
    EXPECT_TRUE(monitors->isEnabled());
    EXPECT_TRUE(monitors->actions().at(1)->isChecked());
    EXPECT_FALSE(monitors->actions().at(0)->isChecked());
    monitors->actions().at(2)->trigger();
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 3u);
    EXPECT_TRUE(monitors->actions().at(2)->isChecked());
}

TEST_F(MainWindowTest, MonitorStripAndSplitPageFollowTheListAgain)
{
    // One more monitor than the strip has buttons, so the list is longer than what the strip can
    // show.
    std::vector<MonitorSpec> five(5);
    for (std::uint32_t k = 0; k < five.size(); ++k) {
        five[k].id = k + 1;
        five[k].serial = k + 1;
    }
    loadWorld(five);
    makeDelegate();
    launchAndInitialise();
    ASSERT_EQ(delegate->m_cObjMonitorListPtr.size(), 5);

    // Choosing the current monitor again still asks for the installed applications.
    const int queries = window().applicationLists().queriesRun();
    window().onMonitorChange(0);
    EXPECT_EQ(window().applicationLists().queriesRun(), queries + 1);

    // Handing the controls back after a popup enables the first four buttons.
    window().enableDisbaleControlDuringSettingUI(true);
    // Here true takes the controls away for a popup and false gives them back. Afterwards even the
    // button of the current monitor is enabled, which after an ordinary start is not so.
    window().enableDisbaleControlDuringSettingUI(false);
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(window().monitorButton(n)->isEnabled()) << n;

    // A layout report brings the split page back over the no-monitor view
    // once monitors are listed, and leaves any other page alone.
    struct Case {
        int shown;
        bool splitPageAfter;
    };
    // View 0 is the no-monitor view and must give way to the split page, view 1 is the split page
    // itself, and 2 and 4 stand for pages the user opened and must keep.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        window().loadDesiredView(c.shown);
        window().updateScreenSplitView();
        EXPECT_EQ(window().currentView() == window().screenSplitPage(), c.splitPageAfter);
    }
}

TEST_F(MainWindowTest, MirroredDisplaysShowTheMirrorText)
{
    MonitorSpec a, b;
    b.id = 2;
    b.serial = 2;
    // The second display only repeats the first. Mirroring empties the monitor list altogether, so
    // not even the first one is offered.
    b.mirrorOf = 1;
    loadWorld({a, b});
    makeDelegate();
    launchAndInitialise();
    EXPECT_TRUE(delegate->fetchIsMirrorMode());
    EXPECT_TRUE(delegate->m_cObjMonitorListPtr.isEmpty());
    // View 7 has its own number but uses the no-monitor view's element with another text.
    EXPECT_EQ(window().getCurrentSelectedView(), 7);
    EXPECT_EQ(window().noMonitorView()->element()->text(),
              LocalizedStrings::localizedString(QStringLiteral("MIRROR_MODE_ENABLE_POPUP_MSG_LOC_REF")));
    EXPECT_TRUE(delegate->agents().runningDisplays().isEmpty());
    // With no agent running no support reply can arrive, so the initialisation has to end without
    // one.
    EXPECT_FALSE(delegate->readIsAppInitInProgress());
    shot("mirror");
}

TEST_F(MainWindowTest, UnsupportedMonitorOffersScreenSplitOnly)
{
    loadWorld({MonitorSpec{}});
    makeDelegate();
    launchAndInitialise();
    struct Case {
        const char* name;
        QVariantMap reply;
    };
    // Two separate reasons for the same result: the first reply lists modes but reports a DDC/CI
    // failure, the second reports no failure but has 0 in all three mode fields.
    for (const Case& c : {Case{"DDC/CI failed", support(1, 10, 1)}, Case{"no picture modes", support(1, 10, 0, "0#$#0#$#0")}}) {
        SCOPED_TRACE(c.name);
        window().handleDMRSupportedCommandReceiver(c.reply);
        EXPECT_TRUE(tabShown(1));
        EXPECT_FALSE(tabShown(2));
        EXPECT_FALSE(tabShown(3));
        EXPECT_FALSE(tabShown(4));
        EXPECT_EQ(window().getCurrentSelectedView(), 1);
        // Level 5 is the stored form of the split-page-only menu, kept with the monitor's own
        // record.
        EXPECT_EQ(delegate->readDisplayInfoByID(1)->m_eSupportedMenu, 5);
    }
    shot("unsupported");
}

TEST_F(MainWindowTest, TopBarOpensTutorialAndSettingsOverTheMainWindow)
{
    // The second monitor is needed for handedBack: with just one, button 1 would be disabled even
    // when the controls are free.
    MonitorSpec a, b;
    b.id = 2;
    b.serial = 2;
    b.name = "ZRT 32Q";
    loadWorld({a, b});
    makeDelegate();
    launchAndInitialise();
    QWidget* main = window().window();
    main->setGeometry(100, 80, 900, 600);
    main->show();
    NavigationViewController* bar = window().readNavigationViewController();
    QMenu* monitors = delegate->statusMenu()->monitorSubmenu();
    // The state in which the main window can be used: strip, monitor menu and both top bar buttons
    // are live. It is checked first, before anything is opened, so that later calls prove a return
    // to it.
    auto handedBack = [&] {
        EXPECT_TRUE(window().monitorButton(1)->isEnabled());
        EXPECT_TRUE(monitors->isEnabled());
        EXPECT_TRUE(bar->tutorialButton()->isEnabled());
        EXPECT_TRUE(bar->settingsButton()->isEnabled());
    };
    handedBack();

    // The tutorial lies over the whole of the main window's content.
    QTest::mouseClick(bar->tutorialButton(), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // after closing.
    QPointer<TutorialViewController> tutorial = bar->tutorialViewController();
    ASSERT_TRUE(tutorial);
    EXPECT_EQ(tutorial->parentWidget(), main);
    EXPECT_TRUE(tutorial->isVisible());
    // The tutorial is a child widget, so its geometry is in the main window's own coordinates and
    // starts at 0,0, unlike the window's position on the screen.
    EXPECT_EQ(tutorial->geometry(), main->rect());
    // childAt finds the topmost widget, so this shows that the tutorial lies in front of the page
    // and not behind it.
    EXPECT_TRUE(tutorial->isAncestorOf(main->childAt(main->rect().center())));
    // Each page pictures the window's own page, with a marker for each
    // numbered explanation on the control it names, as far as the window
    // shows that control.
    const std::vector<QWidget*> marked[] = {
        {window().monitorButton(0), window().screenSplitPage()->positionButton()},
        {window().categoryView()->tab(2), window().categoryView()->tab(4), window().picturePage()->applyAllButton()},
        {window().readMyApplicationPresetController()->table(),
         window().readMyApplicationPresetController()->editButton()}};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        // The tutorial opens on page 1, so going forward is needed just for the later two.
        if (page > 1)
            tutorial->forwardButtonPressed();
        const QPixmap shown = tutorial->picture()->pixmap();
        EXPECT_GE(shown.width(), 300);
        EXPECT_GE(shown.height(), 150);
        EXPECT_TRUE(tutorial->picture()->text().isEmpty());
        // Drawing a picture selects its tab for a moment; the choice is noted beforehand so that
        // its return can be checked.
        std::vector<bool> chosen;
        for (int id = 1; id <= 4; ++id)
            chosen.push_back(window().categoryView()->tab(id)->isChecked());
        // Drawn a second time because the tutorial's label gives just a pixmap, while the checks
        // need the marker rectangles.
        const TutorialPictures::Picture drawn = TutorialPictures::render(window(), page);
        EXPECT_EQ(drawn.image.size(), main->size());
        // The picture's own tab is chosen only while it is drawn.
        for (int id = 1; id <= 4; ++id)
            EXPECT_EQ(window().categoryView()->tab(id)->isChecked(), chosen[static_cast<std::size_t>(id - 1)]) << id;
        const std::vector<QWidget*>& targets = marked[page - 1];
        EXPECT_EQ(drawn.markers.size(), static_cast<int>(targets.size()));
        // The markers are indexed below, so a wrong count must end this page; continue still lets
        // the other pages be tested.
        if (drawn.markers.size() != static_cast<int>(targets.size()))
            continue;
        const QImage image = drawn.image.toImage();
        // The visibility of a page's own controls is judged relative to the page. The page may lie
        // behind another one, and measured against the main window its controls would then count
        // as hidden although the picture shows them.
        QWidget* pictured = page == 1 ? static_cast<QWidget*>(window().screenSplitPage())
                            : page == 2 ? static_cast<QWidget*>(window().picturePage())
                                        : static_cast<QWidget*>(window().readMyApplicationPresetController());
        for (std::size_t k = 0; k < targets.size(); ++k) {
            // The marker keeps its place in the list even when its control is not shown; its
            // rectangle is then null.
            const QRect disc = drawn.markers[static_cast<int>(k)];
            // Shown with its page, or with the window for the menu and strip.
            const bool shown = targets[k]->isVisibleTo(pictured->isAncestorOf(targets[k]) ? pictured : main);
            EXPECT_EQ(disc.isNull(), !shown) << "marker " << k + 1;
            if (!shown)
                continue;
            // The picture is as large as the main window, so a position mapped to the window is
            // also the position in the picture.
            const QRect target(targets[k]->mapTo(main, QPoint(0, 0)), targets[k]->size());
            // The marker need not lie on the control: its centre may be up to 20 pixels outside
            // the edges.
            EXPECT_TRUE(target.adjusted(-20, -20, 20, 20).contains(disc.center())) << "marker " << k + 1;
            EXPECT_TRUE(image.rect().contains(disc));
            // Below the number, inside the disc.
            EXPECT_EQ(image.pixelColor(disc.center() + QPoint(0, 10)), TutorialPictures::markerColour());
        }
        EXPECT_TRUE(main->grab().save(dmrtest::screenshotPath(QStringLiteral("MainWindow-tutorial-%1.png").arg(page))));
    }
    QTest::mouseClick(tutorial->closeButton(), Qt::LeftButton);
    // The bar forgets the tutorial at once, while the object itself lives until its deferred
    // deletion is delivered below.
    EXPECT_EQ(bar->tutorialViewController(), nullptr);
    // Delivers the pending deletion right away, since no event loop is running that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tutorial);
    handedBack();

    // Settings: a child window centred over the main window and a grey
    // backdrop; the main window's controls wait until it closes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round proves that settings can be opened again after its first window has
        // been closed and destroyed.
        QTest::mouseClick(bar->settingsButton(), Qt::LeftButton);
        QPointer<SettingsController> settings = bar->readSettingsController();
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->isWindow());
        EXPECT_EQ(settings->parentWidget(), main);
        EXPECT_TRUE(settings->isVisible());
        // Both are windows of their own, so both rectangles are in screen coordinates. With the
        // main window at 100,80 and 900 by 600 large, the common centre is 549,379.
        EXPECT_EQ(settings->geometry().center(), main->geometry().center());
        ASSERT_TRUE(bar->grayWindow());
        EXPECT_TRUE(bar->grayWindow()->isVisible());
        // The backdrop is a child of the main window, hence compared with rect and not with
        // geometry.
        EXPECT_EQ(bar->grayWindow()->geometry(), main->rect());
        // A point inside the tutorial button belongs to the backdrop, so a click there cannot
        // reach the button.
        EXPECT_EQ(main->childAt(bar->tutorialButton()->mapTo(main, QPoint(2, 2))), bar->grayWindow());
        EXPECT_FALSE(window().monitorButton(1)->isEnabled());
        EXPECT_FALSE(monitors->isEnabled());
        EXPECT_FALSE(main->close());
        EXPECT_TRUE(main->isVisible());
        if (round == 0) {
            QPixmap shot = main->grab();
            QPainter painter(&shot);
            // Grabbing the main window leaves out the settings, which are a separate window. They
            // are painted in at the distance between the two screen positions.
            painter.drawPixmap(settings->geometry().topLeft() - main->geometry().topLeft(), settings->grab());
            // Painting must be finished before the pixmap is saved.
            painter.end();
            EXPECT_TRUE(shot.save(dmrtest::screenshotPath(QStringLiteral("MainWindow-settings.png"))));
        }

        QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
        EXPECT_EQ(bar->readSettingsController(), nullptr);
        // The backdrop is hidden but still exists, as opposed to the settings window, which is
        // destroyed.
        EXPECT_FALSE(bar->grayWindow()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(settings);
        handedBack();
    }

    // A close event with no settings window open only drops the backdrop.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"));
    EXPECT_EQ(bar->readSettingsController(), nullptr);
    handedBack();
}

// Each tutorial picture shows its page as the user would find it for the
// current monitor on a fresh start, before any page was opened: its picture
// mode, values and auto pivot, Apply all only with another monitor to apply
// to, the preset switch as stored with Edit and Reset live exactly while it
// is on; and markers only on controls that the menu level shows.
TEST_F(MainWindowTest, TutorialPicturesShowThePagesSetUpForTheCurrentMonitor)
{
    loadWorld({MonitorSpec{}});
    makeDelegate();
    launchAndInitialise();
    // The agent's first status reply, as it arrives at start-up.
    delegate->extractAndSaveMonitorDetailsFrom({{"MonitorID", 1},
                                                {"currentBrightnesss", 37},
                                                {"currentContrast", 64},
                                                {"SupportedPictureModeList", "2049#$#0#$#2"},
                                                {"currentPicModeIndex", 28},
                                                {"IsAutoPivotSupported", 1},
                                                {"currentBlackStabilizer", 10}});
    QWidget* main = window().window();
    main->resize(900, 600);
    MonitorSettingsPicture* picture = window().picturePage();
    MyApplicationPresetController* presets = window().readMyApplicationPresetController();
    // The path and the storage ID come from the delegate, so the test writes to the same entries
    // that the application reads.
    const QString plist = delegate->m_cObjDMR_Plist_Path;
    const QString storage = delegate->getStorageID(1);
    struct Case {
        const char* what;
        int blackStabilizer;  // 255: no game page, its tab hidden
        bool presetsOn;
    };
    const Case cases[] = {{"every page", 10, true}, {"no game page", 255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sent for each case, since the black stabilizer value decides whether the game tab is
        // there when the pictures are drawn.
        window().handleDMRSupportedCommandReceiver(support(1, c.blackStabilizer));
        EXPECT_EQ(window().getCurrentSelectedView(), 1);
        // Written to the file and not set through the switch: the presets page must pick the value
        // up from storage when its picture is drawn.
        MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist, storage, c.presetsOn);

        // Drawing also sets up the page, which is why its widgets can be checked right after,
        // though nobody opened it.
        const TutorialPictures::Picture monitorSettings = TutorialPictures::render(window(), 2);
        EXPECT_EQ(picture->pictureModeBox()->currentText(), QStringLiteral("FPS Game 1"));
        EXPECT_EQ(picture->pictureModeBox()->count(), 3);
        EXPECT_EQ(picture->brightnessValue()->text(), QStringLiteral("(37)"));
        EXPECT_EQ(picture->brightnessSlider()->value(), 37);
        EXPECT_EQ(picture->contrastValue()->text(), QStringLiteral("(64)"));
        EXPECT_TRUE(picture->autoPivotSwitch()->isVisibleTo(picture));
        EXPECT_TRUE(picture->autoPivotSwitch()->isChecked()) << "never stored counts as on";
        EXPECT_FALSE(picture->applyAllButton()->isEnabled()) << "one monitor";
        // There are three places in both cases. Without a game page the middle marker is null
        // instead of left out, so the last one keeps index 2.
        EXPECT_EQ(monitorSettings.markers.size(), 3);
        // The count has to be right before the markers are indexed; a wrong one has already been
        // reported above.
        if (monitorSettings.markers.size() == 3) {
            EXPECT_FALSE(monitorSettings.markers[0].isNull());
            EXPECT_EQ(monitorSettings.markers[1].isNull(), c.blackStabilizer == 255) << "the game tab's marker";
            EXPECT_FALSE(monitorSettings.markers[2].isNull());
        }

        const TutorialPictures::Picture applicationPresets = TutorialPictures::render(window(), 3);
        EXPECT_EQ(presets->toggleButton()->isChecked(), c.presetsOn);
        EXPECT_EQ(presets->editButton()->isEnabled(), c.presetsOn);
        // Edit and Reset follow the stored switch: both are live in the first case and disabled in
        // the second.
        EXPECT_EQ(presets->resetButton()->isEnabled(), c.presetsOn);
        EXPECT_EQ(applicationPresets.markers.size(), 2);
        EXPECT_EQ(window().getCurrentSelectedView(), 1) << "the pictures leave the page shown";
        EXPECT_TRUE(monitorSettings.image.save(
            dmrtest::screenshotPath(QStringLiteral("MainWindow-tutorial-picture-2-%1.png").arg(c.blackStabilizer))));
        EXPECT_TRUE(applicationPresets.image.save(
            dmrtest::screenshotPath(QStringLiteral("MainWindow-tutorial-picture-3-%1.png").arg(c.presetsOn))));
    }

    // The first page says where the monitor strip lies: at the top right.
    TutorialViewController tutorial({TutorialPictures::render(window(), 1).image, QPixmap(), QPixmap()});
    EXPECT_TRUE(tutorial.picture()->accessibleName().contains(QStringLiteral("located Right top")))
        << tutorial.picture()->accessibleName().toStdString();
    // The accessible text names a place, so the real layout is compared with it: in a window of
    // 900 by 600 the button's centre must lie right of 450 and above 300.
    const QRect strip(window().monitorButton(0)->mapTo(main, QPoint(0, 0)), window().monitorButton(0)->size());
    EXPECT_GT(strip.center().x(), main->width() / 2);
    EXPECT_LT(strip.center().y(), main->height() / 2);
}

TEST_F(MainWindowTest, LoadingWritesTheMonitorsMissingDefaultsAndKeepsWhatIsStored)
{
    const QString plist = QString::fromStdString(dmr::Paths::appSettingsFile());
    // Written out because the file is filled before a delegate exists that could be asked. The
    // delegate's own answer is compared with it after launch.
    const QString storage = QStringLiteral("ZRT 27Q900_23500_1001");
    const QString mode = MonitorSettingsStore::key(storage, "DefaultPictureMode");
    const QString preset = MonitorSettingsStore::key(storage, "DefaultPreset");
    // Breaks off inside a key, so it cannot be read as a property list.
    const QByteArray damaged("<?xml version=\"1.0\"?><plist><dict><key>half");
    struct Case {
        const char* name;
        QVariantMap stored;  // written before launch; empty for no file
        bool damagedFile;
        QVariantMap expected;  // the file's entries afterwards
        qulonglong pictureMode;
        // A missing switch counts as on in the window although false is written to the file: the
        // first case expects true here and false there. A stored false is respected, so the third
        // case expects it in both.
        bool presetSwitch;  // the window's switch
    } cases[] = {
        {"no file", {}, false, {{mode, 0}, {preset, false}}, 0, true},
        {"both stored",
         {{mode, 32}, {preset, true}, {"Other", "kept"}},
         false,
         {{mode, 32}, {preset, true}, {"Other", "kept"}},
         32,
         true},
        {"switch stored off, mode missing", {{preset, false}}, false, {{mode, 0}, {preset, false}}, 0, false},
        {"mode stored, switch missing", {{mode, 45}}, false, {{mode, 45}, {preset, false}}, 45, true},
        {"damaged file", {}, true, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file that the case before it left behind.
        QFile::remove(plist);
        // The folder must exist before the test can write the file itself. The result is also
        // tested by hand, because an assertion would end the remaining cases too.
        const bool made = dmr::Paths::ensureParentDir(plist.toStdString());
        EXPECT_TRUE(made);
        if (!made)
            continue;
        if (c.damagedFile) {
            QFile file(plist);
            const bool opened = file.open(QIODevice::WriteOnly);
            EXPECT_TRUE(opened);
            if (!opened)
                continue;
            file.write(damaged);
        }
        // With nothing stored the loop does not run, so the "no file" case really launches without
        // a file.
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            EXPECT_TRUE(PlistFile::setValueForKey(plist, it.value(), it.key()));
        loadWorld({MonitorSpec{}});
        makeDelegate();
        launchAndInitialise();
        EXPECT_EQ(delegate->getStorageID(1), storage);
        // The expected keys are built from this ID; with another one the comparisons below would
        // say nothing.
        if (delegate->getStorageID(1) != storage)
            continue;
        EXPECT_EQ(window().defaultPictureMode(), c.pictureMode);
        EXPECT_EQ(window().defaultPreset(), c.presetSwitch);
        // The window must still start with the defaults, 0 and on, while the file keeps its bytes
        // exactly, so that whatever can be saved from it is not lost.
        if (c.damagedFile) {
            QFile file(plist);
            const bool reopened = file.open(QIODevice::ReadOnly);
            EXPECT_TRUE(reopened);
            if (!reopened)
                continue;
            EXPECT_EQ(file.readAll(), damaged) << "a file that cannot be read is never written over";
            continue;
        }
        const QVariantMap root = PlistFile::rootDictionary(plist);
        // Checks the expected entries one by one. The "Other" entry shows that adding defaults
        // does not drop keys the window knows nothing of.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(root.value(it.key()), it.value()) << qPrintable(it.key());
        // The delegate goes before the next case removes and refills the file it works with.
        delegate.reset();
    }
}

TEST_F(MainWindowTest, TheKeyboardGoesFromTheTopBarThroughTheSelectedMonitorTheMenuAndThePage)
{
    loadWorld({MonitorSpec{}, dmrtest::secondMonitor()});
    makeDelegate();
    launchAndInitialise();
    // With the second monitor current, the selected button is not the first in the strip, so an
    // order that merely follows button numbers would fail.
    window().monitorButton(1)->click();
    window().handleDMRSupportedCommandReceiver(support(2, 10, 0, "17#$#0#$#128"));
    QWidget* top = window().window();
    top->show();
    // Key focus is tracked in the active window, so without this focusWidget would not report
    // where Tab leads.
    QApplication::setActiveWindow(top);
    top->activateWindow();
    // Sets the focus itself before pressing Tab, so each step stands alone and one wrong step does
    // not shift those after it.
    auto tabFrom = [](QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), w) << w->metaObject()->className() << " takes no focus";
        QTest::keyClick(w, Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    // The top bar leads through the selected monitor (the second) and the
    // other one to the preview, the monitor's name and the main menu.
    const std::vector<QWidget*> strip{window().readNavigationViewController()->lastView(), window().monitorButton(1),
                                      window().monitorButton(0), window().previewImage(),
                                      window().selectedMonitorName(), window().categoryView()->firstView()};
    // Six views give five steps; the loop stops before the last, which has no successor here.
    for (std::size_t i = 0; i + 1 < strip.size(); ++i)
        EXPECT_EQ(tabFrom(strip[i]), strip[i + 1]) << "step " << i;

    // Each page begins with its information icon and ends as its own order
    // ends; the menu leads in, the page's end to the window's title, and
    // that to the top bar.
    MonitorSettingsPicture* picture = window().picturePage();
    MyApplicationPresetController* presets = window().readMyApplicationPresetController();
    // Tab passes over hidden and disabled widgets, so prepare makes the page's last view reachable
    // where a plain load may not.
    const struct {
        int viewId;
        QWidget* last;
        std::function<void()> prepare;  // what the page needs to show its last view
    } pages[] = {
        {1, window().screenSplitPage()->layoutButton(ScreenSplitViewController::kButtons), [] {}},
        // The firmware section as the page shows it for a known model linked alone.
        {2, picture->firmwareNotificationSwitch(),
         [picture] { picture->firmwareNotificationSwitch()->parentWidget()->show(); }},
        // The table is live while application presets are on.
        {3, presets->table(), [presets] {
             // A click toggles, so it is made only when the switch is off; otherwise it would turn
             // the presets off and disable the table.
             if (!presets->toggleButton()->isChecked())
                 presets->toggleButton()->click();
         }},
        {4, window().gamePage()->blackStabilizerPlus(), [] {}}};
    for (const auto& c : pages) {
        SCOPED_TRACE(c.viewId);
        window().loadDesiredView(c.viewId);
        QCoreApplication::processEvents();
        // Runs after the page is loaded and its events are processed, so that it changes the page
        // as the user would find it.
        c.prepare();
        QWidget* page = window().currentView();
        auto* icon = page->findChild<InfoIcon*>();
        if (!icon) {
            // Recorded without leaving the test, so the remaining pages are still walked.
            ADD_FAILURE() << "no information icon";
            continue;
        }
        EXPECT_EQ(tabFrom(window().categoryView()->lastView()), icon) << "the menu leads to the information icon";
        QWidget* last = nullptr;
        int steps = 0;
        // Presses Tab until the focus leaves the page; last then holds the final view inside it.
        // The limit of 200 steps ends the walk if a page's order leads back into itself.
        for (QWidget* w = icon; page->isAncestorOf(w) && steps < 200; w = QApplication::focusWidget(), ++steps) {
            last = w;
            QTest::keyClick(w, Qt::Key_Tab);
        }
        EXPECT_EQ(last, c.last) << "the page ends at a " << (last ? last->metaObject()->className() : "nothing");
        // The walk stopped on the first view outside the page, so the focus is still there and
        // must be the title.
        EXPECT_EQ(QApplication::focusWidget(), window().readNavigationViewController()->titleView())
            << "the page leads to the window's title";
        EXPECT_EQ(tabFrom(window().readNavigationViewController()->titleView()),
                  window().readNavigationViewController()->firstView())
            << "and the title to the top bar";
    }
}

}  // namespace
