// End to end on a virtual monitor behind its NXP bridge: the local update
// server's package found newer, downloaded, unpacked and flashed by the
// update worker, the result, and the history record; a chosen package; the
// USB-scaler part delivered onto the monitor's drive, recorded pending until
// the monitor reports its version; and the hostile or broken ones that must
// end in a failure with nothing flashed.
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/firmware/UsbDriveDelivery.h"
#include "Dismora/firmware/tests/BridgeFixture.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"
#include "Dismora/firmware_service/tests/SleepHold.h"
#include "platform/volumes/SimVolumes.h"
#include "sim/usb/VirtualUsbStorage.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <mutex>

namespace fwtest {
namespace {

using View = FirmwareUpdatePopUp::View;

// Drives the shared update dialog against a simulated bridge and a local server, then checks what
// the bridge's memory, the history log and the dialog's view hold afterwards. A test packs its
// entries into a zip, hands it over through the server or as a chosen file, and turns the event
// loop until the dialog shows a result and is idle. The dialog outlives each test, so the fixture
// gives it a fresh set of callbacks every time, and a test that changes one must set them again.
// Hooks on the suite's clock let a test act in the middle of a run or count its pauses.
const QString kPackage = QStringLiteral("MODEL_ZRT-FWM05_SV3.50_NV4.06_2026.zip");
// The item text comes back in the history record with a dash in front, as "-Faster start", and the
// version is the same 4.06 that the image and the descriptor carry.
const QByteArray kNotice =
    "<notice><English><version>4.06</version><release_date>2026-01-05</release_date>"
    "<update_desc>Bridge fixes</update_desc><item>Faster start</item></English></notice>";
// The dialog files its records under this key because the environment's historyKey callback
// returns it, so the tests must read the log with the same one.
const QString kHistoryKey = QStringLiteral("ZRT-FWM05_12345");

// Joins the bridge side, which is inherited, with the service side, which is a member, and holds
// the default package that most expectations refer to.
class UpdateRoad : public dmr::fw::test::BridgeFixture {
protected:
    void SetUp() override
    {
        // The bridge fixture goes first because the service side works in the private home it
        // makes; TearDown takes them down in the reverse order.
        BridgeFixture::SetUp();
        service.SetUpForRoad();
        // The bridge's new firmware names its version, which the bridge
        // reports once it runs it.
        image = pattern(3000, 7);
        // The marker is nine bytes with its closing NUL, so it fills offsets 100 to 108 of the
        // 3000-byte image. The NUL has to be appended as a character, since a literal's own
        // terminator would not be copied.
        const std::string named = std::string("@(#)4.06") + '\0';
        std::copy(named.begin(), named.end(), image.begin() + 100);
        // A ver line gives the version of the img line after it. The image path starts with a
        // slash here, while the zip entry it refers to is stored as NXP/dfu.bin without one.
        descriptor = "ver=4.06\nimg=/NXP/dfu.bin\n";
        dialogEnv.model = [] { return kModel; };
        dialogEnv.hasMonitor = [] { return true; };
        dialogEnv.historyKey = [] { return kHistoryKey; };
        dialogEnv.monitorName = [] { return QStringLiteral("ZRT 27Q900"); };
        dialogEnv.isUsbScalerMonitor = [] { return false; };
        dialog().setEnvironment(dialogEnv);
        FWHistoryLog::createHistoryFile();
    }
    void TearDown() override
    {
        // Hooks set by the tests refer to their local variables, which are gone by now, so the
        // hook is dropped before anything else is taken down.
        clock->onSleep(nullptr);
        service.TearDownForRoad();
        BridgeFixture::TearDown();
    }

    static FirmwareUpdatePopUp& dialog() { return FirmwareUpdatePopUp::sharedFWUpdateWindowController(); }

    // Builds the package from the descriptor and image as they are at the moment of the call, so a
    // test that changes either must do so before calling this.
    std::vector<Entry> entries() const
    {
        return {{"images.txt", descriptor}, {"NXP/dfu.bin", std::string(image.begin(), image.end())}};
    }

    // Anything but Hidden and Progress counts, so a view added later is taken for a result unless
    // it is excluded here.
    static bool isResult(View v) { return v != View::Hidden && v != View::Progress; }

    // Meanwhile runs between turns of the loop (a test moves the clock there).
    View waitForResult(const std::function<void()>& meanwhile = {})
    {
        // Both conditions are needed: a result view alone does not prove that the worker has
        // ended, and a test may start another update right after this. On a time-out the
        // expectation fails and the current view is still returned, so the caller's own comparison
        // reports it too.
        EXPECT_TRUE(spinUntil(
            [&meanwhile] {
                if (meanwhile)
                    meanwhile();
                return isResult(dialog().currentView()) && !dialog().isBusy();
            },
            120000));
        return dialog().currentView();
    }

    // Compares only the first image.size() bytes, as the device's window may be longer than the
    // image. The size test comes first so that the comparison cannot run past a shorter window. It
    // recognises this fixture's image and no other.
    bool flashed() const
    {
        const auto window = bridge->dfuDevice()->window();
        return window.size() >= image.size() && std::equal(image.begin(), image.end(), window.begin());
    }

    // Every file the run left outside the download folder and the served one.
    QStringList strayFiles(const QString& outside) const
    {
        QStringList out;
        // Hidden and System widen the listing to dot files and to links whose target does not
        // exist, which a plain file listing would leave out.
        QDirIterator it(outside, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next());
        return out;
    }

    // The service side of the fixture, on the bridge fixture's private home.
    struct Service : ServiceFixture {
        // The service fixture is itself a test class, so it needs a body before it can be a
        // member. The two wrappers below it let the outer fixture call its set-up and tear-down.
        void TestBody() override {}
        void SetUpForRoad() { SetUp(); }
        void TearDownForRoad() { TearDown(); }
    } service;

    // Kept as a member so that a test can replace one callback, leave the others as they are, and
    // pass the whole set to the dialog again.
    FirmwareUpdatePopUp::Environment dialogEnv;
    std::vector<std::uint8_t> image;
    std::string descriptor;
};

TEST_F(UpdateRoad, CheckDownloadAndFlashFromTheLocalServer)
{
    service.publish(kPackage, entries(), kNotice);
    QList<QPair<int, QString>> shown;  // each progress and the text beside it
    // Declared after the list it fills, so it is destroyed first and the connection ends before
    // the list does.
    QObject listening;
    QObject::connect(&dialog(), &FirmwareUpdatePopUp::progressChanged, &listening,
                     [&shown](int percent) { shown.append({percent, dialog().messageText()}); });
    dialog().startDownloadAndUpdate();
    ASSERT_EQ(waitForResult(), View::Success);
    EXPECT_TRUE(flashed());
    // The download is over once the text stops saying it downloads: the bar
    // is back at 0 for the flash, and so is the text.
    const QString downloading = LocalizedStrings::localizedString(QStringLiteral("T_DOWNLOADING"));
    // Finds the first record whose text no longer starts with the download wording. If the records
    // ran download 0, download 100, flash 40, this would find the 40 and the comparison with 0
    // below would fail, so a bar that is not reset between the phases is caught.
    const auto over = std::find_if(shown.begin(), shown.end(),
                                   [&downloading](const auto& s) { return !s.second.startsWith(downloading); });
    ASSERT_NE(over, shown.end());
    EXPECT_NE(over, shown.begin()) << "the download was shown first";
    EXPECT_EQ(*over, qMakePair(0, FirmwareUpdatePopUp::inProgressText(0)));
    const QVariantList history = FWHistoryLog::readLogForMonitor(kHistoryKey);
    ASSERT_EQ(history.size(), 1);
    const QVariantMap record = history.first().toMap();
    EXPECT_EQ(record.value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("4.06"));
    EXPECT_EQ(record.value(QStringLiteral("KEY_FW_UPDATE_NOTICE")).toString(), QStringLiteral("-Faster start"));
    EXPECT_EQ(record.value(QStringLiteral("KEY_FW_MONITOR_NAME")).toString(), QStringLiteral("ZRT 27Q900"));
    // The second number is the one planted in the image at offset 100, so it shows that the bridge
    // now runs the new firmware; the first belongs to a part this package does not touch.
    EXPECT_EQ(FirmwareVersionText::fetchFirmWareVersionString(kModel), QStringLiteral("(3.05, 4.06)"));
}

TEST_F(UpdateRoad, ADriveModelsPackageRestsHalfASecondBeforeItIsUnpacked)
{
    service.publish(kPackage, entries(), kNotice);
    dialogEnv.isUsbScalerMonitor = [] { return true; };
    dialog().setEnvironment(dialogEnv);
    const QString downloads = QString::fromStdString(dmr::Paths::downloadDir());
    const auto unpacked = [&downloads] {
        QDirIterator it(downloads, {QStringLiteral("images.txt")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    // Atomic because the clock's hook runs on whichever thread sleeps, while the test reads the
    // count on its own.
    std::atomic<int> restsBeforeUnpacking{0};
    clock->onSleep([&](dmr::Clock::Duration d) {
        // A rest counts only if it lasts exactly 500 ms and no images.txt lies anywhere below the
        // download folder yet. Rests of the same length later in the update are therefore left
        // out, and the expected count is 1.
        if (d == std::chrono::milliseconds(500) && !unpacked())
            ++restsBeforeUnpacking;
    });
    dialog().startDownloadAndUpdate();
    EXPECT_EQ(waitForResult(), View::Success);
    clock->onSleep(nullptr);
    EXPECT_EQ(restsBeforeUnpacking.load(), 1);
}

TEST_F(UpdateRoad, AChosenPackageIsFlashedAndRecordedOffline)
{
    const QString zip = service.root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
    // Uses the traditional zip encryption, where the other tests take the helper's default, so a
    // chosen package in the older scheme has to be readable too. Nothing is published to the
    // server in this test.
    ASSERT_TRUE(writePackage(zip, entries(), service.password().toStdString(), ZIP_EM_TRAD_PKWARE));
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    ASSERT_EQ(waitForResult(), View::Success);
    EXPECT_TRUE(flashed());
    const QVariantList history = FWHistoryLog::readLogForMonitor(kHistoryKey);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(),
              QStringLiteral("4.06"));
}

TEST_F(UpdateRoad, ServerAndNetworkFailuresAreShownAsSuch)
{
    service.publish(kPackage, entries(), kNotice);
    const struct {
        const char* suffix;
        dmrsim::UpdateServer::Fault fault;
    } cases[] = {
        {"FWLatestVersion.txt", dmrsim::UpdateServer::Fault::Error500},
        {".zip", dmrsim::UpdateServer::Fault::Error500},
        {".zip", dmrsim::UpdateServer::Fault::Truncated},
        {".zip", dmrsim::UpdateServer::Fault::Hang},  // the download's time-out runs on the suite's clock
    };
    for (const auto& c : cases) {
        // Faults are cleared in each round so that only one is active; a fault left on the version
        // file would end the later rounds before they reached the zip.
        service.server->clearFaults();
        service.server->setFault(QString::fromLatin1(c.suffix), c.fault);
        dialog().startDownloadAndUpdate();
        // Each turn of the loop moves the suite's clock on by half a second, so the hanging
        // download reaches its time-out without the test waiting for it in real time.
        EXPECT_EQ(waitForResult([this] { clock->advance(std::chrono::milliseconds(500)); }), View::NetworkFailure)
            << c.suffix;
        EXPECT_FALSE(flashed());
    }
    EXPECT_TRUE(FWHistoryLog::readLogForMonitor(kHistoryKey).isEmpty());
}

TEST_F(UpdateRoad, HostileOrBrokenPackagesFlashNothing)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string password;
        bool truncate;
    };
    const std::string pw = service.password().toStdString();
    // The two flags after an entry's data mark it as a symbolic link and as stored without
    // encryption. So the second case makes dfu.bin a link to a system file, and the last one
    // leaves dfu.bin in clear while its images.txt is encrypted.
    const std::vector<Case> cases = {
        {"zip-slip", {{"images.txt", descriptor}, {"NXP/dfu.bin", "x"}, {"../../../escaped.bin", "x"}}, pw, false},
        {"symlink", {{"images.txt", descriptor}, {"NXP/dfu.bin", "/etc/passwd", true}}, pw, false},
        {"wrong password", {{"images.txt", descriptor}, {"NXP/dfu.bin", "x"}}, "wrong", false},
        {"truncated", {{"images.txt", descriptor}, {"NXP/dfu.bin", std::string(20000, 'x')}}, pw, true},
        {"image in clear", {{"images.txt", descriptor}, {"NXP/dfu.bin", "x", false, true}}, pw, false},
    };
    for (const Case& c : cases) {
        const QString zip = service.root.filePath(QStringLiteral("MODEL_BAD.zip"));
        // Failures inside the loop are expectations followed by continue, not assertions, so one
        // case that cannot be prepared does not keep the others from running.
        const bool written = writePackage(zip, c.entries, c.password);
        EXPECT_TRUE(written) << c.what;
        if (!written)
            continue;
        if (c.truncate) {
            QFile f(zip);
            const bool opened = f.open(QIODevice::ReadWrite);
            EXPECT_TRUE(opened);
            if (!opened)
                continue;
            // A zip keeps its directory and end record at the end of the file, so losing the last
            // 200 bytes takes away what a reader needs to find the entries.
            const bool resized = f.resize(f.size() - 200);
            EXPECT_TRUE(resized);
            if (!resized)
                continue;
        }
        // These packages are refused within the call: it returns false and the failure view is up
        // at once, so there is nothing to wait for.
        EXPECT_FALSE(dialog().showSelectedFilePopup(zip)) << c.what;
        EXPECT_EQ(dialog().currentView(), View::Failure) << c.what;
        EXPECT_FALSE(flashed()) << c.what;
        EXPECT_EQ(strayFiles(service.root.path()), QStringList{zip}) << c.what;
    }
}

TEST_F(UpdateRoad, APackageThatNamesNoPartIsAFailureNotTheLatestSoftware)
{
    const QString zip = service.root.filePath(QStringLiteral("MODEL_NOPART.zip"));
    ASSERT_TRUE(writePackage(zip, {{"images.txt", "ver=4.06\nimg=/Elsewhere/dfu.bin\n"}, {"Elsewhere/dfu.bin", "x"}},
                             service.password().toStdString()));
    // The package can be read and decrypted, so it is accepted here, unlike the broken ones above.
    // The failure comes later from the worker, because the image's folder belongs to no part.
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    EXPECT_EQ(waitForResult(), View::Failure);
    EXPECT_FALSE(flashed());
}

TEST_F(UpdateRoad, ADownloadedPackageWithAnEntryInClearFlashesNothing)
{
    std::vector<Entry> clear = entries();
    // Takes the entries by reference, so the flag is set in the copy that is published, and
    // images.txt is in clear as well as the image.
    for (Entry& e : clear)
        e.clear = true;
    service.publish(kPackage, clear, kNotice);
    dialog().startDownloadAndUpdate();
    EXPECT_EQ(waitForResult(), View::Failure);
    EXPECT_FALSE(flashed());
}

TEST_F(UpdateRoad, AMonitorUnpluggedMidUpdateFails)
{
    const QString zip = service.root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
    ASSERT_TRUE(writePackage(zip, entries(), service.password().toStdString()));
    // The hook runs at every sleep of the update, but the devices must be pulled only once, at the
    // first.
    std::once_flag unplugged;
    clock->onSleep([this, &unplugged](dmr::Clock::Duration) {
        std::call_once(unplugged, [this] {
            for (const auto& d : world->usb().enumerate())
                world->usb().setPlugged(d.key, false);
        });
    });
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    EXPECT_EQ(waitForResult(), View::Failure);
    EXPECT_FALSE(flashed());
    EXPECT_TRUE(FWHistoryLog::readLogForMonitor(kHistoryKey).isEmpty());
}

TEST_F(UpdateRoad, ASecondUpdateWaitsUntilTheWorkerHasEnded)
{
    const QString zip = service.root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
    ASSERT_TRUE(writePackage(zip, entries(), service.password().toStdString()));
    SleepHold hold(clock);
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    // The attempts below mean something only while the worker is in the middle of its run, so the
    // test waits until it is stopped inside a sleep.
    ASSERT_TRUE(hold.waitUntilHeld());
    // A plug event forgets nothing: the running worker still holds the guard.
    dialog().resetFWUpdateOnPlugEvent(false);
    EXPECT_TRUE(dialog().isBusy());
    EXPECT_FALSE(dialog().showSelectedFilePopup(zip));
    // Must come before the wait for the result, since the worker cannot finish while it is held.
    hold.release();
    EXPECT_EQ(waitForResult(), View::Success);
}

TEST_F(UpdateRoad, AUsbDriveDeliveryIsPendingUntilTheMonitorReportsItsVersion)
{
    // A USB-scaler monitor: its drive appears when the scaler is told VCP
    // 0xF2 := 5, and the monitor installs what the drive holds once ejected.
    dmr::fw::FirmwareModelTables tables;
    // Enters the test's model in the engine's table, so that the environment callback below gets
    // its answer from the engine instead of a fixed value.
    tables.usbScaler = {kModel.toStdString()};
    dmr::fw::FirmwareModelTables::install(tables);
    dmr::Volumes::setInstance(std::make_shared<dmr::SimVolumes>());
    auto drive = std::make_shared<dmrsim::VirtualUsbStorage>(dmrsim::VirtualUsbStorage::Config{});
    world->usb().plug(drive);
    // The listener holds its own reference to the drive, so the drive stays alive for as long as
    // the scaler may call it.
    scaler->setSetListener([drive](std::uint8_t code, std::uint16_t value) { drive->screenLockSet(code, value); });
    drive->setInstallListener([this](const std::string& version) {
        EXPECT_EQ(version, "1.07");
        // Plays the monitor after it has installed the file: the value 0x0107 is what the version
        // text later shows as 1.07.
        scaler->setVcp(0xC9, 0xFFFF, 0x0107);
    });
    dialogEnv.isUsbScalerMonitor = [] {
        return dmr::fw::UsbScalerFirmwareUpdate::isUsbScalerMonitor(1, kModel.toStdString());
    };
    dialog().setEnvironment(dialogEnv);
    QObject observer;
    int pollStarts = 0;
    bool polling = false;
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("START_USB_POOLING"), &observer,
                                                     [&](const QVariantMap&) {
                                                         ++pollStarts;
                                                         // The polling state is read one turn of the loop
                                                         // later, so the answer does not depend on whether
                                                         // the dialog or this observer is told first.
                                                         QTimer::singleShot(0, &observer, [&polling] {
                                                             polling = dialog().isPolling();
                                                         });
                                                     });

    std::string usImage(5000, '\x5A');
    // The version marker follows the 5000 filler bytes, so it has to be found at the very end of
    // the file.
    usImage += std::string("@(#)1.07") + '\0';
    const QString zip = service.root.filePath(QStringLiteral("MODEL_US.zip"));
    // Two ver and img pairs, one for each part. The bridge is already at 4.05, so only the US part
    // has work to do, yet the record names both versions as "1.07,4.05".
    ASSERT_TRUE(writePackage(zip,
                             {{"images.txt", "ver=1.07\nimg=/US/us.bin\nver=4.05\nimg=/NXP/dfu.bin\n"},
                              {"US/us.bin", usImage},
                              {"NXP/dfu.bin", std::string(image.begin(), image.end())}},
                             service.password().toStdString()));
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    ASSERT_EQ(waitForResult(), View::Success);
    EXPECT_EQ(drive->ejects(), 1);
    EXPECT_EQ(pollStarts, 1);
    EXPECT_TRUE(polling);
    EXPECT_FALSE(dialog().isPolling());  // the result ends the poll
    EXPECT_FALSE(flashed());             // the bridge was already at 4.05

    EXPECT_TRUE(FWHistoryLog::readLogForMonitor(kHistoryKey).isEmpty());
    ASSERT_TRUE(FWHistoryLog::isUSBFWUpdateConfigFileExists(kHistoryKey));
    const QVariantList pending = FWHistoryLog::readAllLog(kHistoryKey).value(kHistoryKey).toList();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(),
              QStringLiteral("1.07,4.05"));

    // The settings page's next version text confirms it.
    const std::optional<QString> text = FirmwareVersionText::fetchFirmWareVersionString(kModel);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("(1.07, 4.05)"));
    // The text has brackets and a space, "(1.07, 4.05)", while the pending record has "1.07,4.05";
    // the two must still be taken as equal. The record then moves to the history and the pending
    // file goes.
    dialog().updateHistoryForUSBFWUpdate(*text);
    const QVariantList history = FWHistoryLog::readLogForMonitor(kHistoryKey);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(),
              QStringLiteral("1.07,4.05"));
    EXPECT_FALSE(FWHistoryLog::isUSBFWUpdateConfigFileExists(kHistoryKey));
    dmr::Volumes::setInstance(nullptr);
}

TEST_F(UpdateRoad, ProgressNeverShowsAResultAndNeverMovesBack)
{
    dialog().updateProgressbar(40);
    EXPECT_EQ(dialog().currentView(), View::Progress);
    // Full progress is not success: the view stays on Progress until a result is shown by a call
    // of its own.
    dialog().updateProgressbar(100);
    EXPECT_EQ(dialog().currentView(), View::Progress);
    EXPECT_TRUE(dialog().messageText().endsWith(QStringLiteral("100%)")));
    // A value below the present one is dropped, so the text stays at 100%. The 150 after it is
    // larger and is kept as it is, not cut to 100.
    dialog().updateProgressbar(-5);
    EXPECT_TRUE(dialog().messageText().endsWith(QStringLiteral("100%)")));
    EXPECT_EQ(dialog().progressValue(), 100);
    dialog().updateProgressbar(150);
    EXPECT_EQ(dialog().progressValue(), 150);
    // Takes the shared dialog out of the progress view, so that the next test does not find it
    // there.
    dialog().showFailure();
}

TEST_F(UpdateRoad, TheUsbPollEndsAtTheFifthNonZeroAnswerInARow)
{
    dialog().startUSBPooling();
    for (int i = 0; i < 4; ++i)
        dialog().updateReceivedUSBPoolingValue(1);
    // The zero starts the count again. Eight non-zero answers have come by the check below and the
    // poll still runs, because only four of them are in a row; the next one is the fifth.
    dialog().updateReceivedUSBPoolingValue(0);
    for (int i = 0; i < 4; ++i)
        dialog().updateReceivedUSBPoolingValue(1);
    EXPECT_TRUE(dialog().isPolling());
    dialog().updateReceivedUSBPoolingValue(1);
    EXPECT_FALSE(dialog().isPolling());
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// The desktop's screen-saver service as the update sees it on the session bus.
// Other test programs on the same bus run updates of their own: only this
// process's calls count.
class ScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    unsigned Inhibit(const QString&, const QString&)
    {
        if (fromThisProcess())
            ++inhibits;
        // Every caller gets the same cookie, counted or not, and the test expects exactly this one
        // to be handed back.
        return 42;
    }
    void UnInhibit(unsigned cookie)
    {
        if (fromThisProcess())
            released.append(cookie);
    }

private:
    // Compares the sender's unique bus name with this connection's own. The message is available
    // only while a bus call is being handled, so this may be called only from the slots.
    bool fromThisProcess() const { return message().service() == connection().baseService(); }

public:
    int inhibits = 0;
    QList<unsigned> released;
};

TEST_F(UpdateRoad, DisplaySleepIsHeldOffWhileTheWorkerRuns)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    ScreenSaver saver;
    // The object is registered before the name, so that nobody can find the service while it has
    // no object to answer.
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    const QString zip = service.root.filePath(QStringLiteral("MODEL_CHOSEN.zip"));
    ASSERT_TRUE(writePackage(zip, entries(), service.password().toStdString()));
    ASSERT_TRUE(dialog().showSelectedFilePopup(zip));
    ASSERT_EQ(waitForResult(), View::Success);
    // The release is a message on the bus and may arrive after the result is shown, so the loop
    // has to turn until it is there.
    EXPECT_TRUE(spinUntil([&saver] { return !saver.released.isEmpty(); }));
    EXPECT_EQ(saver.inhibits, 1);
    EXPECT_EQ(saver.released, QList<unsigned>{42});
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
}

}  // namespace
}  // namespace fwtest

#include "WorkerTest.moc"
