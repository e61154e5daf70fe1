// The firmware demo of scripts/run, as a user meets it: the run world's
// monitor behind its NXP bridge, the update server's folder made the way
// scripts/run makes it, the application's own tables and services, and the
// monitor's identity as its agent reads it from the display. The start-up
// offer appears and its Run flashes the monitor; the picture page's Run does
// the same.
#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"
#include "Dismora/firmware_ui/AutoUpdateWindowController.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/tests/FirmwareUiFixture.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "platform/display/SimDisplayServices.h"
#include "util/Clock.h"

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace fwuitest {
namespace {

using View = FirmwareUpdatePopUp::View;

class RunWorld : public FirmwareUiFixture {
protected:
    void SetUp() override
    {
        FirmwareUiFixture::SetUp();
        shotPrefix = QStringLiteral("RunWorld");
        tree.setEnv("DMR_CLI_PORT", "0");
        const std::string worldFile = DMR_SOURCE_DIR "/sim/worlds/firmware-update.json";

        // The served folder, made from the world as scripts/run makes it.
        QProcess tool;
        tool.start(QStringLiteral(DMR_BINARY_DIR "/bin/dmr-firmware-package"),
                   {QStringLiteral("--world"), QString::fromStdString(worldFile), QStringLiteral("--into"),
                    root.path()});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

        std::string error;
        std::shared_ptr<dmrsim::World> read = dmrsim::World::fromFile(worldFile, &error);
        ASSERT_TRUE(read) << error;
        ASSERT_NO_FATAL_FAILURE(useWorld(std::move(read)));
        // With the network up from the start, the launch's own update check
        // makes the start-up offer.
        launchOnTheWorld(true, [](AppDelegate&) {
            if (DMRMainWindowController* main = DMRMainWindowController::existingController())
                main->awakeFromNib();
        });
        ASSERT_TRUE(spinUntil([this] { return delegate->m_cObjMonitorListPtr.size() == 1; }, 60000));
        mainWindow().window()->show();
    }

    void TearDown() override
    {
        if (MonitorSettingsPicture* page = mainWindow().picturePage()) {
            EXPECT_TRUE(spinUntil([page] { return !page->isVersionReaderRunning(); }, 60000));
        }
        FirmwareUiFixture::TearDown();
    }

    // The support answer of the monitor's agent: the model word (VCP 0xEF)
    // and the extended ID (the low 10 bits of VCP 0xA1) the display reports.
    void identifyAsTheAgentReadsIt()
    {
        dmrsim::VcpValue model;
        dmrsim::VcpValue extended;
        ASSERT_EQ(world->vcp(1, 0xEF, &model), dmrsim::kOk);
        ASSERT_EQ(world->vcp(1, 0xA1, &extended), dmrsim::kOk);
        identify(static_cast<std::uint16_t>(model.current), static_cast<std::uint16_t>(extended.current & 0x3FF));
    }

    static FirmwareUpdateWindow& dialogWindow() { return FirmwareUpdateWindow::shared(); }

    static bool isResult(View v)
    {
        return v != View::Hidden && v != View::Progress && v != View::Offer && v != View::Notice;
    }

    View waitForResult()
    {
        FirmwareUpdatePopUp& d = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
        EXPECT_TRUE(spinUntil([&d] { return isResult(d.currentView()) && !d.isBusy(); }, 120000));
        return d.currentView();
    }

    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The versions the monitor reports over its bridge: scaler, bridge.
    static QString versions()
    {
        return FirmwareVersionText::fetchFirmWareVersionString(QStringLiteral("ZRT-FWM05")).value_or(QString());
    }

    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
};

TEST_F(RunWorld, TheStartUpOfferAppearsAndItsRunFlashesTheMonitor)
{
    // The server names the application's own version: the self-update check
    // finds it and offers nothing ahead of the firmware.
    std::optional<QString> named;
    const std::unique_ptr<QThread> reader(QThread::create([&named] { named = ApplicationVersionFile::fetch(); }));
    reader->start();
    ASSERT_TRUE(spinUntil([&reader] { return reader->isFinished(); }, 60000));
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, QStringLiteral("Dismora_") + AppResources::applicationVersion().section(u'.', 0, 1)
                          + QStringLiteral(".zip"));
    EXPECT_FALSE(ApplicationVersionFile::isNewer(*named, AppResources::applicationVersion()));

    ASSERT_EQ(versions(), QStringLiteral("(3.05, 4.05)"));
    identifyAsTheAgentReadsIt();
    EXPECT_EQ(delegate->m_strFWMonitorModel, QStringLiteral("ZRT-FWM05"));
    ASSERT_TRUE(spinUntil([this] { return delegate->readFirmwareUpdateObject() != nullptr; }, 60000));
    FirmwareUpdateWindow* offer = delegate->readFirmwareUpdateObject();
    EXPECT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->popup().currentView(), View::Offer);
    shot(mainWindow().window(), QStringLiteral("offer"));

    click(offer->detailsButton());
    ASSERT_EQ(offer->popup().currentView(), View::Notice);
    EXPECT_TRUE(offer->noticeVersion()->text().endsWith(QStringLiteral("4.06")))
        << offer->noticeVersion()->text().toStdString();
    shot(offer, QStringLiteral("notice"));
    click(offer->runButton());
    EXPECT_EQ(waitForResult(), View::Success);
    EXPECT_EQ(versions(), QStringLiteral("(3.05, 4.06)"));
    shot(&dialogWindow(), QStringLiteral("success"));
    click(dialogWindow().confirmButton());
    EXPECT_FALSE(dialogWindow().isVisible());
    EXPECT_FALSE(greyed());
}

TEST_F(RunWorld, ThePicturePagesRunFlashesTheMonitor)
{
    // Notifications off: no offer at start-up, the user presses Run.
    AppDelegate::storeFWUpdateDoNotShow(true);
    identifyAsTheAgentReadsIt();
    mainWindow().loadDesiredView(2);
    MonitorSettingsPicture* page = mainWindow().picturePage();
    ASSERT_TRUE(page);
    page->updateFWVersionInfo();
    ASSERT_TRUE(spinUntil([page] { return !page->isVersionReaderRunning(); }, 60000));
    EXPECT_TRUE(page->getFirmWareVersionString().endsWith(QStringLiteral(", 4.05)")))
        << page->getFirmWareVersionString().toStdString();
    // Run is live once the monitor's USB devices have been seen.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("ResetUIOnUSBPlugEvent"),
                                                  {{QStringLiteral("enableUI"), QStringLiteral("YES")}});
    ASSERT_TRUE(spinUntil([page] { return !page->isVersionReaderRunning(); }, 60000));
    QList<View> views;
    QObject::connect(&FirmwareUpdatePopUp::sharedFWUpdateWindowController(), &FirmwareUpdatePopUp::viewChanged,
                     &recorder, [&views](View v) { views.append(v); });
    click(page->firmwareRunButton());
    // The server offers newer firmware: its notice, whose Run downloads and
    // flashes (each of its steps a second apart, from the settings page).
    FirmwareUpdatePopUp& d = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
    ASSERT_TRUE(spinUntil([&d] { return d.currentView() == View::Notice; }, 60000));
    shot(mainWindow().window(), QStringLiteral("picture-page-notice"));
    click(dialogWindow().runButton());
    for (int i = 0; i < 3; ++i) {
        clock->advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(waitForResult(), View::Success);
    EXPECT_FALSE(views.contains(View::MoreMonitors));
    EXPECT_EQ(versions(), QStringLiteral("(3.05, 4.06)"));
    click(dialogWindow().confirmButton());
    EXPECT_FALSE(greyed());
}

}  // namespace
}  // namespace fwuitest
