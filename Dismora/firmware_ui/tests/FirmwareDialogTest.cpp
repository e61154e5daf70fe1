// The firmware update dialog driven through its buttons against the local
// update server and the virtual monitor behind its NXP bridge: the start-up
// offer, its notice and Run that downloads and flashes; a chosen package;
// the views that end an update, each handing the main window back.
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/firmware_ui/tests/DialogFixture.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/ipc/IPCxTCPServer.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace fwuitest {
namespace {

using View = FirmwareUpdatePopUp::View;

// Adds click, folder and main window checks to the fixture. The helpers check with EXPECT or
// return early on their own, so a failing helper marks the test as failed but does not stop it.
class FirmwareDialog : public DialogFixture {
protected:
    // Sends a left click straight to the button. The visibility check is fatal to this helper
    // alone: on a hidden button it returns without clicking, and the calling test goes on.
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Whatever remains in the download folder.
    static QStringList downloads()
    {
        // Lists folders as well as files, without the dot entries and sorted by name, so a test
        // can compare the result with an exact list.
        return QDir(QString::fromStdString(dmr::Paths::downloadDir()))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The main window handed back: the status-bar menu on its item, no grey
    // overlay, the top bar's buttons taking clicks again.
    void expectHandedBack(const char* what)
    {
        EXPECT_TRUE(delegate->statusMenu()->isMenuAttached()) << what;
        EXPECT_FALSE(mainWindowGrey()) << what;
        expectTopBarEnabled(true, what);
    }

    // The opposite state of expectHandedBack for the overlay and the top bar. Checking it before a
    // dialog is closed proves that the hand-back changed something.
    void expectGreyed(const char* what)
    {
        EXPECT_TRUE(greyed()) << what;
        expectTopBarEnabled(false, what);
    }

    // Tests the three top bar buttons against one expected state; the button's text in the message
    // tells which of them differed.
    void expectTopBarEnabled(bool enabled, const char* what)
    {
        NavigationViewController* bar = mainWindow().readNavigationViewController();
        for (QPushButton* b : {bar->tutorialButton(), bar->settingsButton(), bar->menuButton()})
            EXPECT_EQ(b->isEnabled(), enabled) << what << ": " << b->text().toStdString();
    }

    // Writes a package with the fixture's default entries (version 4.06 and the test image) under
    // the test root and returns its path. The key is a parameter so that a caller decides whether
    // it matches password(). A failed write is reported by EXPECT, since a fatal assertion cannot
    // be used in a function that returns a value.
    QString chosenPackage(const std::string& key)
    {
        const QString zip = root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
        EXPECT_TRUE(fwtest::writePackage(zip, entries(), key));
        return zip;
    }
};

// Follows one update from the start-up check to Confirm. It begins in the delegate's own offer
// window and ends in the shared dialog, so the checks move from offer to window() once Run is
// clicked.
TEST_F(FirmwareDialog, TheOfferRunsTheDownloadAndTheFlash)
{
    // The package name carries SV3.50 and NV4.06, while the fixture reports 3.50 and 4.05 as
    // installed: the scaler is level and the bridge's 4.06 is the newer part that leads to an
    // offer.
    publish(kPackage, entries(), password().toStdString());
    delegate->IsFirmwareUpdateAvailable();
    // The check answers later, through the event loop, and the offer object appears with that
    // answer. The assertion is fatal because the pointer is used right after it.
    ASSERT_TRUE(spinUntil([this] { return delegate->readFirmwareUpdateObject(); }, 60000));
    FirmwareUpdateWindow* offer = delegate->readFirmwareUpdateObject();
    EXPECT_TRUE(delegate->m_bIsFWUpdateAvailable);
    EXPECT_TRUE(offer->isVisible());
    EXPECT_TRUE(mainWindowGrey());
    EXPECT_EQ(offer->popup().currentView(), View::Offer);
    EXPECT_TRUE(offer->detailsButton()->isVisible());
    EXPECT_TRUE(offer->doNotShowBox()->isVisible());
    EXPECT_FALSE(offer->runButton()->isVisible());
    shot(offer, "offer");

    click(offer->detailsButton());
    EXPECT_EQ(offer->popup().currentView(), View::Notice);
    EXPECT_EQ(offer->height(), FirmwareUpdateWindow::kNoticeHeight);
    // The label puts a caption and a colon before the number, so the test compares the end of the
    // text and does not depend on the caption.
    EXPECT_TRUE(offer->noticeVersion()->text().endsWith(QStringLiteral(":4.06")));
    EXPECT_EQ(offer->noticeDate()->text(), QStringLiteral("2026-01-05"));
    // The description from the notice comes first, followed by a blank line; the test leaves the
    // item list after it unchecked.
    EXPECT_TRUE(offer->noticeText()->toPlainText().startsWith(QStringLiteral("Bridge fixes\n\n")));
    shot(offer, "notice");

    // Both lists are filled by the connections below, which are made before Run is clicked so that
    // the first change of view is not missed.
    QList<View> views;
    QList<bool> menuWhileFlashing;
    ASSERT_TRUE(delegate->statusMenu());
    QObject::connect(&dialog(), &FirmwareUpdatePopUp::viewChanged, &recorder, [&](View v) { views.append(v); });
    // Takes a sample of the menu at progress figures above zero while the progress view is up. A
    // figure of zero is skipped because it says nothing yet about parts being flashed.
    QObject::connect(&dialog(), &FirmwareUpdatePopUp::progressChanged, &recorder, [&](int percent) {
        if (percent > 0 && dialog().currentView() == View::Progress)
            menuWhileFlashing.append(delegate->statusMenu()->isMenuAttached());
    });
    // From here on the offer pointer must not be used: Run gives up the delegate's offer object,
    // which the wait below confirms.
    click(offer->runButton());
    // The offer has handed over: the shared dialog shows the update.
    ASSERT_TRUE(spinUntil([this] { return !delegate->readFirmwareUpdateObject(); }));
    EXPECT_EQ(waitForResult(), View::Success);
    EXPECT_TRUE(views.contains(View::Progress));
    // The status-bar menu is off its item while the monitor's parts are
    // flashed (not while the package downloads), and back with the result.
    EXPECT_FALSE(menuWhileFlashing.isEmpty());
    // Looks at the last sample alone, because earlier ones may stem from the download, when the
    // menu is still attached.
    EXPECT_EQ(menuWhileFlashing.last(), false);
    EXPECT_TRUE(delegate->statusMenu()->isMenuAttached());
    EXPECT_TRUE(flashed());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().confirmButton()->isVisible());
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    // One finished update leaves exactly one entry in the history of this monitor's ID.
    EXPECT_EQ(FWHistoryLog::readLogForMonitor(delegate->readMonitorID()).size(), 1);
    shot(&window(), "success");

    // Confirm: the main window back, unpacked packages gone, zip files kept.
    const QDir folder(QString::fromStdString(dmr::Paths::downloadDir()));
    // Seeds the folder with a nested directory standing for an unpacked package and with an
    // unrelated zip file, so that the cleaning on Confirm has something to remove and something to
    // keep.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("MODEL_LEFT/NXP")));
    QFile kept(folder.filePath(QStringLiteral("MODEL_KEPT.zip")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    click(window().confirmButton());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(mainWindowGrey());
    // The exact comparison shows more than the kept file: the seeded directory is gone with its
    // subfolder, and the package served for this update is not left there either.
    EXPECT_EQ(downloads(), QStringList{QStringLiteral("MODEL_KEPT.zip")});
    // Two seconds on the manual clock and a pass of the event loop give delayed work its chance to
    // run; without them a late re-initialisation would go unnoticed.
    clock->advance(std::chrono::seconds(2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->m_bisAppReinit);
}

// Runs a table of seven endings: two from the settings page's notice, three from the start-up
// offer and two from a result. For each one the main window must be grey before the button is
// clicked and handed back after it.
TEST_F(FirmwareDialog, EveryWayOutOfTheDialogHandsTheMainWindowBack)
{
    publish(kPackage, entries(), password().toStdString());
    // Brings up a new start-up offer. The availability flag is cleared first because an earlier
    // case has already set it. If no offer comes in time the result is null, which the loop below
    // tests for.
    const auto offer = [this] {
        delegate->m_bIsFWUpdateAvailable = false;
        delegate->IsFirmwareUpdateAvailable();
        EXPECT_TRUE(spinUntil([this] { return delegate->readFirmwareUpdateObject(); }, 60000));
        return delegate->readFirmwareUpdateObject();
    };
    // The ending receives the window that open returned, because the start-up offer is a window of
    // the delegate's own, while the other cases can reach the shared window directly.
    struct Case {
        const char* what;
        std::function<QWidget*()> open;  // the window the ending closes
        std::function<QAbstractButton*(QWidget*)> ending;
    };
    const auto shared = [] { return static_cast<QWidget*>(&window()); };
    const std::vector<Case> cases = {
        {"the settings page's notice, Cancel",
         [&] {
             dialog().showUpdateWindow(true);
             return shared();
         },
         [](QWidget*) { return window().cancelButton(); }},
        {"the settings page's notice, close cross",
         [&] {
             dialog().showUpdateWindow(true);
             return shared();
         },
         [](QWidget*) { return window().closeButton(); }},
        {"the start-up offer, Cancel", [&] { return static_cast<QWidget*>(offer()); },
         [](QWidget* w) { return static_cast<FirmwareUpdateWindow*>(w)->bigCancelButton(); }},
        {"the start-up offer's notice, Cancel",
         [&] {
             FirmwareUpdateWindow* w = offer();
             QTest::mouseClick(w->detailsButton(), Qt::LeftButton);
             return static_cast<QWidget*>(w);
         },
         [](QWidget* w) { return static_cast<FirmwareUpdateWindow*>(w)->cancelButton(); }},
        {"the start-up offer, do not show again", [&] { return static_cast<QWidget*>(offer()); },
         [](QWidget* w) { return static_cast<FirmwareUpdateWindow*>(w)->doNotShowBox(); }},
        {"a result, Confirm",
         [&] {
             dialog().showNetworkFailure();
             return shared();
         },
         [](QWidget*) { return window().confirmButton(); }},
        {"a result, close cross",
         [&] {
             dialog().showMoreMonitorsConnectedPopup();
             return shared();
         },
         [](QWidget*) { return window().closeButton(); }},
    };
    // Failed preconditions skip to the next case instead of ending the test, so one broken ending
    // does not hide the results of the others.
    for (const Case& c : cases) {
        QWidget* w = c.open();
        EXPECT_TRUE(w) << c.what;
        if (!w)
            continue;
        const bool shownNow = w->isVisible();
        EXPECT_TRUE(shownNow) << c.what;
        if (!shownNow)
            continue;
        expectGreyed(c.what);
        shot(mainWindow().window(), QStringLiteral("greyed-under-dialog"));
        QAbstractButton* button = c.ending(w);
        const bool usable = button->isVisible() && button->isEnabled();
        EXPECT_TRUE(usable) << c.what;
        if (!usable)
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(spinUntil([w] { return !w->isVisible(); })) << c.what;
        expectHandedBack(c.what);
        // The do-not-show case stores a choice that outlasts its window. Clearing it after a case
        // keeps the cases independent of their order in the table.
        AppDelegate::storeFWUpdateDoNotShow(false);
    }
    shot(mainWindow().window(), QStringLiteral("handed-back"));
}

// Nothing is published on the server here: the package comes from the disk, through the delegate's
// file panel, and is flashed from there.
TEST_F(FirmwareDialog, OpenFlashesAChosenPackage)
{
    const QString zip = chosenPackage(password().toStdString());
    delegate->openFirmwareFileBrowser();
    QFileDialog* panel = delegate->readOpenPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a .zip formate file"));
    EXPECT_TRUE(mainWindowGrey());
    panel->selectFile(zip);
    // QFileDialog declares accept() protected, while it is public in QDialog. The cast makes the
    // call possible, and as the function is virtual, the file dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    // The dialog takes the file half a second later.
    EXPECT_EQ(dialog().currentView(), View::Hidden);
    // The delay runs on the manual clock, so the Hidden check above cannot race with it; moving
    // the clock by exactly 500 ms is enough to start the update.
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(waitForResult(), View::Success);
    EXPECT_TRUE(flashed());
    // The overlay stays under the result and goes with Confirm, not with the end of the flash.
    EXPECT_TRUE(mainWindowGrey());
    click(window().confirmButton());
    EXPECT_FALSE(mainWindowGrey());
}

// Two rounds in a fixed order: the first cancels the panel with the monitor listed, the second
// empties the monitor list and accepts a valid package. The list is not filled again, so the
// emptying round has to come last.
TEST_F(FirmwareDialog, TheFilePanelHandsTheMainWindowBack)
{
    // Cancelled, or with no monitor listed any more: nothing is flashed and
    // the main window is not left grey.
    for (const bool monitorListed : {true, false}) {
        const QString zip = chosenPackage(password().toStdString());
        if (!monitorListed)
            delegate->m_cObjMonitorListPtr.clear();
        delegate->openFirmwareFileBrowser();
        QFileDialog* panel = delegate->readOpenPanel();
        EXPECT_TRUE(panel);
        if (!panel)
            continue;
        if (monitorListed) {
            panel->reject();
        } else {
            panel->selectFile(zip);
            static_cast<QDialog*>(panel)->accept();
        }
        // A second is twice the delay after which an accepted file is taken, so an update that had
        // wrongly been scheduled would have started before the checks.
        clock->advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
        EXPECT_FALSE(mainWindowGrey()) << monitorListed;
        EXPECT_EQ(dialog().currentView(), View::Hidden) << monitorListed;
        EXPECT_FALSE(flashed()) << monitorListed;
    }
}

// Runs four updates that end without flashing, all from the settings page's notice. The cases
// share one server, one dialog and the installed versions, so an arrange step sets what it needs
// and may inherit the rest from the case before.
TEST_F(FirmwareDialog, EachEndShowsItsViewAndHandsTheMainWindowBack)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        View view;
        bool openFile;
    };
    const std::vector<Case> cases = {
        {"latest installed",
         [this] {
             // The fixture's version reader returns this member when called, so assigning it is
             // enough. With 4.06 installed and 4.06 published there is nothing to update.
             installed = {{"scalarversion", "3.50"}, {"nxpversion", "4.06"}};
             publish(kPackage, entries(), password().toStdString());
         },
         View::LatestInstalled, false},
        {"failure",
         [this] {
             // Goes back to 4.05 so that the update is wanted again, then packs the package with a
             // key other than password(). The download works and the update fails on the package
             // itself.
             installed = {{"scalarversion", "3.50"}, {"nxpversion", "4.05"}};
             publish(kPackage, entries(), "not-the-key");
         },
         View::Failure, false},
        {"server failure",
         [this] {
             publish(kPackage, entries(), password().toStdString());
             // The fault is set for names with .zip; the version file and the notice are still
             // served, so the update gets as far as the package download.
             server->setFault(QStringLiteral(".zip"), dmrsim::UpdateServer::Fault::Error500);
         },
         View::NetworkFailure, true},
        {"two monitors linked",
         [this] {
             publish(kPackage, entries(), password().toStdString());
             // The second bridge stays plugged in, which is why this case comes last. The
             // fixture's bridge member still refers to the first one, and flashed() looks at that.
             plugBridge();
         },
         View::MoreMonitors, false},
    };
    for (const Case& c : cases) {
        c.arrange();
        dialog().showUpdateWindow(true);
        EXPECT_EQ(dialog().currentView(), View::Notice) << c.what;
        if (dialog().currentView() != View::Notice)
            continue;
        EXPECT_TRUE(mainWindowGrey()) << c.what;
        click(window().runButton());
        // From the settings page every step of Run waits a second.
        for (int i = 0; i < 3; ++i) {
            // Moves one second at a time and drains the events in between, so that a wait set by
            // one step has a later move of its own to run out on. An update that has already ended
            // is not disturbed by the remaining moves.
            clock->advance(std::chrono::seconds(1));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(waitForResult(), c.view) << c.what;
        EXPECT_TRUE(window().isVisible()) << c.what;
        EXPECT_EQ(window().fileOpenButton()->isVisible(), c.openFile) << c.what;
        EXPECT_FALSE(delegate->IsFWUpdateInProgress) << c.what;
        EXPECT_FALSE(flashed()) << c.what;
        shot(&window(), QString::fromLatin1(c.what).replace(u' ', u'-'));
        click(window().confirmButton());
        EXPECT_FALSE(window().isVisible()) << c.what;
        EXPECT_FALSE(mainWindowGrey()) << c.what;
        // Keeps the server error of one case from reaching the download of the next.
        server->clearFaults();
    }
}

// The file panel takes over from the result view: the window closes but the overlay stays, and
// cancelling the panel is what removes it.
TEST_F(FirmwareDialog, OpenFileAfterANetworkFailureOffersTheFilePanel)
{
    dialog().showNetworkFailure();
    EXPECT_TRUE(mainWindowGrey());
    click(window().fileOpenButton());
    EXPECT_FALSE(window().isVisible());
    QFileDialog* panel = delegate->readOpenPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(mainWindowGrey());
    panel->reject();
    EXPECT_FALSE(mainWindowGrey());
}

// The update is started by a click and not by the client, yet a connected client still receives
// the status.
TEST_F(FirmwareDialog, AResultStartedFromTheWindowTellsTheCommandLineClient)
{
    QTcpSocket client;
    // The fixture sets DMR_CLI_PORT to 0, which lets the system choose a free port, so the real
    // number has to be asked from the server.
    client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
    ASSERT_TRUE(spinUntil([&client] { return client.state() == QAbstractSocket::ConnectedState; }));
    plugBridge();
    dialog().showUpdateWindow(true);
    click(window().runButton());
    // No clock is moved between the click and this check: the second monitor is found at the
    // click, before any of the one-second waits.
    EXPECT_EQ(dialog().currentView(), View::MoreMonitors);
    QJsonObject reply;
    ASSERT_TRUE(spinUntil([&] {
        // Reads whole lines and keeps the last one. Text that is not valid JSON gives an empty
        // object, so the wait goes on until a real reply has come.
        while (client.canReadLine())
            reply = QJsonDocument::fromJson(client.readLine()).object();
        return !reply.isEmpty();
    }));
    EXPECT_EQ(reply.value(QStringLiteral("JSON_KEY_FW_STATUS")).toString(),
              QStringLiteral("JSON_KEY_FW_STATUS_MORE_MONITOR"));
}

// Checks the whole stream a client sees during a flash: rising progress figures, then the
// completed status.
TEST_F(FirmwareDialog, AFlashStartedFromTheWindowStreamsItsProgressToTheClient)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
    ASSERT_TRUE(spinUntil([&client] { return client.state() == QAbstractSocket::ConnectedState; }));
    // The client asks nothing: while the update's progress is still to come
    // it is not idle, however long the update waits between its steps.
    publish(kPackage, entries(), password().toStdString());
    dialog().showUpdateWindow(true);
    click(window().runButton());
    for (int i = 0; i < 3; ++i) {
        clock->advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(waitForResult(), View::Success);
    // Progress replies end with a line feed; the final status does not.
    QList<int> figures;
    QString status;
    QByteArray received;
    // Collects raw bytes and searches them for the status, because the last reply has no line feed
    // and a wait for a complete line would not see it.
    EXPECT_TRUE(spinUntil([&] {
        received += client.readAll();
        return received.contains("JSON_KEY_FW_STATUS_COMPLETED");
    }));
    for (const QByteArray& line : received.split('\n')) {
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        // Progress and status replies share one key. Progress is told apart by that key's value
        // and carries its figure in a second field; of the other replies the last one wins.
        if (reply.value(QStringLiteral("JSON_KEY_FW_STATUS")).toString() == QLatin1String("MESSAGE_FW_PROGRESS"))
            figures.append(reply.value(QStringLiteral("MESSAGE_FW_PROGRESS_VALUE")).toInt());
        else if (reply.contains(QStringLiteral("JSON_KEY_FW_STATUS")))
            status = reply.value(QStringLiteral("JSON_KEY_FW_STATUS")).toString();
    }
    EXPECT_EQ(status, QStringLiteral("JSON_KEY_FW_STATUS_COMPLETED"));
    // The image is three blocks: each moves the figure.
    QList<int> distinct = figures;
    // std::unique drops equal neighbours only, so 33, 33, 66, 100 counts as three figures. That is
    // a true count of distinct values only when the figures are in order, which the last check
    // makes sure of.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size(), 3) << received.toStdString();
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << received.toStdString();
}

// Sends six status codes through the same call. Five are final and add one close event each; the
// started status adds none and leaves the menu hidden.
TEST_F(FirmwareDialog, EveryFinalStatusEndsTheUpdateAtOnceAndTheMenuComesBackHalfASecondLater)
{
    int ends = 0;
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("FWUPDATE_POPUP_CLOSE_EVENT"), &recorder,
                                                     [&ends](const QVariantMap&) { ++ends; });
    for (const char* code :
         {"JSON_KEY_FW_STATUS_STARTED", "JSON_KEY_FW_LATEST_INSTALLED", "JSON_KEY_FW_STATUS_MORE_MONITOR",
          "JSON_KEY_FW_STATUS_NW_FAILURE", "JSON_KEY_FW_STATUS_COMPLETED", "JSON_KEY_FW_STATUS_FAILED"}) {
        SCOPED_TRACE(code);
        const bool final = qstrcmp(code, "JSON_KEY_FW_STATUS_STARTED") != 0;
        const int before = ends;
        // Takes the menu off before the status is sent, so that finding it attached later can be
        // put down to this status.
        delegate->hideMenu(true);
        IPCServerManager::sharedManager().sendFWStatusToCLI(QString::fromLatin1(code));
        // The count is read without running the event loop, which requires the close event to be
        // delivered before the send call returns.
        EXPECT_EQ(ends, before + (final ? 1 : 0));
        EXPECT_FALSE(delegate->statusMenu()->isMenuAttached());
        clock->advance(std::chrono::milliseconds(500));
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate->statusMenu()->isMenuAttached(), final);
    }
}

// Unplugs whatever the virtual world lists on USB, after the fixture has already launched with the
// bridge. Run must notice this at the click: no clock is moved before the window is expected to be
// closed.
TEST_F(FirmwareDialog, WithoutACableRunClosesTheNotice)
{
    publish(kPackage, entries(), password().toStdString());
    for (const auto& d : world->usb().enumerate())
        world->usb().setPlugged(d.key, false);
    dialog().showUpdateWindow(true);
    click(window().runButton());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(dialog().currentView(), View::Hidden);
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
}

TEST_F(FirmwareDialog, ClosingTheNoticeLeavesNothingInProgress)
{
    // The notice from the settings page reports a progress of its own; its
    // close cross must not leave quitting and re-initialisation refused.
    dialog().showUpdateWindow(true);
    EXPECT_TRUE(window().isVisible());
    ASSERT_TRUE(window().closeButton()->isEnabled());
    click(window().closeButton());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(mainWindowGrey());
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    // Quitting is asked for directly, since a progress flag left behind by the notice would show
    // itself here as a refusal.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
}

TEST_F(FirmwareDialog, ProgressShowsTheBarAndTheNote)
{
    // With false the dialog goes straight to the progress view and marks the update as running;
    // with true it would open the notice, as the other tests use it.
    dialog().showUpdateWindow(false);
    EXPECT_EQ(dialog().currentView(), View::Progress);
    EXPECT_TRUE(delegate->IsFWUpdateInProgress);
    dialog().updateProgressbar(40);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().progressBar()->value(), 40);
    EXPECT_TRUE(window().message()->text().endsWith(QStringLiteral("40%)")));
    EXPECT_TRUE(window().updateNote()->isVisible());
    EXPECT_FALSE(window().closeButton()->isVisible());
    shot(&window(), "progress");
    // A download's text says what the server reports, its bar stops at 100.
    dialog().updateDownloadProgressbar(120);
    // The figure 120 is passed on unchanged to the text, while the bar is held at its maximum of
    // 100.
    EXPECT_EQ(window().message()->text(), QStringLiteral("Downloading 120%"));
    EXPECT_EQ(window().progressBar()->value(), 100);
    dialog().showFailure();
    EXPECT_FALSE(window().progressBar()->isVisible());
    EXPECT_TRUE(window().closeButton()->isEnabled());
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
}

// Shows the success view under two locales and compares face and weight. The locale is set before
// showSuccess because the font is read from what that call leaves on the message, and the window
// is closed between the cases.
TEST_F(FirmwareDialog, TheSuccessMessageFontFollowsTheLanguage)
{
    struct Case {
        const char* locale;
        PageFonts::Face face;
        bool bold;
    } cases[] = {{"zh_CN", PageFonts::Face::System, true}, {"en_US", PageFonts::Face::Heading, false}};
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        dialog().showSuccess();
        const QFont font = window().message()->font();
        EXPECT_EQ(font.family(), QFont(PageFonts::family(c.face)).family()) << c.locale;
        EXPECT_EQ(font.bold(), c.bold) << c.locale;
        window().close();
    }
    // The default locale belongs to the whole process, so without this line tests that run later
    // would inherit en_US.
    QLocale::setDefault(QLocale::c());
}

TEST_F(FirmwareDialog, DoNotShowAgainIsStoredAndCloses)
{
    delegate->showMonitorUpdatePopUp();
    FirmwareUpdateWindow* offer = delegate->readFirmwareUpdateObject();
    ASSERT_TRUE(offer);
    click(offer->doNotShowBox());
    EXPECT_TRUE(AppDelegate::readFWUpdateDoNotShow());
    EXPECT_FALSE(offer->isVisible());
    EXPECT_FALSE(mainWindowGrey());
    // The next start-up step checks nothing.
    delegate->m_bIsFirstFWUpdateCheck = true;
    delegate->startFWUpdateProcessWithMonitorId(kModel);
    // The step uses up its first-check flag even when the stored choice makes it skip the check.
    EXPECT_FALSE(delegate->m_bIsFirstFWUpdateCheck);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->readFirmwareUpdateObject());
}

TEST_F(FirmwareDialog, TheFirmwareStepOffersOnceWhenTheMonitorMatches)
{
    publish(kPackage, entries(), password().toStdString());
    delegate->startFWUpdateProcessWithMonitorId(kModel);
    ASSERT_TRUE(spinUntil([this] { return delegate->readFirmwareUpdateObject(); }, 60000));
    EXPECT_TRUE(delegate->readFirmwareUpdateObject()->isVisible());
    click(delegate->readFirmwareUpdateObject()->bigCancelButton());
    // Waits until the closed offer's object is gone; if it were still there, the last check would
    // mistake it for a second offer.
    ASSERT_TRUE(spinUntil([this] { return !delegate->readFirmwareUpdateObject(); }));
    EXPECT_FALSE(mainWindowGrey());
    // Once per run.
    delegate->startFWUpdateProcessWithMonitorId(kModel);
    QTest::qWait(0);
    EXPECT_FALSE(delegate->readFirmwareUpdateObject());
}

// With m_bFWPopUpAfterSW set, a newer version is recorded in m_bShowFWUpdatePopUp and no offer
// window is created. The test waits for that flag, since it shows that the check has finished.
TEST_F(FirmwareDialog, ANewerFindingWaitsBehindAnotherChainWindow)
{
    publish(kPackage, entries(), password().toStdString());
    delegate->m_bFWPopUpAfterSW = true;
    delegate->IsFirmwareUpdateAvailable();
    ASSERT_TRUE(spinUntil([this] { return delegate->m_bShowFWUpdatePopUp; }, 60000));
    EXPECT_FALSE(delegate->readFirmwareUpdateObject());
}

TEST_F(FirmwareDialog, WithoutNetworkNothingIsAsked)
{
    // A newer package is published on purpose: with the network up it would lead to an offer, so
    // its absence is due to the network state alone.
    publish(kPackage, entries(), password().toStdString());
    // The world can say that the machine has no network.
    EXPECT_TRUE(AppDelegate::isNetworkAvailable());
    nlohmann::json document = nlohmann::json::object();
    document["network"] = nlohmann::json{{"reachable", false}};
    world->setSections(document);
    EXPECT_FALSE(AppDelegate::isNetworkAvailable());
    // The refusal is the call's own return value, so it is known at once; the pass of the event
    // loop after it would let a wrongly started check show itself.
    EXPECT_FALSE(delegate->IsFirmwareUpdateAvailable());
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->readFirmwareUpdateObject());
}

}  // namespace
}  // namespace fwuitest
