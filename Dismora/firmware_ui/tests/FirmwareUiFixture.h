// The firmware windows on the virtual world: the application delegate and
// its main window over an in-process world, a local update server serving a
// temporary folder, the machine facts the windows read (country, time zone,
// downloads folder, the desktop's opener), and a picture of each window.
#pragma once

#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "sim/updateserver/UpdateServer.h"
#include "testsupport/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace fwuitest {

using dmrtest::MonitorSpec;

class FirmwareUiFixture : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(root.isValid());
        server = std::make_unique<dmrsim::UpdateServer>(root.path());
        ASSERT_TRUE(server->start());
        dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
        PlistFile::setValueForKey(settingsFile(), server->baseUrl(), QStringLiteral("FirmwareUpdateServer"));
        fwui::Environment& env = fwui::Environment::current();
        env.countryCode = [this] { return country; };
        env.standardOffsetSeconds = [this] { return offsetSeconds; };
        env.installedVersion = [] { return QStringLiteral("2.3"); };
        env.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        env.downloadsFolder = [this] { return QString::fromStdString(tree.path("Downloads")); };
        env.vendorPlistPath = [this](const QString&) { return vendorPlist; };
        env.controllerVersion = [this, overBridge = env.controllerVersion](const QString& model) {
            return readControllerOverBridge ? overBridge(model) : controllerVersion;
        };
        fwui::Tables t;
        t.northAmerica = {QStringLiteral("ZRT 27Q900"), {23500, 23501, 23502}, QStringLiteral("NA-FOLDER"), {}};
        t.korea = {QStringLiteral("ZRT 32Q"), {24001, 24002}, QStringLiteral("KR-FOLDER"), QStringLiteral("ZRT-FWM30")};
        t.tbt4ModelName = QStringLiteral("ZRT-TB4");
        t.tbt4ModelNumbers = {23500, 23501, 23502, 23503};
        fwui::Tables::install(t);
        mainWindow().window()->setGeometry(100, 100, 900, 600);
    }

    void TearDown() override
    {
        for (QWidget* w : mainWindow().window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isWindow())
                w->hide();
        }
        mainWindow().window()->hide();
        if (delegate)
            delegate->enableDisbaleUIDuringPopupOpen(true, true);
        AppFixture::TearDown();
        server.reset();
        fwui::Environment::reset();
        fwui::Tables::install({});
    }

    static DMRMainWindowController& mainWindow() { return DMRMainWindowController::sharedDMRMainWindowController(); }
    static QString settingsFile() { return QString::fromStdString(dmr::Paths::appSettingsFile()); }

    // The delegate launched over the world, its network test answering the
    // fixture's network flag (off during the launch, so that the launch's
    // own update check does not ask the server unless a test wants it).
    void launch(const std::vector<MonitorSpec>& monitors, bool networkDuringLaunch = false,
                const std::function<void(AppDelegate&)>& beforeLaunch = {})
    {
        loadWorld(monitors);
        launchOnTheWorld(networkDuringLaunch, beforeLaunch);
    }

    // The same over the world the case has put in place.
    void launchOnTheWorld(bool networkDuringLaunch = false, const std::function<void(AppDelegate&)>& beforeLaunch = {})
    {
        AppDelegate::Environment env;
        env.displays = services.get();
        env.agentProgram = QString::fromStdString(tree.path("no-agent"));
        env.accessibilityTrusted = [] { return true; };
        env.applicationInstalled = [](const QString&) { return false; };
        env.agentQuitGraceMs = 0;
        env.networkAvailable = [this] { return network; };
        delegate = std::make_unique<AppDelegate>(env);
        if (beforeLaunch)
            beforeLaunch(*delegate);
        network = networkDuringLaunch;
        launchAndInitialise();
        network = true;
    }

    // The current monitor's support answer with its monitor ID word: the
    // main window starts the chain.
    void identify(std::uint16_t word = 0x4101, std::uint16_t extend = 0x12)
    {
        mainWindow().handleDMRSupportedCommandReceiver({{"MonitorID", 1},
                                                        {"SupportedPictureModeList", QStringLiteral("2049#$#0#$#0")},
                                                        {"SupportedFreeSync", word},
                                                        {"ExtendedMonitorID", extend},
                                                        {"currentBlackStabilizer", 10},
                                                        {"IsDDCCIFailed", 0},
                                                        {"isAutoPivotMonitor", 0}});
        ASSERT_TRUE(spinUntil([this] { return !delegate->isPopupChainBusy(); }, 60000));
        QCoreApplication::processEvents();
    }

    void serve(const QString& path, const QByteArray& contents)
    {
        const QString file = root.filePath(path.mid(1));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    // A listed serial for the world's first monitor (serial 1001: "01001").
    void listFirstMonitorInTheUnitedStates()
    {
        country = QStringLiteral("US");
        offsetSeconds = -5 * 3600;
        serve(QStringLiteral("/ZadudoviRovoviz/dismora/NA-FOLDER/serial_key_list_QVXUS.txt"),
              "AAAAAAA3B123\\AAAAAAA01001\r\n");
    }

    // A newer Thunderbolt-4 controller firmware on the server.
    void publishNewerController()
    {
        controllerVersion = QStringLiteral("2d");
        serve(QStringLiteral("/ZadudoviRovoviz/dismora/fw/ZRT-TB4_Mac/TBT4_FWLatestVersion.txt"),
              "TBT4_Installer_30.pkg\r\n");
        serve(QStringLiteral("/ZadudoviRovoviz/dismora/fw/ZRT-TB4_Mac/TBT4_Installer_30.pkg"), "installer bytes");
    }

    bool asked(const QString& suffix) const
    {
        for (const QString& p : server->requests()) {
            if (p.endsWith(suffix))
                return true;
        }
        return false;
    }

    bool greyed() const
    {
        QWidget* grey = delegate ? delegate->readBackGroundWindow() : nullptr;
        return grey && grey->isVisible();
    }

    // The window as the user sees it, grey included: its child windows (the
    // popups over it) are windows of their own, which a grab of their parent
    // leaves out.
    void shot(QWidget* window, const QString& name) const
    {
        QPixmap picture = window->grab();
        QPainter painter(&picture);
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() || !child->isVisible())
                continue;
            painter.drawPixmap(child->pos() - window->pos(), child->grab());
        }
        painter.end();
        EXPECT_TRUE(picture.save(dmrtest::screenshotPath(QStringLiteral("%1-%2.png").arg(shotPrefix, name))));
    }

    QTemporaryDir root;
    std::unique_ptr<dmrsim::UpdateServer> server;
    bool network = true;
    QString country = QStringLiteral("DE");
    int offsetSeconds = 3600;
    QList<QUrl> opened;
    QString vendorPlist;
    std::optional<QString> controllerVersion;
    // The controller's version as the virtual monitor behind its bridge
    // answers it, instead of controllerVersion.
    bool readControllerOverBridge = false;
    QString shotPrefix = QStringLiteral("FirmwareWindow");
};

}  // namespace fwuitest
