// The application delegate with one listed monitor behind its NXP bridge in
// an in-process virtual world, the firmware service's tables for its model,
// a local update server serving the model's folder, and a manual clock.
#pragma once

#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "sim/updateserver/UpdateServer.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

namespace fwuitest {

inline const QString kModel = QStringLiteral("ZRT-FWM05");
// Model index 5 with firmware update support: the table names kModel.
constexpr std::uint16_t kMonitorIdWord = 0x4500;
inline const char* const kTail = "dialog-test-tail";
inline const QString kPackage = QStringLiteral("MODEL_ZRT-FWM05_SV3.50_NV4.06_2026.zip");

class DialogFixture : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        tree.setEnv("DMR_CLI_PORT", "0");
        loadWorld({dmrtest::MonitorSpec{}}, road);
        bridge = plugBridge();
        fwtest::installBridgeModel(kModel);
        dmr::fw::FirmwareModelTables::install({});
        settingsFile = QString::fromStdString(dmr::Paths::appSettingsFile());
        dmr::Paths::ensureParentDir(settingsFile.toStdString());
        PlistFile::setValueForKey(settingsFile, QString::fromLatin1(kTail), QStringLiteral("FirmwarePackageKeyTail"));
        ASSERT_TRUE(root.isValid());
        server = std::make_unique<dmrsim::UpdateServer>(root.path());
        ASSERT_TRUE(server->start());
        PlistFile::setValueForKey(settingsFile, server->baseUrl(), QStringLiteral("FirmwareUpdateServer"));
        DownloadFirmwareFile::Environment env;
        env.readVersions = [this](const QString&, const QString&) { return installed; };
        env.monitors = [] {
            return DownloadFirmwareFile::MonitorFacts{kModel, {{QStringLiteral("ZRT 27Q900"), QStringLiteral("1001")}}};
        };
        DownloadFirmwareFile::sharedManager().setEnvironment(env);
        makeDelegate();
        launchAndInitialise();
        // The second road builds the monitor list on its initialisation queue.
        ASSERT_TRUE(spinUntil([this] { return delegate->m_cObjMonitorListPtr.size() == 1; }, 60000));
        delegate->m_strFWMonitorModel = kModel;
        DMRMainWindowController& main = DMRMainWindowController::sharedDMRMainWindowController();
        main.m_pCurrentMonitorID = kMonitorIdWord;
        main.m_pCurrentMonitorExtendID = 0;
        main.window()->show();
        FWHistoryLog::createHistoryFile();
        image = std::string(3000, '\0');
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7);
    }

    void TearDown() override
    {
        // A closing dialog has the picture page read the versions again, off
        // the interface thread: that read ends before the world goes.
        if (MonitorSettingsPicture* page = mainWindow().picturePage()) {
            EXPECT_TRUE(spinUntil([page] { return !page->isVersionReaderRunning(); }, 60000));
        }
        server.reset();
        FirmwareServiceTables::install({});
        AppFixture::TearDown();
    }

    // A bridge with the scaler that answers the model's ID word and versions.
    std::shared_ptr<dmrsim::VirtualNxpBridge> plugBridge()
    {
        auto b = dmrsim::makeNxpBridge({});
        auto scaler = std::make_shared<dmrsim::VirtualDdcScaler>();
        scaler->setVcp(0xEF, 0xFFFF, kMonitorIdWord);
        b->i2c().attach(0x37, scaler);
        world->usb().plug(b);
        return b;
    }

    static FirmwareUpdatePopUp& dialog() { return FirmwareUpdatePopUp::sharedFWUpdateWindowController(); }
    static FirmwareUpdateWindow& window() { return FirmwareUpdateWindow::shared(); }
    static DMRMainWindowController& mainWindow() { return DMRMainWindowController::sharedDMRMainWindowController(); }

    QString password() const { return kModel + u'!' + QString::fromLatin1(kTail); }
    QString folder() const { return root.filePath(QStringLiteral("ZadudoviRovoviz/dismora/fw/") + kModel); }

    std::vector<fwtest::Entry> entries(const std::string& version = "4.06") const
    {
        return {{"images.txt", "ver=" + version + "\nimg=/NXP/dfu.bin\n"}, {"NXP/dfu.bin", image}};
    }

    void serveFile(const QString& name, const QByteArray& contents)
    {
        QDir().mkpath(folder());
        QFile f(folder() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    // The version file, the package and its notice on the server.
    void publish(const QString& name, const std::vector<fwtest::Entry>& files, const std::string& key)
    {
        serveFile(QStringLiteral("FWLatestVersion.txt"), name.toUtf8() + "\r\n");
        QDir().mkpath(folder());
        ASSERT_TRUE(fwtest::writePackage(folder() + u'/' + name, files, key));
        QString noticeName = name;
        noticeName.replace(QStringLiteral(".zip"), QStringLiteral("_notice.txt"));
        serveFile(noticeName,
                  "<notice><English><version>4.06</version><release_date>2026-01-05</release_date>"
                  "<update_desc>Bridge fixes</update_desc><item>Faster start</item></English></notice>");
    }

    bool flashed() const
    {
        const auto w = bridge->dfuDevice()->window();
        return w.size() >= image.size()
               && std::equal(image.begin(), image.end(), w.begin(),
                             [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    }

    static bool isResult(FirmwareUpdatePopUp::View v)
    {
        using V = FirmwareUpdatePopUp::View;
        return v != V::Hidden && v != V::Progress && v != V::Offer && v != V::Notice;
    }

    FirmwareUpdatePopUp::View waitForResult()
    {
        EXPECT_TRUE(spinUntil([] { return isResult(dialog().currentView()) && !dialog().isBusy(); }, 120000));
        return dialog().currentView();
    }

    bool mainWindowGrey() const { return delegate->readBackGroundWindow() != nullptr; }

    static void shot(QWidget* w, const QString& name)
    {
        EXPECT_TRUE(w->grab().save(QStringLiteral(DMR_BINARY_DIR "/FirmwareUi-%1.png").arg(name)));
    }

    // A rectangle given from the bottom left of the screen, as the window
    // system of the original places windows, in Qt's top-left frame.
    static QRect fromBottomLeft(int x, int y, int width, int height)
    {
        const int screen = QGuiApplication::primaryScreen()->geometry().height();
        return QRect(x, screen - y - height, width, height);
    }

    std::string road = "sdk";
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
    std::shared_ptr<dmrsim::VirtualNxpBridge> bridge;
    QTemporaryDir root;
    std::unique_ptr<dmrsim::UpdateServer> server;
    QString settingsFile;
    std::string image;
    dmr::fw::FirmwareVersionDictionary installed{{"scalarversion", "3.50"}, {"nxpversion", "4.05"}};
};

}  // namespace fwuitest
