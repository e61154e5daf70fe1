// The picture page's firmware section on the virtual monitor behind its NXP
// bridge: what it shows, its version line, and what Run, Open, History, the
// notification switch and the USB plug events start.
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/firmware_service/FirmwareModelTable.h"
#include "Dismora/firmware_service/tests/SleepHold.h"
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "Dismora/firmware_ui/tests/DialogFixture.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>

namespace fwuitest {
namespace {

using View = FirmwareUpdatePopUp::View;

// Tests start with the main window on view 2 and the page just updated. SetUp() does not wait for
// the version reader, so a test that needs the version line or a quiet monitor first spins until
// isVersionReaderRunning() is false.
class PicturePageFirmware : public DialogFixture {
protected:
    // The base set-up has to come first, because mainWindow() is used right after it. A null page
    // is a fatal failure here, and googletest then skips the test body, so the tests can use page
    // unchecked.
    void SetUp() override
    {
        DialogFixture::SetUp();
        mainWindow().loadDesiredView(2);
        page = mainWindow().picturePage();
        ASSERT_TRUE(page);
        page->updateFWVersionInfo();
    }

    // The assertion returns from this helper and not from the test: a hidden button gets no click,
    // the failure is recorded, and the caller goes on to its next line.
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void noNetwork()
    {
        nlohmann::json document = nlohmann::json::object();
        document["network"] = nlohmann::json{{"reachable", false}};
        world->setSections(document);
    }

    MonitorSettingsPicture* page = nullptr;
};

TEST_F(PicturePageFirmware, TheSectionShowsTheVersionsOfAKnownModel)
{
    EXPECT_TRUE(page->firmwareSection()->isVisible());
    EXPECT_TRUE(page->firmwareRunButton()->isVisible());
    ASSERT_TRUE(spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000));
    const QString line = page->getFirmWareVersionString();
    // Only the shape and the second version are fixed. A line such as "(3.00, 4.05)" passes
    // whatever its first number is, while "3.00, 4.05" without the brackets fails.
    EXPECT_TRUE(line.startsWith(u'(') && line.endsWith(QStringLiteral(", 4.05)"))) << qPrintable(line);
    // geometry() is relative to the parent widget, so moving a button into another container
    // changes these numbers even when it looks the same on screen.
    EXPECT_EQ(page->firmwareRunButton()->geometry(), QRect(345, 0, 110, 25));
    EXPECT_EQ(page->firmwareHistoryButton()->geometry(), QRect(463, 31, 110, 25));
    shot(mainWindow().window(), "picture-page-firmware");

    // A model the tables do not know hides the whole section.
    mainWindow().m_pCurrentMonitorID = 0x4000 | (9 << 8);
    // The id just set is 0x4000 | 0x0900 = 0x4900. The page is updated again so that the section
    // is judged by the new id and not by the one SetUp() used.
    page->updateFWVersionInfo();
    EXPECT_FALSE(page->firmwareSection()->isVisible());
}

TEST_F(PicturePageFirmware, RunAndOpenNeedOneLinkedMonitorAndRunANetwork)
{
    publish(kPackage, entries(), password().toStdString());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool run;
        View view;
    };
    // The cases share one world and build on each other, so their order matters. The second plugs
    // in another bridge, the third arranges nothing because it needs that bridge still there, and
    // the fourth goes back to one device before it takes the network away.
    const std::vector<Case> cases = {
        {"run with an update known", [] {}, true, View::Notice},
        {"open with two monitors linked", [this] { plugBridge(); }, false, View::MoreMonitors},
        {"run with two monitors linked", [] {}, true, View::MoreMonitors},
        {"run without network",
         [this] {
             // Leaves just the first device plugged: with keys A and B, A is set to true and B to
             // false. The first key stays plugged throughout, so front() names the same device in
             // each round.
             for (const auto& d : world->usb().enumerate())
                 world->usb().setPlugged(d.key, d.key == world->usb().enumerate().front().key);
             noNetwork();
         },
         true, View::NetworkFailure},
    };
    for (const Case& c : cases) {
        c.arrange();
        click(c.run ? page->firmwareRunButton() : page->firmwareOpenButton());
        // A case that does not reach its view is recorded and skipped, so the cases after it still
        // run.
        const bool settled = spinUntil([c] { return dialog().currentView() == c.view; }, 60000);
        EXPECT_TRUE(settled) << c.what;
        if (!settled)
            continue;
        EXPECT_TRUE(window().isVisible()) << c.what;
        EXPECT_TRUE(mainWindowGrey()) << c.what;
        // A disabled button ignores the click, and the window must be closed before the next case
        // can show that its own click opened it and greyed the main window.
        window().closeButton()->setEnabled(true);
        click(window().closeButton());
        EXPECT_FALSE(mainWindowGrey()) << c.what;
        EXPECT_FALSE(delegate->IsFWUpdateInProgress) << c.what;
    }
}

TEST_F(PicturePageFirmware, RunAsksForTheThunderboltFirmwareWithoutHoldingTheInterface)
{
    // The Thunderbolt-4 model with the latest monitor firmware, a newer
    // controller firmware, and a server that answers a second late.
    fwui::Tables t = fwui::Tables::current();
    // The list is replaced and not added to, so the virtual monitor's product number is its one
    // entry.
    t.tbt4ModelNumbers = {dmrtest::MonitorSpec{}.product};
    fwui::Tables::install(t);
    // With these versions installed the published package offers nothing newer, which the
    // LatestInstalled result at the end depends on.
    installed = {{"scalarversion", "3.50"}, {"nxpversion", "4.06"}};
    publish(kPackage, entries(), password().toStdString());
    publishNewerController();
    // The delay leaves a gap between the request and its answer, in which the test can look at the
    // interface.
    server->setLatencyMs(1000);
    TBTFWUpdateWindowController& thunderbolt = TBTFWUpdateWindowController::sharedInstance();
    // Time goes on in small steps until what is waited for has happened.
    const auto advanceUntil = [this](const std::function<bool()>& happened) {
        return spinUntil(
            [&] {
                // Tested before each step, so the clock stops as soon as the event is seen. That
                // keeps the time from running on past the request to its answer.
                if (happened())
                    return true;
                clock->advance(std::chrono::milliseconds(100));
                return false;
            },
            60000);
    };
    click(page->firmwareRunButton());
    ASSERT_TRUE(advanceUntil([this] { return asked(QStringLiteral("TBT4_FWLatestVersion.txt")); }));
    // The controller's answer is due; the interface thread goes on meanwhile.
    bool turned = false;
    QMetaObject::invokeMethod(
        &recorder, [&turned] { turned = true; }, Qt::QueuedConnection);
    // The queued call runs only when the event loop turns; a direct call would have set the flag
    // at once and proved nothing. The clock is not advanced during this wait.
    ASSERT_TRUE(spinUntil([&turned] { return turned; }, 60000));
    EXPECT_FALSE(thunderbolt.isShown());
    // The flag is still down after the click and goes up by the time the window is shown. It is
    // what makes the window's close go on to the monitor's firmware.
    EXPECT_FALSE(delegate->m_bFWPopUpAfterTBT);
    ASSERT_TRUE(advanceUntil([&thunderbolt] { return thunderbolt.isShown(); }));
    EXPECT_TRUE(delegate->m_bFWPopUpAfterTBT);
    EXPECT_TRUE(mainWindowGrey());
    // Its close starts the monitor's download, which finds nothing newer.
    server->setLatencyMs(0);
    click(thunderbolt.closeButton());
    EXPECT_FALSE(delegate->m_bFWPopUpAfterTBT);
    EXPECT_EQ(waitForResult(), View::LatestInstalled);
    click(window().confirmButton());
    EXPECT_FALSE(mainWindowGrey());
}

TEST_F(PicturePageFirmware, RunOnAnotherModelAsksNothingOfTheThunderboltFirmware)
{
    fwui::Tables t = fwui::Tables::current();
    // The list is not empty but names the product number one above the virtual monitor's, so only
    // the match fails.
    t.tbt4ModelNumbers = {dmrtest::MonitorSpec{}.product + 1u};
    fwui::Tables::install(t);
    installed = {{"scalarversion", "3.50"}, {"nxpversion", "4.06"}};
    publish(kPackage, entries(), password().toStdString());
    // A newer controller is on offer all the same, so the absent request below comes from the
    // model and not from an empty server.
    publishNewerController();
    click(page->firmwareRunButton());
    EXPECT_EQ(waitForResult(), View::LatestInstalled);
    // Looked at after the result has arrived, when a request made by the click would already be on
    // record.
    EXPECT_FALSE(asked(QStringLiteral("TBT4_FWLatestVersion.txt")));
    EXPECT_FALSE(TBTFWUpdateWindowController::sharedInstance().isShown());
    click(window().confirmButton());
}

TEST_F(PicturePageFirmware, ButtonsWaitWhileAnUpdateRuns)
{
    // The reader has to be done before the hold is set, so that what is held below is the update
    // and not the reader.
    ASSERT_TRUE(spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000));
    const QString zip = root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
    ASSERT_TRUE(fwtest::writePackage(zip, entries(), password().toStdString()));
    // Set before the update starts, so that its sleep cannot slip by. From waitUntilHeld() to
    // release() the update stands still and the clicks fall in the middle of it.
    fwtest::SleepHold hold(clock);
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    ASSERT_TRUE(hold.waitUntilHeld());
    // No view of the page's buttons takes the place of the update's result.
    click(page->firmwareRunButton());
    click(page->firmwareOpenButton());
    // Whatever the clicks asked for, now or a moment later, has been done.
    clock->advance(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->readOpenPanel());
    EXPECT_FALSE(isResult(dialog().currentView()));
    hold.release();
    // The update's own result still comes after the release, so the two clicks neither replaced
    // nor stopped it.
    EXPECT_EQ(waitForResult(), View::Success);
}

TEST_F(PicturePageFirmware, OpenOffersTheFilePanel)
{
    click(page->firmwareOpenButton());
    // The panel may appear on a later turn of the event loop, so the test waits for it before
    // using the pointer.
    ASSERT_TRUE(spinUntil([this] { return delegate->readOpenPanel(); }, 60000));
    EXPECT_TRUE(mainWindowGrey());
    // Rejecting is what the panel's Cancel does. The main window has to be handed back even though
    // no file was chosen.
    delegate->readOpenPanel()->reject();
    EXPECT_FALSE(mainWindowGrey());
}

TEST_F(PicturePageFirmware, HistorySwitchAndPlugEvents)
{
    click(page->firmwareHistoryButton());
    EXPECT_TRUE(FirmwareHistoryPopUp::sharedWindowController().readIsShown());

    CustomSwitchButton* notifications = page->firmwareNotificationSwitch();
    // The switch and the stored value are opposites: a checked switch means notifications are on
    // and "do not show" is false, and unchecking it stores true.
    EXPECT_TRUE(notifications->isChecked());
    click(notifications);
    EXPECT_FALSE(notifications->isChecked());
    EXPECT_TRUE(AppDelegate::readFWUpdateDoNotShow());
    click(notifications);
    EXPECT_FALSE(AppDelegate::readFWUpdateDoNotShow());

    // An unplug disables nothing; a plug enables the buttons again.
    page->firmwareRunButton()->setEnabled(false);
    // Run was disabled by hand and Open left enabled, so one post shows both halves: with "NO" the
    // enabled button stays enabled and the disabled one stays disabled. The value is the text "NO"
    // or "YES", not a bool.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("ResetUIOnUSBPlugEvent"),
                                                  {{QStringLiteral("enableUI"), QStringLiteral("NO")}});
    EXPECT_TRUE(page->firmwareOpenButton()->isEnabled());
    EXPECT_FALSE(page->firmwareRunButton()->isEnabled());
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("ResetUIOnUSBPlugEvent"),
                                                  {{QStringLiteral("enableUI"), QStringLiteral("YES")}});
    EXPECT_TRUE(page->firmwareRunButton()->isEnabled());
    // The test ends only when no version reader is running, so none is left at work while the
    // fixture is taken down.
    ASSERT_TRUE(spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000));
}

TEST_F(PicturePageFirmware, TheAlwaysCompactModelShowsTheCompactSectionOnTheFirstRoad)
{
    // The reader begun in SetUp() must be finished before the model tables are exchanged under it.
    ASSERT_TRUE(spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000));
    // The model data as the application installs it at start.
    QString error;
    ASSERT_TRUE(FirmwareServiceTables::installShipped(&error)) << qPrintable(error);
    struct Case {
        const char* what;
        std::uint16_t word;
        // The first two rows share the word 0xC000, and only the extended id, 89 against 90, tells
        // them apart. A lookup by the word alone would fail one of them.
        std::uint16_t extend;
        bool compact;
    } cases[] = {
        {"the always-compact model", 0xC000, 89, true},
        {"the other model of its Novatek LED family", 0xC000, 90, false},
        {"a model of another family", kMonitorIdWord, 0, false},
    };
    // The compact row comes first, so the rows after it also show that the hidden picture controls
    // come back when the model changes.
    for (const Case& c : cases) {
        mainWindow().m_pCurrentMonitorID = c.word;
        mainWindow().m_pCurrentMonitorExtendID = c.extend;
        // Despite its name the call gives the model's name, which is the key for the table lookup
        // below.
        const QString model = mainWindow().isFWUpdateSupported(c.word, c.extend);
        EXPECT_EQ(FirmwareModelTable::instance().isAlwaysCompact(model), c.compact) << c.what;
        page->updateFWVersionInfo();
        EXPECT_TRUE(page->firmwareSection()->isVisible()) << c.what;
        EXPECT_EQ(page->brightnessSlider()->isVisible(), !c.compact) << c.what;
        EXPECT_EQ(page->pictureModeBox()->isVisible(), !c.compact) << c.what;
        // The reader for this row must end before the next row changes the ids.
        const bool settled = spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000);
        EXPECT_TRUE(settled) << c.what;
        if (!settled)
            continue;
        if (c.compact)
            shot(mainWindow().window(), "picture-page-always-compact");
    }
}

// On the second road every known model shows the compact section: the
// picture controls and auto pivot give way to the firmware controls.
class SecondRoadPicturePage : public PicturePageFirmware {
protected:
    // Set in the constructor because googletest runs it before SetUp(), so the road is chosen
    // before the base set-up starts.
    SecondRoadPicturePage() { road = "i2c-service"; }
};

TEST_F(SecondRoadPicturePage, ShowsTheCompactSection)
{
    EXPECT_TRUE(page->firmwareSection()->isVisible());
    EXPECT_FALSE(page->brightnessSlider()->isVisible());
    EXPECT_FALSE(page->pictureModeBox()->isVisible());
    EXPECT_FALSE(page->autoPivotSwitch()->isVisible());
    ASSERT_TRUE(spinUntil([this] { return !page->isVersionReaderRunning(); }, 60000));
    // The second road has to give the same second version as the first one does.
    EXPECT_TRUE(page->getFirmWareVersionString().endsWith(QStringLiteral(", 4.05)")));
    shot(mainWindow().window(), "picture-page-compact");
}

}  // namespace
}  // namespace fwuitest
