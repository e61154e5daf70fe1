// The firmware history window and the no-USB-cable popup over the main
// window: their rows and texts, placement, the greying around them and the
// ways they close, and the service warning's region layouts.
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"
#include "Dismora/firmware_ui/FirmwareNoUSBCablePopup.h"
#include "Dismora/firmware_ui/QVServiceCenterWarningWindowController.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "Dismora/firmware_ui/tests/FirmwareUiFixture.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace fwuitest {
namespace {

// The window is shared by the tests, so each one that opens it also closes it again.
FirmwareHistoryPopUp& history()
{
    return FirmwareHistoryPopUp::sharedWindowController();
}

FirmwareNoUSBCablePopup& noCable()
{
    return FirmwareNoUSBCablePopup::sharedFWUpdateWindowController();
}

// The model itself builds the dictionary, so the keys are those the history window reads back.
// Leaving out the notice gives a record without release notes.
QVariantMap historyRecord(const char* version, qint64 when, const QVariantMap& notice = {})
{
    FWHistoryModel m;
    m.strMonitorName = QStringLiteral("ZRT 27Q900");
    m.strUpdateVersion = QString::fromLatin1(version);
    m.lUpdateDateInMilliSecond = when;
    m.dictionaryAllLanguage = notice;
    return m.generateDictionaryWithData();
}

class NoticeWindows : public FirmwareUiFixture {
protected:
    // The main window is given its frame again after the launch and then shown, because popups are
    // placed over it only while it is visible.
    void SetUp() override
    {
        FirmwareUiFixture::SetUp();
        launch({MonitorSpec{}});
        delegate->m_strFWMonitorModel = QStringLiteral("ZRT-FWM05");
        delegate->updateMonitorID();
        mainWindow().window()->setGeometry(100, 100, 900, 600);
        mainWindow().window()->show();
    }

    // The origin is worked out from both windows as they are now, so call this while the popup is
    // open. The 12 is written out instead of taken from fwui::kPopupDrop, so a change of that
    // constant shows up here.
    void expectPlacedOverTheMainWindow(QWidget* window)
    {
        EXPECT_EQ(window->pos(), presetsui::centredOrigin(mainWindow().window()->geometry(), window->size(), 12));
    }

    // Null when the row has no such cell; check the row count before using the result.
    FirmwareHistoryCell* cell(int row) const
    {
        return qobject_cast<FirmwareHistoryCell*>(history().tableView()->cellWidget(row, 0));
    }
};

TEST_F(NoticeWindows, HistoryListsTheMonitorsUpdatesNewestFirst)
{
    // Release notes are kept by language name, each with its own set of fields.
    const QVariantMap notice{{QStringLiteral("English"), QVariantMap{{"version", QStringLiteral("3.60")},
                                                                     {"release_date", QStringLiteral("2026-01-05")},
                                                                     {"update_desc", QStringLiteral("Fixes")},
                                                                     {"item", QStringLiteral("-Sharper text")}}}};
    // The older record is saved first, so the order in the window cannot simply be the order of
    // saving.
    ASSERT_TRUE(FWHistoryLog::saveLog(historyRecord("3.50", 1700000000), delegate->readMonitorID()));
    ASSERT_TRUE(FWHistoryLog::saveLog(historyRecord("3.60", 1760000000, notice), delegate->readMonitorID()));
    // Filed under another monitor's ID: it must not turn up among the two rows expected below.
    ASSERT_TRUE(FWHistoryLog::saveLog(historyRecord("9.99", 1760000000), QStringLiteral("OTHER_1")));
    history().showHistoryWindow();
    EXPECT_TRUE(history().readIsShown());
    EXPECT_TRUE(greyed());
    expectPlacedOverTheMainWindow(history().window());
    ASSERT_EQ(history().tableView()->rowCount(), 2);
    EXPECT_TRUE(history().tableView()->isVisible());
    EXPECT_FALSE(history().noHistoryText()->isVisible());

    // The package's version is labelled as a version, not with the application's name.
    const QString version = QStringLiteral("Version");
    EXPECT_EQ(cell(0)->readMonitorName(), QStringLiteral("ZRT 27Q900"));
    EXPECT_EQ(cell(0)->readFWReleaseDate(),
              QStringLiteral("%1: 3.60\n%2: 2026-01-05").arg(version, fwui::text("T_SW_RELEASED_DATE")));
    // The description comes first, then a blank line, the note label and the items.
    EXPECT_EQ(cell(0)->readNotice(), QStringLiteral("Fixes\n\n%1\n-Sharper text").arg(fwui::text("T_NOTE")));
    EXPECT_EQ(cell(0)->readFWUpdatedDate(),
              QVGenericHelper::generateDateFromMilliSecond(1760000000) + u' ' + fwui::text("T_UPDATED"));
    // A 12-hour clock beside the day period.
    static const QRegularExpression time(QStringLiteral(" (0[1-9]|1[0-2]):[0-5][0-9] "));
    EXPECT_TRUE(time.match(cell(0)->readFWUpdatedDate()).hasMatch()) << qPrintable(cell(0)->readFWUpdatedDate());
    // Without a notice: the version line alone, no notice, 78 - 12 points besides the text.
    EXPECT_EQ(cell(1)->readFWReleaseDate(), QStringLiteral("%1: 3.50").arg(version));
    EXPECT_EQ(cell(1)->readNotice(), QString());
    // Measured in the font and size of the version line, so the expected height follows the fonts
    // of the machine the test runs on.
    const double line = QVGenericHelper::findHeightForText(QStringLiteral("%1: 3.50").arg(version),
                                                           PageFonts::family(PageFonts::Face::Heading), 11.0);
    EXPECT_DOUBLE_EQ(FirmwareHistoryPopUp::rowHeight(history().records().at(1).toMap()), line + 66.0);
    // The first row carries release notes and has to grow to hold them.
    EXPECT_GT(history().tableView()->rowHeight(0), history().tableView()->rowHeight(1));
    shot(history().window(), "history");

    // Selecting a row changes nothing.
    history().tableView()->selectRow(0);
    EXPECT_TRUE(history().tableView()->selectedItems().isEmpty());

    // In the first round the window is already open from above, so this also shows that a second
    // opening needs no second closing to lift the grey.
    for (CustomImageButton* button : {history().closeButton(), history().crossButton()}) {
        history().showHistoryWindow();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(history().readIsShown());
        EXPECT_FALSE(history().isWindowVisible());
        EXPECT_FALSE(greyed());
    }
}

// The table and the text take turns: without records for this monitor the table is hidden and the
// text stands in its place.
TEST_F(NoticeWindows, HistoryWithoutRecordsSaysSo)
{
    history().showHistoryWindow();
    EXPECT_FALSE(history().tableView()->isVisible());
    EXPECT_TRUE(history().noHistoryText()->isVisible());
    EXPECT_EQ(history().noHistoryText()->text(), fwui::text("T_NO_FW_UPDATE_HISTORY"));
    shot(history().window(), "history-empty");
    history().closeHistoryWindow();
}

// The argument says whether to close. With false the call only reports that a popup is open and
// leaves it up; with true it reports the same and closes it. With nothing open the answer is
// false.
TEST_F(NoticeWindows, TheCommandLinesCloseAllClosesTheHistory)
{
    EXPECT_FALSE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true));
    history().showHistoryWindow();
    EXPECT_TRUE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(false));
    EXPECT_TRUE(history().readIsShown());
    EXPECT_TRUE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true));
    // The window may close only after the call has returned, so the event loop is given time
    // before the result is checked.
    ASSERT_TRUE(spinUntil([] { return !history().readIsShown(); }));
    EXPECT_FALSE(history().isWindowVisible());
    EXPECT_FALSE(greyed());
}

TEST_F(NoticeWindows, OpeningANoticeWindowClearsTheInProgressFlagUnlessAnUpdateRuns)
{
    delegate->IsFWUpdateInProgress = true;
    history().showHistoryWindow();
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    history().closeHistoryWindow();
    // Set once more, because opening the history has just cleared it and the cable popup is to be
    // tried on its own.
    delegate->IsFWUpdateInProgress = true;
    noCable().showUSBConnectionFailurePopup();
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    noCable().onCustomButtonClicked();
}

TEST_F(NoticeWindows, NoCablePopupAsksForTheCableAndBothButtonsHandTheWindowBack)
{
    noCable().showUSBConnectionFailurePopup();
    ASSERT_TRUE(noCable().window()->isVisible());
    EXPECT_TRUE(greyed());
    expectPlacedOverTheMainWindow(noCable().window());
    // The message is checked through the accessible name, the text a screen reader gets for the
    // window.
    EXPECT_EQ(noCable().window()->accessibleName(), fwui::text("Please check the connection of USB cable"));
    shot(noCable().window(), "no-usb-cable");
    // The popup is still open when the first round shows it again; one click must hide it and lift
    // the grey all the same.
    for (CustomImageButton* button : {noCable().confirmButton(), noCable().closeButton()}) {
        noCable().showUSBConnectionFailurePopup();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(noCable().window()->isVisible());
        EXPECT_FALSE(greyed());
    }
}

// Centring needs a visible main window. The popup is opened and closed once over it, then moved by
// hand with the main window hidden, and the next opening must leave it at (7, 9).
TEST_F(NoticeWindows, WithTheMainWindowHiddenThePopupStaysWhereItIs)
{
    noCable().showUSBConnectionFailurePopup();
    noCable().onCustomButtonClicked();
    mainWindow().window()->hide();
    noCable().window()->move(7, 9);
    noCable().showUSBConnectionFailurePopup();
    EXPECT_EQ(noCable().window()->pos(), QPoint(7, 9));
    noCable().onCustomButtonClicked();
}

// Canada's text needs the taller layout. Window and text view grow by the same 240 points, so the
// space around the text stays at 111: 581 - 470 and 341 - 230.
TEST_F(NoticeWindows, TheServiceWarningsLayoutFollowsTheRegion)
{
    QVServiceCenterWarningWindowController& warning = QVServiceCenterWarningWindowController::sharedInstance();
    const struct {
        const char* country;
        // In seconds, chosen to fit the country: -12600 is GMT-03:30, -18000 is GMT-05:00 and
        // 32400 is GMT+09:00.
        int offset;
        int windowHeight;
        int textHeight;
        const char* says;
    } cases[] = {
        {"CA", -12600, 581, 470, "Canada"},
        {"US", -18000, 341, 230, "United States"},
        {"KR", 32400, 341, 230, "Korea"},
    };
    for (const auto& c : cases) {
        // The environment's functions read these two members when they are asked, so the next
        // opening sees the new region without a new launch.
        country = QString::fromLatin1(c.country);
        offsetSeconds = c.offset;
        warning.showServiceWindow();
        // Kept in a variable so that a region whose window does not open is reported and skipped,
        // while the others are still tried.
        const bool shownNow = warning.window()->isVisible();
        EXPECT_TRUE(shownNow);
        if (!shownNow)
            continue;
        EXPECT_EQ(warning.window()->height(), c.windowHeight) << c.country;
        EXPECT_EQ(warning.descriptionView()->height(), c.textHeight) << c.country;
        EXPECT_TRUE(warning.descriptionView()->toPlainText().contains(QString::fromLatin1(c.says))) << c.country;
        expectPlacedOverTheMainWindow(warning.window());
        shot(warning.window(), (std::string("service-warning-") + c.country).c_str());
        // Closes the warning before the next round, which opens the same shared window with
        // another layout.
        QTest::mouseClick(warning.okButton(), Qt::LeftButton);
        EXPECT_FALSE(warning.window()->isVisible());
        EXPECT_FALSE(greyed());
    }
}

// The window is opened directly, without a version check first, so no controller version or server
// file has to be set up.
TEST_F(NoticeWindows, TheThunderboltWindowSitsOverTheMainWindow)
{
    TBTFWUpdateWindowController& window = TBTFWUpdateWindowController::sharedInstance();
    window.showTBT4FWUpdateWindow();
    ASSERT_TRUE(window.isShown());
    EXPECT_TRUE(greyed());
    expectPlacedOverTheMainWindow(window.window());
    // Cancelling must do both: close the window and give the main window back.
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isShown());
    EXPECT_FALSE(greyed());
}

}  // namespace
}  // namespace fwuitest
