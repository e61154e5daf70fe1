/*
 * Backs the firmware windows with three kinds of help: replaceable machine facts, the
 * configuration tables, and small steps for windows and server files. The tables live in one
 * mutex-guarded optional, filled by an install or by the first reader, and readers get copies of
 * it. Loading checks the whole JSON file before handing anything out, so a bad file never leaves
 * half a table behind. The window helpers act on the main window and the delegate's flags: an
 * opening step greys the main window and the restoring step must follow when the popup closes.
 */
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

#include <cstring>

Q_LOGGING_CATEGORY(lcFirmwareWindows, "dismora.fwwindows")

namespace fwui {
namespace {

#ifndef DMR_APP_VERSION
#define DMR_APP_VERSION "0.0"
#endif

// The first data folder holding the record wins, in the order the folders are listed; an empty
// string means none has it.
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
    // Each member is a function that reads the machine when called, so nothing here is a snapshot
    // taken at start-up.
    Environment e;
    e.countryCode = [] { return QLocale::territoryToCode(QLocale::system().territory()); };
    e.standardOffsetSeconds = [] {
        return QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTimeUtc());
    };
    e.installedVersion = [] { return QStringLiteral(DMR_APP_VERSION); };
    e.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    e.downloadsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
    e.vendorPlistPath = defaultVendorPlist;
    // The bridge object lives for one call only, and a missing version stays distinct from an
    // empty one.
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
// Empty means that nothing has been installed or read yet; a failed read still fills it, with
// empty tables.
std::optional<Tables> g_tables;

// A value of the wrong type would read as an empty name or number 0 and
// match no monitor in silence: each is checked, and the first fault named.
bool wholeNumbers(const QJsonValue& list, double high, QList<qint64>* out)
{
    // On false, out may already hold the numbers before the faulty one, so callers pass a list
    // they discard on failure.
    if (!list.isArray())
        return false;
    for (const QJsonValue& n : list.toArray()) {
        const double v = n.toDouble(-1);
        // The range tests come first so that the cast to qint64 stays in range. The cast back then
        // catches fractions: 12.5 becomes 12 and differs, while 12.0 passes. A value that is no
        // number reads as -1 and is refused too.
        if (!n.isDouble() || v < 0 || v > high || v != static_cast<double>(static_cast<qint64>(v)))
            return false;
        out->append(static_cast<qint64>(v));
    }
    return true;
}

bool warningLine(const QJsonObject& warning, const char* region, Tables::WarningLine* line, QString* reason)
{
    const QString whose = QStringLiteral("\"serviceWarning\" \"") + QLatin1String(region) + QLatin1Char('"');
    const QJsonValue value = warning.value(QLatin1String(region));
    if (!value.isObject()) {
        *reason = whose + QStringLiteral(" is missing or not a table");
        return false;
    }
    const QJsonObject o = value.toObject();
    for (const char* key : {"productLine", "folder", "resource"}) {
        const QJsonValue text = o.value(QLatin1String(key));
        // Only "resource" may be left out, and then reads as empty text below; present with
        // another type, it is refused like the others.
        if (!(text.isString() || (text.isUndefined() && std::strcmp(key, "resource") == 0))) {
            *reason = whose + QStringLiteral(" has no \"") + QLatin1String(key) + QStringLiteral("\" text");
            return false;
        }
    }
    QList<qint64> ids;
    if (!wholeNumbers(o.value(QStringLiteral("productIds")), 0xFFFF, &ids)) {
        *reason = whose + QStringLiteral(" has \"productIds\" that are not numbers from 0 to 65535");
        return false;
    }
    // The line is written only from here on, after every check has passed. The IDs are at most
    // 65535, so they fit an int.
    line->productLine = o.value(QStringLiteral("productLine")).toString();
    for (const qint64 id : ids)
        line->productIds.append(static_cast<int>(id));
    line->folder = o.value(QStringLiteral("folder")).toString();
    line->resource = o.value(QStringLiteral("resource")).toString();
    return true;
}

}  // namespace

Environment& Environment::current()
{
    static Environment environment = defaults();
    return environment;
}

void Environment::reset()
{
    // Assigns into the same object, so references already taken from current() stay valid and see
    // the defaults again.
    current() = defaults();
}

Tables Tables::current()
{
    // Held across the file read, so that two first callers do not both load. The mutex is not
    // recursive: calling install() from here would deadlock.
    QMutexLocker lock(&g_tablesMutex);
    if (!g_tables) {
        Tables t;
        QString error;
        if (!loadJson(AppResources::resourceDir() + QStringLiteral("/FirmwareWindows.json"), &t, &error))
            qCWarning(lcFirmwareWindows, "firmware window tables not read: %s", qPrintable(error));
        // Stored even when the read failed, so the file is tried and the warning logged once, not
        // on every call.
        g_tables = t;
    }
    return *g_tables;
}

bool Tables::installShipped(QString* error)
{
    Tables t;
    // Read into a local first: on failure the tables already in place stay as they were.
    if (!loadJson(AppResources::resourceDir() + QStringLiteral("/FirmwareWindows.json"), &t, error))
        return false;
    install(t);
    return true;
}

void Tables::install(const Tables& tables)
{
    QMutexLocker lock(&g_tablesMutex);
    g_tables = tables;
}

bool Tables::loadJson(const QString& path, Tables* out, QString* error)
{
    QJsonObject root;
    if (!AppResources::readJsonObject(path, &root, error))
        return false;
    const auto refuse = [&](const QString& reason) {
        *error = path + QStringLiteral(": ") + reason;
        return false;
    };
    // A misspelt table name is refused by name here, instead of showing up only as a missing
    // table.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("comment") && it.key() != QLatin1String("serviceWarning")
            && it.key() != QLatin1String("thunderbolt4"))
            return refuse(QStringLiteral("has an unknown table \"") + it.key() + QLatin1Char('"'));
    }
    // Filled aside and copied to the caller's tables only after the last check, so a refused file
    // leaves them untouched.
    Tables t;
    QString reason;
    const QJsonObject warning = root.value(QStringLiteral("serviceWarning")).toObject();
    // toObject() turns a wrong type into an empty object, so the type has to be asked of the value
    // itself.
    if (!root.value(QStringLiteral("serviceWarning")).isObject())
        return refuse(QStringLiteral("has no \"serviceWarning\" table"));
    // Stops at the first faulty region, so the reason names that one alone.
    if (!warningLine(warning, "northAmerica", &t.northAmerica, &reason)
        || !warningLine(warning, "korea", &t.korea, &reason))
        return refuse(reason);
    const QJsonValue tbtValue = root.value(QStringLiteral("thunderbolt4"));
    const QJsonObject tbt = tbtValue.toObject();
    if (!tbtValue.isObject())
        return refuse(QStringLiteral("has no \"thunderbolt4\" table"));
    if (!tbt.value(QStringLiteral("modelName")).isString())
        return refuse(QStringLiteral("\"thunderbolt4\" has no \"modelName\" text"));
    t.tbt4ModelName = tbt.value(QStringLiteral("modelName")).toString();
    QList<qint64> numbers;
    // The upper bound is the largest quint32, which makes the narrowing cast below lossless.
    if (!wholeNumbers(tbt.value(QStringLiteral("displayModelNumbers")), 0xFFFFFFFFu, &numbers))
        return refuse(QStringLiteral("\"thunderbolt4\" has \"displayModelNumbers\" that are not model numbers"));
    for (const qint64 n : numbers)
        t.tbt4ModelNumbers.append(static_cast<quint32>(n));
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
    // Reparenting and changing flags both hide a widget in Qt, so a window already under the main
    // window is left alone. The flags come after setParent(), which would otherwise strip the
    // window type again.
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
    // Uses the window's present size, so a caller that resizes it must do so before placing it.
    window->move(presetsui::centredOrigin(main->geometry(), window->size(), kPopupDrop));
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// The caller names its own flag as a member pointer, which lets every window of the chain share
// these steps.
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
        // While an update runs the flag is left as it is, so opening a notice does not make the
        // update look finished.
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
    // The two parts are joined as they stand, with no slash added. Strict parsing makes a badly
    // encoded path an invalid address instead of a silently corrected one.
    return QUrl(FirmwareServiceSettings::updateServer().toString() + encodedPath, QUrl::StrictMode);
}

bool isOnUpdateServer(const QUrl& url)
{
    const QUrl server = FirmwareServiceSettings::updateServer();
    // The path plays no part. port() gives -1 when the address names none, so an address that
    // spells out a port matches only a server setting that does too.
    return FirmwareHttp::isAllowedUrl(url) && url.scheme() == server.scheme() && url.host() == server.host()
           && url.port() == server.port();
}

std::optional<QByteArray> fetchServerFile(const QString& path, qint64 limit, int timeoutMs)
{
    // Blocks until the reply or the timeout. The path goes in unchanged, so it must already be
    // encoded; the cause of a failure goes to the log only.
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
    // The pattern admits single dots, so "fw_1.2.zip" passes; "a..b" fits it as well and is turned
    // away by the second test.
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
    // The pairs are dropped, not turned into line feeds: "a\r\nb" becomes "ab", while a lone "\n"
    // stays a line break.
    text.remove(QStringLiteral("\r\n"));
    return text;
}

}  // namespace fwui
