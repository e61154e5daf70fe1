// The picture page driven as a user would, on monitors of the virtual world:
// what each action posts to the agents, and how the agents' answers move
// the controls, on plain and G-SYNC monitors.
#include "Dismora/core/GSyncMapping.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/tests/AppFixture.h"
#include "Dismora/tests/PageTestSupport.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <chrono>

namespace {

using dmrtest::MonitorSpec;
using namespace std::chrono_literals;

// Fills in only the id, name and serial and leaves the other fields at their defaults. The name
// decides how the page behaves, because GSyncMapping::typeForName picks the value scale from it:
// "ZRT-G2" and "ZRT-G4" get scales of their own, "ZRT 27Q900" a plain 0 to 100.
MonitorSpec monitor(std::uint32_t id, const char* name, std::uint32_t serial)
{
    MonitorSpec m;
    m.id = id;
    m.name = name;
    m.serial = serial;
    return m;
}

// The cases play the agent themselves: they hand answers to the page through updateMonitorControl
// or updateUIOnMonitorcmdStatus, act on its widgets, and read back what was posted as
// "updateMonitorControlCmd". A control that waits for an answer therefore stays where it is until
// the case supplies one.
class PicturePageTest : public dmrtest::AppFixture {
protected:
    // Rebuilds the whole world, so one test can call it repeatedly, once per case or per set of
    // monitors. It runs TearDown and SetUp itself, and the page is built last because it needs the
    // launched application under it.
    void start(const std::vector<MonitorSpec>& monitors)
    {
        // The old page has to go before TearDown takes away the application it was built on.
        page.reset();
        TearDown();
        SetUp();
        loadWorld(monitors);
        makeDelegate();
        launchAndInitialise();
        record({"updateMonitorControlCmd"});
        page = std::make_unique<MonitorSettingsPicture>();
        page->resize(640, 420);
        page->show();
        // Launching, building and showing the page may post too; clearing here leaves only what
        // the case itself causes.
        posted.clear();
    }
    // A full status reply as updateMonitorControl takes it. The keys must keep their exact
    // spelling, the triple s of "currentBrightnesss" included. The mode list is three numbers
    // joined by "#$#", and mode 11 is Custom. HDR is off and auto pivot offered unless a case
    // overwrites the entry.
    QVariantMap status(int brightness, int contrast, const char* modes = "49#$#0#$#0", int mode = 11)
    {
        return {{"currentBrightnesss", brightness}, {"currentContrast", contrast}, {"currentHDRstatus", 0},
                {"IsAutoPivotSupported", 1}, {"SupportedPictureModeList", QString::fromLatin1(modes)},
                {"currentPicModeIndex", mode}};
    }
    // The expected payload of one post: command 16 is brightness, 18 contrast and 21 picture mode.
    // Value is text, so the form of the number counts: a G-SYNC contrast is "81.000000", a plain
    // one "99".
    static QVariantMap set(int command, const char* value, const char* monitorId = "1")
    {
        return {{"MonitorID", monitorId}, {"Command", command}, {"Value", value}};
    }
    // Takes the payloads out of posted and leaves it empty, so each call shows only what was sent
    // since the one before. Several cases rely on this to check one action after another.
    QList<QVariantMap> sent() { return dmrtest::takeUserInfos(posted); }
    void shot(const char* name)
    {
        EXPECT_TRUE(page->grab().save(dmrtest::screenshotPath(QStringLiteral("PicturePage-%1.png").arg(name))));
    }

    std::unique_ptr<MonitorSettingsPicture> page;
};

// Each case goes through position, key, posted value, shown text and answer. On the plain monitor
// 36 becomes 37 on both sides; on the ZRT-G2 position 85 is 391 for the monitor, and the answer
// 391 comes back as 85.
TEST_F(PicturePageTest, BrightnessFollowsTheSliderAndTheAnswersOnEveryMonitorKind)
{
    struct Case {
        const char* name;
        int start;             // slider position before the user's key
        Qt::Key key;
        const char* sent;      // Value posted for the new position
        const char* shownText; // value text right after the move
        int answer;            // the agent's read-back
        int position;          // slider position after the answer
    };
    const Case cases[] = {
        {"ZRT 27Q900", 36, Qt::Key_Right, "37", "(37)", 37, 37},
        {"ZRT-G2", 84, Qt::Key_Right, "391", "(85)", 391, 85},
        // Type 4 waits for the answer; 165 is between two entries: the nearest shows.
        {"ZRT-G4", 35, Qt::Key_Right, "166", "(35)", 165, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({monitor(1, c.name, 1001)});
        const int type = GSyncMapping::typeForName(QString::fromLatin1(c.name));
        // Puts the slider at its start position by way of an answer, converted to the monitor's
        // own scale first, so the table can give positions for all three kinds.
        page->updateUIOnMonitorcmdStatus(16, static_cast<std::uint16_t>(GSyncMapping::brightnessToMonitor(type, c.start)));
        EXPECT_EQ(page->brightnessSlider()->value(), c.start);
        // The expectation above has already recorded the failure; pressing a key from a wrong
        // start would only add misleading ones.
        if (page->brightnessSlider()->value() != c.start)
            continue;
        page->brightnessSlider()->setFocus();
        QTest::keyClick(page->brightnessSlider(), c.key);
        EXPECT_EQ(sent(), QList<QVariantMap>{set(16, c.sent)});
        // The text is checked before the answer arrives. The first two kinds show the new position
        // at once, while the ZRT-G4 still shows "(35)" although 166 has been posted.
        EXPECT_EQ(page->brightnessValue()->text(), QString::fromLatin1(c.shownText));
        page->updateUIOnMonitorcmdStatus(16, static_cast<std::uint16_t>(c.answer));
        EXPECT_EQ(page->brightnessSlider()->value(), c.position);
        EXPECT_EQ(page->brightnessValue()->text(), QString::asprintf("(%d)", c.position));
    }
}

TEST_F(PicturePageTest, DraggingTheKnobSendsEveryPositionItPasses)
{
    start({monitor(1, "ZRT 27Q900", 1001)});
    page->updateMonitorControl(status(50, 50));
    CustomSlider* slider = page->brightnessSlider();
    // Turns a slider value into a point on the track, which has 8 pixels of margin at either end.
    // On a slider 216 pixels wide, 50 gives 8 + 200 * 50 / 100 = 108. Multiplying before dividing
    // keeps the integer arithmetic from dropping to 0.
    const auto at = [slider](int value) {
        return QPoint(8 + (slider->width() - 16) * value / 100, slider->height() / 2);
    };
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at(50));
    EXPECT_TRUE(sent().isEmpty()) << "pressing on the knob moves nothing";
    QTest::mouseMove(slider, at(60));
    // The release is at 70 while the last move was at 60, so it must send a position of its own.
    // That makes two posts, one for 60 and one for 70.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at(70));
    const QList<QVariantMap> moves = sent();
    // Ends the test on a wrong count, since last() on an empty list is not allowed.
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves.last(), set(16, "70"));
    EXPECT_EQ(page->brightnessValue()->text(), "(70)");
}

TEST_F(PicturePageTest, PlusAndMinusSendOneStepAndStopAtTheEnds)
{
    start({monitor(1, "ZRT 27Q900", 1001)});
    // Brightness at its lowest and contrast at its highest check both limits in one status: at
    // each end only the button leading away from it stays usable.
    page->updateMonitorControl(status(0, 100));
    EXPECT_FALSE(page->brightnessMinus()->isEnabled());
    EXPECT_TRUE(page->brightnessPlus()->isEnabled());
    EXPECT_TRUE(page->contrastMinus()->isEnabled());
    EXPECT_FALSE(page->contrastPlus()->isEnabled());
    // A disabled button does nothing when clicked.
    QTest::mouseClick(page->brightnessMinus(), Qt::LeftButton);
    QTest::mouseClick(page->contrastPlus(), Qt::LeftButton);
    EXPECT_TRUE(sent().isEmpty());

    QTest::mouseClick(page->brightnessPlus(), Qt::LeftButton);
    QTest::mouseClick(page->contrastMinus(), Qt::LeftButton);
    // One step from each end: 0 + 1 = 1 for brightness and 100 - 1 = 99 for contrast, in the order
    // of the clicks.
    EXPECT_EQ(sent(), (QList<QVariantMap>{set(16, "1"), set(18, "99")}));
    EXPECT_EQ(page->brightnessSlider()->value(), 0) << "the buttons wait for the answer";
    EXPECT_EQ(page->brightnessPlus()->accessibleName(), "Brightness increase 1%");
}

TEST_F(PicturePageTest, GSyncMonitorsShiftContrastAndSettleAfterASecond)
{
    auto manual = std::make_shared<dmr::ManualClock>();
    // The manual clock has to be in place before start(), so that the page's one-second wait runs
    // on it and not on real time.
    dmr::ScopedClock clock(manual);
    start({monitor(1, "ZRT-G2", 1001)});
    page->updateMonitorControl(status(391, 80));
    EXPECT_TRUE(page->pictureModeBox()->isHidden());
    EXPECT_EQ(page->brightnessSlider()->value(), 0) << "not before the second has passed";
    manual->advance(1000ms);
    // Advancing the clock makes the wait due; the event loop turn lets its result reach the page
    // before the sliders are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->brightnessSlider()->value(), 85);
    // G-SYNC contrast is shifted by 30: the monitor's 80 shows as 50. The key press below goes the
    // other way, 51 + 30 = 81, posted with six decimals.
    EXPECT_EQ(page->contrastSlider()->value(), 50);
    EXPECT_EQ(page->contrastValue()->text(), "(50)");

    page->contrastSlider()->setFocus();
    QTest::keyClick(page->contrastSlider(), Qt::Key_Right);
    EXPECT_EQ(sent(), QList<QVariantMap>{set(18, "81.000000")});
    page->updateUIOnMonitorcmdStatus(18, 81);
    EXPECT_EQ(page->contrastSlider()->value(), 51);

    // In HDR the type 2 contrast stays where the monitor holds it.
    QVariantMap hdr = status(391, 80);
    hdr["currentHDRstatus"] = 2;
    page->updateMonitorControl(hdr);
    manual->advance(1000ms);
    // The HDR status needs its second as well. The click and the key after it must then neither
    // post anything nor move the slider from 50.
    QCoreApplication::processEvents();
    QTest::mouseClick(page->contrastPlus(), Qt::LeftButton);
    QTest::keyClick(page->contrastSlider(), Qt::Key_Right);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(page->contrastSlider()->value(), 50);
    shot("gsync");
}

TEST_F(PicturePageTest, UnsupportedValuesGreyOnlyTheirRow)
{
    start({monitor(1, "ZRT 27Q900", 1001)});
    // 255 lies outside the 0 to 100 scale and marks brightness as unsupported. Its slider and both
    // buttons are greyed, while the contrast of 40 in the same reply is shown and stays usable.
    page->updateMonitorControl(status(255, 40));
    EXPECT_FALSE(page->brightnessSlider()->isEnabled());
    EXPECT_FALSE(page->brightnessPlus()->isEnabled());
    EXPECT_FALSE(page->brightnessMinus()->isEnabled());
    EXPECT_TRUE(page->contrastSlider()->isEnabled());
    EXPECT_EQ(page->contrastValue()->text(), "(40)");
    shot("unsupported-brightness");
}

TEST_F(PicturePageTest, PictureModeIsSentOnceAndARefusalFlashes)
{
    auto manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock(manual);
    start({monitor(1, "ZRT 27Q900", 1001)});
    // Custom (11), Reader1 (16), Photo (32).
    page->updateMonitorControl(status(50, 50, "21#$#0#$#0", 11));
    // The first number, 21, is 1 + 4 + 16, one bit per mode: Custom, Reader1 and Photo. The box
    // lists them in that order, so one Key_Down from Custom lands on Reader1.
    QComboBox* box = page->pictureModeBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "Custom");

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);  // the same mode again would send nothing
    EXPECT_EQ(sent(), QList<QVariantMap>{set(21, "16")});

    // The monitor stays in Custom: the choice is undone and the message shows for 5 s.
    page->updateUIOnMonitorcmdStatus(21, 11);
    // The answer names mode 11 and not the 16 that was asked for, which counts as a refusal.
    EXPECT_EQ(box->currentText(), "Custom");
    EXPECT_FALSE(page->flashMessage()->text().isEmpty());
    manual->advance(4900ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->flashMessage()->text().isEmpty());
    // 4900 + 100 = 5000 ms: the message still stands just before its time is up and is gone
    // exactly at it.
    manual->advance(100ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->flashMessage()->text().isEmpty());
    shot("plain");
}

TEST_F(PicturePageTest, ApplyAllSendsEachMonitorItsOwnScale)
{
    start({monitor(1, "ZRT 27Q900", 1001)});
    page->updateMonitorControl(status(85, 50));
    EXPECT_FALSE(page->applyAllButton()->isEnabled()) << "one monitor: nothing to apply to";
    QTest::mouseClick(page->applyAllButton(), Qt::LeftButton);
    EXPECT_TRUE(sent().isEmpty());

    // A fresh start with one monitor of each kind; the page shows the first one, at brightness 85
    // and contrast 50.
    start({monitor(1, "ZRT 27Q900", 1001), monitor(2, "ZRT-G2", 1002), monitor(3, "ZRT-G4", 1003)});
    page->updateMonitorControl(status(85, 50));
    EXPECT_TRUE(page->applyAllButton()->isEnabled());
    QTest::mouseClick(page->applyAllButton(), Qt::LeftButton);
    // Brightness goes to all three monitors before contrast does. Position 85 is 85, 391 and 360
    // on their scales, and contrast 50 becomes 80 on the two G-SYNC ones through the shift of 30.
    EXPECT_EQ(sent(), (QList<QVariantMap>{set(16, "85", "1"), set(16, "391", "2"), set(16, "360", "3"),
                                          set(18, "50", "1"), set(18, "80.000000", "2"), set(18, "80.000000", "3")}));
}

TEST_F(PicturePageTest, AutoPivotIsOnUntilTheUserTurnsItOff)
{
    // A monitor name with a dot would split a key path; the store keeps it whole.
    start({monitor(1, "ZRT 27Q.9", 1001)});
    page->updateMonitorControl(status(50, 50));
    const QString storage = delegate->getStorageID(1);
    EXPECT_TRUE(page->autoPivotSwitch()->isChecked());
    // The setting already reads as true before the user has touched the switch.
    EXPECT_EQ(MonitorSettingsStore::getAutoPivotMode(delegate->m_cObjDMR_Plist_Path, storage), QVariant(true));
    QTest::mouseClick(page->autoPivotSwitch(), Qt::LeftButton);
    EXPECT_FALSE(page->autoPivotSwitch()->isChecked());
    EXPECT_EQ(MonitorSettingsStore::getAutoPivotMode(delegate->m_cObjDMR_Plist_Path, storage), QVariant(false));
    // A new status still says auto pivot is supported; the choice stored by the click must win
    // over it.
    page->updateMonitorControl(status(50, 50));
    EXPECT_FALSE(page->autoPivotSwitch()->isChecked());
}

TEST_F(PicturePageTest, ACommandLineReadBackLeavesTheAutoPivotRowAsItStands)
{
    // The command line's status reply: no auto-pivot word, no mode list.
    const QVariantMap commandLine = {{"MonitorID", 1},         {"currentBrightnesss", 27}, {"currentSharpness", 50},
                                     {"currentContrast", 70},  {"currentPicModeIndex", 11}, {"ModelID", 0x4055},
                                     {"currentFreeSync", 2},   {"IsFromCLI", 1}};
    for (const bool pivot : {true, false}) {
        SCOPED_TRACE(pivot ? "auto pivot offered" : "auto pivot not offered");
        start({monitor(1, "ZRT 27Q900", 1001)});
        QVariantMap first = status(27, 70);
        first["IsAutoPivotSupported"] = pivot ? 1 : 0;
        page->updateMonitorControl(first);
        // Runs the pending layout, so the rectangles kept next are the settled ones.
        QCoreApplication::processEvents();
        const QRect plus = page->brightnessPlus()->geometry();
        const QRect slider = page->brightnessSlider()->geometry();
        EXPECT_EQ(page->autoPivotSwitch()->isVisible(), pivot);

        page->updateMonitorControl(commandLine);
        QCoreApplication::processEvents();
        // A reply without the auto-pivot word says nothing about support, so the row stays shown
        // or hidden. Had it changed, the controls would have moved, which the two geometry checks
        // would catch.
        EXPECT_EQ(page->autoPivotSwitch()->isVisible(), pivot);
        EXPECT_EQ(page->brightnessPlus()->geometry(), plus);
        EXPECT_EQ(page->brightnessSlider()->geometry(), slider);
        EXPECT_EQ(page->brightnessSlider()->value(), 27);
        shot(pivot ? "after-command-line-get" : "after-command-line-get-no-pivot");

        // A click aimed at "+" before the read-back still steps by one.
        QTest::mouseClick(page->brightnessPlus(), Qt::LeftButton);
        EXPECT_EQ(sent(), (QList<QVariantMap>{set(16, "28")}));
    }
}

}  // namespace
