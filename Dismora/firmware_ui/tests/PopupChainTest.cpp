// The start-up popup chain driven as a user meets it: the monitor is
// identified, the service warning, the Thunderbolt-4 window and the
// firmware step follow in their order, each waiting while an earlier
// window is up, and every window's buttons hand over to the next.
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_ui/AutoUpdateWindowController.h"
#include "Dismora/firmware_ui/QVServiceCenterWarningWindowController.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "Dismora/firmware_ui/tests/DialogFixture.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace fwuitest {
namespace {

QVServiceCenterWarningWindowController& warning()
{
    return QVServiceCenterWarningWindowController::sharedInstance();
}

TBTFWUpdateWindowController& thunderbolt()
{
    return TBTFWUpdateWindowController::sharedInstance();
}

// A null pointer counts as not shown, so a window that has not been created yet can be asked about
// without a check of its own.
bool shown(QWidget* window)
{
    return window && window->isVisible();
}

// Its folder matters as well as its name: the installer address is this folder plus the name
// listed in the file, as the self-update download test expects.
const QString kAppVersionFile = QStringLiteral("/ZadudoviRovoviz/dismora/mac/2.0/DismoraLatestVersion.txt");

// Each test launches with its own monitors and then drives the chain through identify(). The
// delegate's flags tell where the chain stands: an m_bShow... flag is up while a found window
// waits its turn, an m_bIsFirst... flag is up until that step has used its one check, and
// m_bFWPopUpAfterSW is up while the firmware step is held behind earlier windows.
class PopupChain : public FirmwareUiFixture {
protected:
    // The firmware step has run once it has used up its once-per-run check;
    // it may finish on a later turn of the event loop.
    bool firmwareStepRan()
    {
        // A timeout gives false and not a failure, so callers have to check the result.
        return spinUntil([this] { return !delegate->m_bIsFirstFWUpdateCheck; }, 60000);
    }
};

TEST_F(PopupChain, EveryWindowWaitsForTheOneBeforeItAndTheButtonsHandOverInOrder)
{
    // The text ends in a line break here and has none in other tests; the version must be read
    // from both forms.
    serve(kAppVersionFile, "Dismora_2.4.0.zip\r\n");
    listFirstMonitorInTheUnitedStates();
    publishNewerController();
    // With true the start-up asks the server about a newer application. Tests that leave the
    // argument out see no such request, which keeps their request counts to the chain itself.
    launch({MonitorSpec{}}, true);
    ASSERT_TRUE(spinUntil([this] { return delegate->autoUpdateWindow() != nullptr; }, 60000));
    AutoUpdateWindowController* selfUpdate = delegate->autoUpdateWindow();
    EXPECT_TRUE(shown(selfUpdate->window()));
    // Raised together with the self-update window. It stays up through the warning and the
    // Thunderbolt-4 window and is down only after the last of them closes.
    EXPECT_TRUE(delegate->m_bFWPopUpAfterSW);
    shot(selfUpdate->window(), "self-update");

    // The monitor is identified while the self-update window is still up, so both later windows
    // are found at a moment when neither may show.
    identify();
    // Both found, both waiting; the firmware step waits for the Thunderbolt-4 window.
    EXPECT_TRUE(asked(QStringLiteral("serial_key_list_QVXUS.txt")));
    EXPECT_TRUE(asked(QStringLiteral("TBT4_FWLatestVersion.txt")));
    EXPECT_TRUE(delegate->m_bShowServiceWarningPopUp);
    EXPECT_TRUE(delegate->m_bShowTBTFWUpdatePopUp);
    EXPECT_FALSE(shown(warning().window()));
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_TRUE(delegate->m_bIsFirstFWUpdateCheck);

    QTest::mouseClick(selfUpdate->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(selfUpdate->window()));
    // Checked without spinning: the next window must be up by the time the click returns. The
    // warning comes first although the Thunderbolt-4 window is waiting too.
    ASSERT_TRUE(shown(warning().window()));
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_TRUE(greyed());
    EXPECT_TRUE(delegate->m_bFWPopUpAfterSW);
    shot(warning().window(), "service-warning-usa");

    QTest::mouseClick(warning().okButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(warning().window()));
    // A window's waiting flag is cleared by the time its button has been handled; the
    // Thunderbolt-4 flag below follows the same rule.
    EXPECT_FALSE(delegate->m_bShowServiceWarningPopUp);
    ASSERT_TRUE(shown(thunderbolt().window()));
    EXPECT_TRUE(delegate->m_bFWPopUpAfterSW);
    EXPECT_TRUE(delegate->m_bIsFirstFWUpdateCheck);
    shot(thunderbolt().window(), "thunderbolt4");

    QTest::mouseClick(thunderbolt().cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_FALSE(delegate->m_bFWPopUpAfterSW);
    EXPECT_FALSE(delegate->m_bShowTBTFWUpdatePopUp);
    // The firmware step ran only now.
    EXPECT_TRUE(firmwareStepRan());
}

// The whole start-up on the virtual monitor behind its bridge: a listed
// serial, a newer Thunderbolt controller read from the monitor, and newer
// monitor firmware; each window comes after the previous one's button, and
// the offer's Run flashes the monitor.
class StartUp : public DialogFixture {};

TEST_F(StartUp, TheChainsWindowsComeInOrderAndTheOfferFlashesTheMonitor)
{
    listFirstMonitorInTheUnitedStates();
    publishNewerController();
    publish(kPackage, entries(), password().toStdString());
    // This request belongs to the firmware step, so asking whether it was made tells whether the
    // step has begun, even before any window shows.
    const QString versionFile = folderPath() + QStringLiteral("/FWLatestVersion.txt");
    identify(kMonitorIdWord, 0);
    EXPECT_TRUE(asked(QStringLiteral("serial_key_list_QVXUS.txt")));
    EXPECT_TRUE(asked(QStringLiteral("TBT4_FWLatestVersion.txt")));
    ASSERT_TRUE(shown(warning().window()));
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_TRUE(delegate->m_bShowTBTFWUpdatePopUp);
    EXPECT_FALSE(asked(versionFile));
    EXPECT_TRUE(mainWindowGrey());
    shot(warning().window(), QStringLiteral("chain-service-warning"));

    QTest::mouseClick(warning().okButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(warning().window()));
    ASSERT_TRUE(shown(thunderbolt().window()));
    EXPECT_TRUE(mainWindowGrey());
    // Gives a firmware step that was wrongly queued the chance to run. Without this turn the two
    // checks below could pass merely because they came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked(versionFile));
    EXPECT_FALSE(delegate->readFirmwareUpdateObject());
    shot(thunderbolt().window(), QStringLiteral("chain-thunderbolt4"));

    QTest::mouseClick(thunderbolt().cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(thunderbolt().window()));
    // The step asks the server first, so the offer appears some time after the click. The pointer
    // stays null until then, which is why it is fetched only after the wait.
    ASSERT_TRUE(spinUntil([this] { return delegate->readFirmwareUpdateObject() != nullptr; }, 60000));
    FirmwareUpdateWindow* offer = delegate->readFirmwareUpdateObject();
    EXPECT_TRUE(asked(versionFile));
    EXPECT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->popup().currentView(), FirmwareUpdatePopUp::View::Offer);
    EXPECT_TRUE(mainWindowGrey());
    shot(offer, QStringLiteral("chain-offer"));
    shot(mainWindow().window(), QStringLiteral("chain-offer-over-the-main-window"));

    // The offer's details lead to the Notice view, and it is the Run button there that starts the
    // update.
    QTest::mouseClick(offer->detailsButton(), Qt::LeftButton);
    ASSERT_EQ(offer->popup().currentView(), FirmwareUpdatePopUp::View::Notice);
    // The main window stays grey while the update runs.
    QList<bool> greyWhileUpdating;
    // The grey state is noted at the moment each Progress view appears, because a check after the
    // result could not tell what it was during the update.
    QObject::connect(&dialog(), &FirmwareUpdatePopUp::viewChanged, &recorder, [&](FirmwareUpdatePopUp::View v) {
        if (v == FirmwareUpdatePopUp::View::Progress)
            greyWhileUpdating.append(mainWindowGrey());
    });
    QTest::mouseClick(offer->runButton(), Qt::LeftButton);
    EXPECT_EQ(waitForResult(), FirmwareUpdatePopUp::View::Success);
    // Needed beside the next check: contains(false) is also false for an empty list, so without it
    // a run that showed no progress at all would pass.
    EXPECT_FALSE(greyWhileUpdating.isEmpty());
    EXPECT_FALSE(greyWhileUpdating.contains(false));
    EXPECT_TRUE(flashed());
    EXPECT_TRUE(window().isVisible());
    // One run leaves exactly one entry in this monitor's history.
    EXPECT_EQ(FWHistoryLog::readLogForMonitor(delegate->readMonitorID()).size(), 1);
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    shot(&window(), QStringLiteral("chain-success"));

    QTest::mouseClick(window().confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(mainWindowGrey());
}

TEST_F(PopupChain, DoNotShowStillGivesTheServiceWarningAndNothingElse)
{
    // The folder has to exist before the plist is written, and the value has to be stored before
    // the launch so that the whole start-up runs with it.
    dmr::Paths::ensureParentDir(dmr::Paths::appUserDefaultsFile());
    PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appUserDefaultsFile()), true,
                              QStringLiteral("IsFWUpdateDoNotShowChecked"));
    listFirstMonitorInTheUnitedStates();
    publishNewerController();
    launch({MonitorSpec{}});
    identify();
    ASSERT_TRUE(shown(warning().window()));
    // The newer controller is published, yet the server is not even asked: the setting stops the
    // Thunderbolt-4 step itself and does not merely hide its window.
    EXPECT_FALSE(asked(QStringLiteral("TBT4_FWLatestVersion.txt")));
    QTest::mouseClick(warning().closeButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(warning().window()));
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_FALSE(greyed());
    // No window is left to wait for, so the warning's close ends the chain. In the first test the
    // same flag stays up after the warning, because the Thunderbolt-4 window follows there.
    EXPECT_FALSE(delegate->m_bFWPopUpAfterSW);
}

TEST_F(PopupChain, TwoMonitorsCheckNoThunderboltFirmware)
{
    publishNewerController();
    // The second monitor needs an id and a serial of its own to count as another one beside the
    // default.
    MonitorSpec second;
    second.id = 2;
    second.serial = 2002;
    launch({MonitorSpec{}, second});
    identify();
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(shown(thunderbolt().window()));
    // The step counts as used although it asked nothing.
    EXPECT_FALSE(delegate->m_bIsFirstTBTFWUpdateCheck);
}

TEST_F(PopupChain, AStepRunsOncePerRunAndOnlyWhenReached)
{
    listFirstMonitorInTheUnitedStates();
    publishNewerController();
    launch({MonitorSpec{}});
    // A monitor without a firmware model: the warning's step runs, the
    // Thunderbolt-4 step is not reached.
    mainWindow().handleDMRSupportedCommandReceiver({{"MonitorID", 1},
                                                    {"SupportedPictureModeList", QStringLiteral("2049#$#0#$#0")},
                                                    {"SupportedFreeSync", 0},
                                                    {"ExtendedMonitorID", 0},
                                                    {"currentBlackStabilizer", 10},
                                                    {"IsDDCCIFailed", 0},
                                                    {"isAutoPivotMonitor", 0}});
    // The chain may still be at work when the receiver returns, so the windows are looked at only
    // once it is no longer busy.
    ASSERT_TRUE(spinUntil([this] { return !delegate->isPopupChainBusy(); }, 60000));
    ASSERT_TRUE(shown(warning().window()));
    // The step was not reached, so its one check is still unspent. That is why the next
    // identification can show the Thunderbolt-4 window.
    EXPECT_TRUE(delegate->m_bIsFirstTBTFWUpdateCheck);
    QTest::mouseClick(warning().okButton(), Qt::LeftButton);

    identify();
    EXPECT_FALSE(shown(warning().window()));
    // Counted over both identifications: the serial list was fetched the first time and not again.
    EXPECT_EQ(server->requests().filter(QStringLiteral("serial_key_list")).size(), 1);
    ASSERT_TRUE(shown(thunderbolt().window()));
    QTest::mouseClick(thunderbolt().closeButton(), Qt::LeftButton);

    // By now the warning was spent by the first identification and the Thunderbolt-4 step by the
    // second. The third must add no request, so the count stays as it is here.
    const int requests = server->requests().size();
    identify();
    EXPECT_EQ(server->requests().size(), requests);
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_FALSE(shown(warning().window()));
}

TEST_F(PopupChain, DownloadSavesTheInstallerShowsItsFolderAndTheFirmwareCheckFollows)
{
    publishNewerController();
    const QString downloads = QString::fromStdString(tree.path("Downloads"));
    QDir().mkpath(downloads);
    // A file with the installer's own name is already there, so the test also covers a repeated
    // download.
    QFile old(downloads + QStringLiteral("/TBT4_Installer_30.pkg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older download");
    old.close();
    launch({MonitorSpec{}});
    identify();
    ASSERT_TRUE(shown(thunderbolt().window()));
    EXPECT_TRUE(delegate->m_bIsFirstFWUpdateCheck);
    QString saved;
    // Connected before the click so that the signal cannot be missed. The path stays empty until
    // then, which is what the wait below looks at.
    QObject::connect(&thunderbolt(), &TBTFWUpdateWindowController::installerDownloaded, delegate.get(),
                     [&saved](const QString& path) { saved = path; });
    QTest::mouseClick(thunderbolt().downloadButton(), Qt::LeftButton);
    // The window closes at once and the chain goes on while the download runs.
    EXPECT_FALSE(shown(thunderbolt().window()));
    EXPECT_TRUE(firmwareStepRan());
    ASSERT_TRUE(spinUntil([&saved] { return !saved.isEmpty(); }, 60000));
    // The name stays as listed, with no number added for the file that was there, and the bytes
    // read below show that the old contents are gone.
    EXPECT_EQ(saved, downloads + QStringLiteral("/TBT4_Installer_30.pkg"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("installer bytes"));
    // The folder is shown; the installer itself is never opened.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(downloads));
}

TEST_F(PopupChain, AnInstallerNameThatIsNoPlainFileNameIsNeitherFetchedNorSaved)
{
    publishNewerController();
    launch({MonitorSpec{}});
    identify();
    ASSERT_TRUE(shown(thunderbolt().window()));
    // The names try a way out through parent folders, a subfolder and a query mark. Each still
    // ends in "_30.pkg" like the proper installer name, so it is the rest of the name that has to
    // be refused.
    for (const char* listed : {"../../../.profile_30.pkg", "sub/TBT4_Installer_30.pkg", "x?y=TBT4_30.pkg"}) {
        serve(QStringLiteral("/ZadudoviRovoviz/dismora/fw/ZRT-TB4_Mac/TBT4_FWLatestVersion.txt"), listed);
        bool done = false;
        // Starts with a text so that an empty path sent by the signal can be told from a signal
        // that never came.
        QString saved = QStringLiteral("unset");
        const auto c = QObject::connect(&thunderbolt(), &TBTFWUpdateWindowController::installerDownloaded,
                                        delegate.get(), [&](const QString& path) {
                                            saved = path;
                                            done = true;
                                        });
        // Called directly because the download closes the window at once; from the second round on
        // there would be no visible button to click.
        thunderbolt().onDownloadButtonClicked();
        const bool settled = spinUntil([&done] { return done; }, 60000);
        EXPECT_TRUE(settled);
        if (!settled)
            continue;
        QObject::disconnect(c);
        EXPECT_TRUE(saved.isEmpty()) << listed;
    }
    EXPECT_TRUE(opened.isEmpty());
    // The version file may be asked for, but no request for any package may have gone out.
    EXPECT_FALSE(asked(QStringLiteral(".pkg")));
}

TEST_F(PopupChain, AfterTheRunButtonsThunderboltWindowTheMonitorFirmwareDownloads)
{
    launch({MonitorSpec{}});
    QList<FirmwareUpdatePopUp::View> views;
    FirmwareUpdatePopUp& dialog = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
    const auto c = QObject::connect(&dialog, &FirmwareUpdatePopUp::viewChanged, delegate.get(),
                                    [&views](FirmwareUpdatePopUp::View v) { views.append(v); });
    // Set by hand in place of the picture page's Run button, which raises it when it shows this
    // window.
    delegate->m_bFWPopUpAfterTBT = true;
    thunderbolt().showTBT4FWUpdateWindow();
    ASSERT_TRUE(shown(thunderbolt().window()));
    QTest::mouseClick(thunderbolt().cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(delegate->m_bFWPopUpAfterTBT);
    // The download begun from the Run button is not the start-up check, so that check is still
    // unspent.
    EXPECT_TRUE(delegate->m_bIsFirstFWUpdateCheck);
    ASSERT_FALSE(views.isEmpty());
    // Progress is the first view, and it is there as soon as the click returns, since nothing has
    // spun the event loop in between.
    EXPECT_EQ(views.first(), FirmwareUpdatePopUp::View::Progress);
    // The download runs over a greyed main window whose top bar takes no click.
    EXPECT_TRUE(greyed());
    EXPECT_FALSE(mainWindow().readNavigationViewController()->settingsButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&dialog] { return !dialog.isBusy(); }, 60000));
    QObject::disconnect(c);
    // Its result hands the main window back.
    FirmwareUpdateWindow& result = FirmwareUpdateWindow::shared();
    // The end of the work does not free the main window by itself: it is still grey here, and only
    // the confirm button gives it back.
    ASSERT_TRUE(result.confirmButton()->isVisible());
    EXPECT_TRUE(greyed());
    QTest::mouseClick(result.confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(greyed());
    EXPECT_TRUE(mainWindow().readNavigationViewController()->settingsButton()->isEnabled());
    EXPECT_TRUE(delegate->statusMenu()->isMenuAttached());
}

TEST_F(PopupChain, AFirmwareDialogWaitingForTheSelfUpdateWindowFollowsItsCancel)
{
    launch({MonitorSpec{}});
    delegate->showAutoUpdateWindow();
    ASSERT_TRUE(delegate->m_bFWPopUpAfterSW);
    // Raised by hand as if a firmware dialog had been found while the self-update window was up.
    delegate->m_bShowFWUpdatePopUp = true;
    // The self-update window alone does not grey the main window, so the grey seen after the click
    // comes from the firmware dialog.
    EXPECT_FALSE(greyed());
    QTest::mouseClick(delegate->autoUpdateWindow()->crossButton(), Qt::LeftButton);
    EXPECT_FALSE(delegate->m_bShowFWUpdatePopUp);
    EXPECT_FALSE(delegate->m_bFWPopUpAfterSW);
    // The update dialog greys the main window.
    EXPECT_TRUE(greyed());
}

TEST_F(PopupChain, TheWarningsButtonsShowAWaitingThunderboltWindowAndLeaveTheFirmwareDialogWaiting)
{
    launch({MonitorSpec{}});
    // Both later windows are marked as waiting, so that the warning's close has to choose between
    // them.
    delegate->m_bShowTBTFWUpdatePopUp = true;
    delegate->m_bShowFWUpdatePopUp = true;
    warning().showServiceWindow();
    ASSERT_TRUE(shown(warning().window()));
    QTest::mouseClick(warning().closeButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(thunderbolt().window()));
    // Only the next window in line is shown. The firmware dialog keeps its flag and waits for the
    // Thunderbolt-4 window to close in turn.
    EXPECT_TRUE(delegate->m_bShowFWUpdatePopUp);
    EXPECT_TRUE(delegate->m_bFWPopUpAfterSW);
}

class SelfUpdate : public FirmwareUiFixture {
protected:
    // Read from the file at each call. A missing key gives an invalid QVariant, which keeps "not
    // set yet" apart from a stored false.
    QVariant autoUpdate() const { return PlistFile::valueForKey(settingsFile(), QStringLiteral("AutoUpdate")); }
};

TEST_F(SelfUpdate, AMissingSettingIsStoredOnAndANewerVersionIsOffered)
{
    serve(kAppVersionFile, "Dismora_2.4.0.zip\r\n");
    // Makes sure the key really is missing before the launch; otherwise the true read afterwards
    // could have been there all along.
    ASSERT_FALSE(autoUpdate().isValid());
    launch({MonitorSpec{}}, true);
    EXPECT_EQ(autoUpdate(), QVariant(true));
    ASSERT_TRUE(spinUntil([this] { return delegate->autoUpdateWindow() != nullptr; }, 60000));
    AutoUpdateWindowController* window = delegate->autoUpdateWindow();
    EXPECT_TRUE(shown(window->window()));
    QUrl openedUrl;
    QObject::connect(window, &AutoUpdateWindowController::packageAddressOpened, delegate.get(),
                     [&openedUrl](const QUrl& url) { openedUrl = url; });
    QTest::mouseClick(window->downloadButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(window->window()));
    EXPECT_FALSE(delegate->m_bFWPopUpAfterSW);
    // The window closes with the click, but the address is opened later, so the test waits for a
    // valid URL.
    ASSERT_TRUE(spinUntil([&openedUrl] { return openedUrl.isValid(); }, 60000));
    // The listed name follows the version file's folder, and the line break served after it must
    // not end up in the address.
    const QUrl expected(server->baseUrl() + QStringLiteral("/ZadudoviRovoviz/dismora/mac/2.0/Dismora_2.4.0.zip"));
    EXPECT_EQ(openedUrl, expected);
    EXPECT_EQ(opened, QList<QUrl>{expected});
}

TEST_F(SelfUpdate, WithTheSettingOffTheServerIsAskedButNothingShown)
{
    dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
    PlistFile::setValueForKey(settingsFile(), false, QStringLiteral("AutoUpdate"));
    serve(kAppVersionFile, "Dismora_9.0.zip");
    // Empty until an answer comes, so a missing answer is not taken for "nothing newer".
    std::optional<bool> answer;
    // The third argument receives the delegate during the launch, so the signal is connected
    // before the check can answer.
    launch({MonitorSpec{}}, true, [&answer](AppDelegate& d) {
        QObject::connect(&d, &AppDelegate::selfUpdateCheckAnswered, &d, [&answer](bool newer) { answer = newer; });
    });
    ASSERT_TRUE(spinUntil([&answer] { return answer.has_value(); }, 60000));
    // The check does find a newer version. It is the setting that keeps the window away, and not
    // the lack of an update.
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(asked(QStringLiteral("DismoraLatestVersion.txt")));
    EXPECT_EQ(delegate->autoUpdateWindow(), nullptr);
    // A stored false is left alone; only a missing value is turned into true.
    EXPECT_EQ(autoUpdate(), QVariant(false));
}

TEST_F(SelfUpdate, NoNetworkAsksNothing)
{
    serve(kAppVersionFile, "Dismora_9.0.zip");
    // A newer version is listed, so false for the network is the one thing that keeps the server
    // from being asked.
    launch({MonitorSpec{}}, false);
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_EQ(delegate->autoUpdateWindow(), nullptr);
}

TEST_F(SelfUpdate, AServerTextThatChangedToAnotherAddressOpensNothing)
{
    serve(kAppVersionFile, "Dismora_2.4.0.zip");
    launch({MonitorSpec{}}, true);
    ASSERT_TRUE(spinUntil([this] { return delegate->autoUpdateWindow() != nullptr; }, 60000));
    // Changed after the window is up, so the click has to read the file again. Joined to the
    // folder, the four ".." would drop the zip name, 2.0, mac and dismora, and the address would
    // end up at /ZadudoviRovoviz/elsewhere.
    serve(kAppVersionFile, "Dismora_2.4.0.zip/../../../../elsewhere");
    bool done = false;
    QObject::connect(delegate->autoUpdateWindow(), &AutoUpdateWindowController::packageAddressOpened, delegate.get(),
                     [&done](const QUrl& url) { done = url.isEmpty(); });
    QTest::mouseClick(delegate->autoUpdateWindow()->downloadButton(), Qt::LeftButton);
    // The flag is set only by an empty URL, so a refusal is reported through the same signal; any
    // real address would leave this wait to fail.
    ASSERT_TRUE(spinUntil([&done] { return done; }, 60000));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PopupChain, TheThunderboltQuestionNeedsTheNetwork)
{
    publishNewerController();
    launch({MonitorSpec{}});
    // No monitor is identified in this test, so the model the question is about is set by hand.
    delegate->m_strFWMonitorModel = QStringLiteral("ZRT-FWM05");
    // The network is up first: the yes of that round shows that the server and the versions are in
    // order, so the no of the second round can come only from the missing network.
    for (const bool up : {true, false}) {
        network = up;
        std::optional<bool> answer;
        thunderbolt().TBTFWupdateSoftware(delegate.get(), [&answer](bool newer) { answer = newer; });
        const bool settled = spinUntil([&answer] { return answer.has_value(); }, 60000);
        EXPECT_TRUE(settled) << up;
        if (!settled)
            continue;
        EXPECT_EQ(*answer, up);
    }
}

}  // namespace
}  // namespace fwuitest
