#include "Dismora/firmware_ui/FirmwareWindowKit.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/FirmwareServiceSettings.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "platform/core/Paths.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimeZone>
#include <QWidget>

Q_LOGGING_CATEGORY(lcFirmwareWindows, "dismora.fwwindows")

namespace fwui {
namespace {

#ifndef DMR_APP_VERSION
#define DMR_APP_VERSION "0.0"
#endif

QString defaultVendorPlist(const QString& name)
{
    // The controller's installer leaves its record in a system data folder.
    for (const std::string& dir : dmr::Paths::dataDirs()) {
        const QString path = QString::fromStdString(dir) + QStringLiteral("/ThunderboltAccessoryFirmwareUpdates/")
                             + name + QStringLiteral(".plist");
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

Environment defaults()
{
    Environment e;
    e.countryCode = [] { return QLocale::territoryToCode(QLocale::system().territory()); };
    e.standardOffsetSeconds = [] {
        return QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTimeUtc());
    };
    e.installedVersion = [] { return QStringLiteral(DMR_APP_VERSION); };
    e.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    e.downloadsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
    e.vendorPlistPath = defaultVendorPlist;
    e.controllerVersion = [](const QString& model) -> std::optional<QString> {
        dmr::fw::NXP_Slave_Devices bridge(model.toStdString());
        const std::optional<std::string> version = bridge.getGoshenRidgeFirmwareVersion();
        if (!version)
            return std::nullopt;
        return QString::fromStdString(*version);
    };
    return e;
}

QMutex g_tablesMutex;
std::optional<Tables> g_tables;

Tables::WarningLine warningLine(const QJsonObject& o)
{
    Tables::WarningLine line;
    line.productLine = o.value(QStringLiteral("productLine")).toString();
    for (const QJsonValue& id : o.value(QStringLiteral("productIds")).toArray())
        line.productIds.append(id.toInt());
    line.folder = o.value(QStringLiteral("folder")).toString();
    line.resource = o.value(QStringLiteral("resource")).toString();
    return line;
}

}  // namespace

Environment& Environment::current()
{
    static Environment environment = defaults();
    return environment;
}

void Environment::reset()
{
    current() = defaults();
}

Tables Tables::current()
{
    QMutexLocker lock(&g_tablesMutex);
    if (!g_tables) {
        Tables t;
        QString error;
        if (!loadJson(AppResources::resourceDir() + QStringLiteral("/FirmwareWindows.json"), &t, &error))
            qCWarning(lcFirmwareWindows, "firmware window tables not read: %s", qPrintable(error));
        g_tables = t;
    }
    return *g_tables;
}

void Tables::install(const Tables& tables)
{
    QMutexLocker lock(&g_tablesMutex);
    g_tables = tables;
}

bool Tables::loadJson(const QString& path, Tables* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20), &parse);
    if (!doc.isObject()) {
        *error = parse.errorString();
        return false;
    }
    const QJsonObject warning = doc.object().value(QStringLiteral("serviceWarning")).toObject();
    const QJsonObject tbt = doc.object().value(QStringLiteral("thunderbolt4")).toObject();
    Tables t;
    t.northAmerica = warningLine(warning.value(QStringLiteral("northAmerica")).toObject());
    t.korea = warningLine(warning.value(QStringLiteral("korea")).toObject());
    t.tbt4ModelName = tbt.value(QStringLiteral("modelName")).toString();
    for (const QJsonValue& n : tbt.value(QStringLiteral("displayModelNumbers")).toArray())
        t.tbt4ModelNumbers.append(static_cast<quint32>(n.toInteger()));
    *out = t;
    return true;
}

QWidget* mainWindowWidget()
{
    return DMRMainWindowController::sharedDMRMainWindowController().window();
}

void makeChildWindow(QWidget* window)
{
    QWidget* main = mainWindowWidget();
    if (window->parentWidget() != main) {
        window->setParent(main);
        window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    }
}

void placeOverMainWindow(QWidget* window, bool onlyWhenVisible)
{
    QWidget* main = mainWindowWidget();
    if (onlyWhenVisible && !main->isVisible())
        return;
    window->move(presetsui::centredOrigin(main->geometry(), window->size(), kPopupDrop));
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void openChainWindow(bool AppDelegate::*ownFlag)
{
    AppDelegate* d = AppDelegate::sharedInstance();
    d->enableDisbaleUIDuringPopupOpen(false, true);
    // Set at once, before any later step of the chain can look.
    d->m_bFWPopUpAfterSW = true;
    d->*ownFlag = true;
}

void openNoticeWindow()
{
    if (AppDelegate* d = AppDelegate::sharedInstance()) {
        d->enableDisbaleUIDuringPopupOpen(false, true);
        if (!FirmwareUpdatePopUp::getFWUpdateInProgress())
            d->updateFWUpdateInProgress(false);
    }
}

void restoreMainWindow()
{
    if (AppDelegate* d = AppDelegate::sharedInstance())
        d->enableDisbaleUIDuringPopupOpen(true, true);
}

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

QUrl serverUrl(const QString& encodedPath)
{
    return QUrl(FirmwareServiceSettings::updateServer().toString() + encodedPath, QUrl::StrictMode);
}

bool isOnUpdateServer(const QUrl& url)
{
    const QUrl server = FirmwareServiceSettings::updateServer();
    return FirmwareHttp::isAllowedUrl(url) && url.scheme() == server.scheme() && url.host() == server.host()
           && url.port() == server.port();
}

std::optional<QByteArray> fetchServerFile(const QString& path, qint64 limit, int timeoutMs)
{
    const FirmwareHttp::Result r = FirmwareHttp::get(serverUrl(path), timeoutMs, limit);
    if (!r.ok) {
        qCInfo(lcFirmwareWindows, "%s not fetched: %s", qPrintable(path), qPrintable(r.error));
        return std::nullopt;
    }
    return r.body;
}

std::optional<QString> plainFileName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$"));
    if (!form.match(name).hasMatch() || name.contains(QStringLiteral("..")))
        return std::nullopt;
    return name;
}

std::optional<QString> serverText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.remove(QStringLiteral("\r\n"));
    return text;
}

}  // namespace fwui
