// The firmware windows over a virtual monitor behind its NXP bridge: the
// application delegate launched with one listed monitor, the firmware
// service's tables for its model, its package's key, and a manual clock, on
// top of what every firmware window test has (the local update server, the
// machine facts, the pictures).
#pragma once

#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/tests/FirmwareUiFixture.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "util/Clock.h"

#include <QGuiApplication>
#include <QScreen>

namespace fwuitest {

inline const QString kModel = QStringLiteral("ZRT-FWM05");
// Model index 5 with firmware update support: the table names kModel.
constexpr std::uint16_t kMonitorIdWord = 0x4500;
inline const char* const kTail = "dialog-test-tail";
inline const QString kPackage = QStringLiteral("MODEL_ZRT-FWM05_SV3.50_NV4.06_2026.zip");

class DialogFixture : public FirmwareUiFixture {
protected:
    void SetUp() override
    {
        FirmwareUiFixture::SetUp();
        readControllerOverBridge = true;
        shotPrefix = QStringLiteral("FirmwareUi");
        tree.setEnv("DMR_CLI_PORT", "0");
        loadWorld({dmrtest::MonitorSpec{}}, road);
        bridge = plugBridge();
        fwtest::installBridgeModel(kModel);
        dmr::fw::FirmwareModelTables::install({});
        PlistFile::setValueForKey(settingsFile(), QString::fromLatin1(kTail), QStringLiteral("FirmwarePackageKeyTail"));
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
        mainWindow().m_pCurrentMonitorID = kMonitorIdWord;
        mainWindow().m_pCurrentMonitorExtendID = 0;
        mainWindow().window()->show();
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
        FirmwareServiceTables::install({});
        FirmwareUiFixture::TearDown();
    }

    // A bridge with the scaler that answers the model's ID word and versions
    // (the Thunderbolt controller's among them).
    std::shared_ptr<dmrsim::VirtualNxpBridge> plugBridge()
    {
        auto b = dmrsim::makeNxpBridge({});
        auto scaler = std::make_shared<dmrsim::VirtualDdcScaler>();
        scaler->setVcp(0xEF, 0xFFFF, kMonitorIdWord);
        scaler->setVcp(0xCB, 0xFF, thunderboltVersionByte);
        b->i2c().attach(0x37, scaler);
        world->usb().plug(b);
        return b;
    }

    static FirmwareUpdatePopUp& dialog() { return FirmwareUpdatePopUp::sharedFWUpdateWindowController(); }
    static FirmwareUpdateWindow& window() { return FirmwareUpdateWindow::shared(); }

    QString password() const { return kModel + u'!' + QString::fromLatin1(kTail); }
    static QString folderPath() { return QStringLiteral("/ZadudoviRovoviz/dismora/fw/") + kModel; }
    QString folder() const { return root.filePath(folderPath().mid(1)); }

    std::vector<fwtest::Entry> entries(const std::string& version = "4.06") const
    {
        return {{"images.txt", "ver=" + version + "\nimg=/NXP/dfu.bin\n"}, {"NXP/dfu.bin", image}};
    }

    void serveFile(const QString& name, const QByteArray& contents) { serve(folderPath() + u'/' + name, contents); }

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

    // A rectangle given from the bottom left of the screen (the y axis
    // pointing up), in Qt's top-left frame.
    static QRect fromBottomLeft(int x, int y, int width, int height)
    {
        const int screen = QGuiApplication::primaryScreen()->geometry().height();
        return QRect(x, screen - y - height, width, height);
    }

    std::string road = "sdk";
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
    std::shared_ptr<dmrsim::VirtualNxpBridge> bridge;
    std::uint8_t thunderboltVersionByte = 0x2d;
    std::string image;
    dmr::fw::FirmwareVersionDictionary installed{{"scalarversion", "3.50"}, {"nxpversion", "4.05"}};
};

}  // namespace fwuitest
