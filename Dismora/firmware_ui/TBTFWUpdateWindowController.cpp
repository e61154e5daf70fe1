/*
 * Compares the installed Thunderbolt controller firmware with the version in a file name published
 * on the update server, and offers the installer in a window. The installed version comes from a
 * property list or, failing that, from the controller itself, and both sides are read as
 * hexadecimal. Check and download block, so they run on worker threads and report back through a
 * callback or a signal. Each button ends in showFWUpdate, which clears this window's flags on the
 * application delegate and goes on with the monitor's firmware, without waiting for a download.
 */
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "shared/PlistFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTbt, "dismora.tbt4")

namespace {

// Takes ASCII digits only; QChar's own digit test would also accept digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads at most 8 digits, so the value always fits, and stops at the first other character: "1E.2"
// gives 30. Text that does not begin with a hexadecimal digit gives no value rather than 0.
std::optional<qint64> leadingHex(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && n < 8 && isHexDigit(text.at(n)))
        ++n;
    if (n == 0)
        return std::nullopt;
    return text.left(n).toLongLong(nullptr, 16);
}

}  // namespace

TBTFWUpdateWindowController& TBTFWUpdateWindowController::sharedInstance()
{
    static TBTFWUpdateWindowController shared;
    return shared;
}

QString TBTFWUpdateWindowController::serverFolder()
{
    const QString model = fwui::Tables::current().tbt4ModelName;
    // The model name is encoded so that a space or slash in it stays inside one folder name of the
    // address.
    return QStringLiteral("/ZadudoviRovoviz/dismora/fw/") + QString::fromLatin1(QUrl::toPercentEncoding(model))
           + QStringLiteral("_Mac/");
}

std::optional<QString> TBTFWUpdateWindowController::getGoshenRidgeFirmwareVersionFromPlistFileWithModelName(
    const QString& name, int vendorId, int modelId)
{
    const QString path = fwui::Environment::current().vendorPlistPath(name);
    // A missing record, an unreadable file and a root that is not a list all end as an empty list
    // here.
    const QVariantList entries = path.isEmpty() ? QVariantList() : PlistFile::rootValue(path).toList();
    if (entries.isEmpty()) {
        qCInfo(lcTbt, "TBT4 Plist error >> %s ", qPrintable(path.isEmpty() ? QStringLiteral("no record") : path));
        return std::nullopt;
    }
    const QVariantMap first = entries.first().toMap();
    const QVariant version = first.value(QStringLiteral("Firmware Version"));
    // Only the first entry is considered, and it must agree in name, vendor and model. An absent
    // key reads as an empty text or 0 and so fails the comparison. No result makes
    // checkForTBTFirmwareFileOnServer ask the controller instead.
    if (first.value(QStringLiteral("Device Model Name")).toString() != name
        || first.value(QStringLiteral("Device Vendor ID")).toInt() != vendorId
        || first.value(QStringLiteral("Device Model ID")).toInt() != modelId || !version.isValid())
        return std::nullopt;
    return version.toString();
}

qint64 TBTFWUpdateWindowController::serverVersionFromName(QString name)
{
    // The digits are found by counting from the end, so a closing line feed would shift them.
    // "X_1F.pkg" has 8 characters, the two from position 2 are "1F", and the result is 31; with
    // the line feed left in, "F." would be read and give -1.
    name.remove(u'\n');
    if (name.size() < 6)
        return -1;
    const QString digits = name.mid(name.size() - 6, 2);
    return isHexDigit(digits.at(0)) && isHexDigit(digits.at(1)) ? digits.toLongLong(nullptr, 16) : -1;
}

std::optional<qint64> TBTFWUpdateWindowController::installedVersionValue(const QString& text)
{
    return leadingHex(text.trimmed());
}

qint64 TBTFWUpdateWindowController::getServerVersion()
{
    const auto body = fwui::fetchServerFile(serverFolder() + QStringLiteral("TBT4_FWLatestVersion.txt"),
                                            FirmwareHttp::kSmallFileLimit, FirmwareHttp::kSmallFileTimeoutMs);
    const std::optional<QString> text = body ? fwui::serverText(*body) : std::nullopt;
    // -1 stands for a failed fetch, bytes that are no text and a name without the digits alike.
    return text ? serverVersionFromName(*text) : -1;
}

bool TBTFWUpdateWindowController::checkForTBTFirmwareFileOnServer(const QString& model)
{
    std::optional<QString> installed = getGoshenRidgeFirmwareVersionFromPlistFileWithModelName(
        fwui::Tables::current().tbt4ModelName, kVendorId, kModelId);
    // The controller is asked only when the property list gave nothing.
    if (!installed)
        installed = fwui::Environment::current().controllerVersion(model);
    // Without an installed version there is nothing to compare, so the server is not asked.
    if (!installed)
        return false;
    const std::optional<qint64> value = installedVersionValue(*installed);
    const qint64 server = getServerVersion();
    qCInfo(lcTbt, "TBT4 installed %s, server %lld", qPrintable(*installed), static_cast<long long>(server));
    // The test for server >= 0 keeps the failure value out of the comparison. Installed "1E"
    // against a server name with "1F" is 30 < 31 and offers the update; equal versions do not.
    return value && server >= 0 && *value < server;
}

void TBTFWUpdateWindowController::TBTFWupdateSoftware(QObject* context, std::function<void(bool)> done)
{
    const AppDelegate* d = AppDelegate::sharedInstance();
    if (!d || !AppDelegate::isNetworkAvailable()) {
        done(false);
        return;
    }
    // Read here, before the work changes threads, so that the worker has its own copy of the name.
    const QString model = d->m_strFWMonitorModel;
    dmrapp::offMainThread<bool>(
        context, [model] { return checkForTBTFirmwareFileOnServer(model); }, std::move(done));
}

void TBTFWUpdateWindowController::build()
{
    m_window = new QWidget(fwui::mainWindowWidget());
    const QString title = fwui::text("TBT4FW_UPDATE_TITLE_LOC_REF");
    QVBoxLayout* layout = presetsui::childWindow(m_window, QStringLiteral("TBT4UpdateWindow"), "#f4f4f4", title,
                                                 &mCloseBtn);
    m_window->setAccessibleName(fwui::text("SOFTWARE_UPDATE_TITLE_LOC_REF"));
    mCloseBtn->setAccessibleName(
        QStringLiteral("%1 %2").arg(fwui::text("SOFTWARE_UPDATE_TITLE_LOC_REF"), fwui::text("close")));
    mDescriptionText = new QLabel(fwui::text("TBT4FW_UPDATE_MSG_LOC_REF"), m_window);
    mDescriptionText->setWordWrap(true);
    mDescriptionText->setStyleSheet(QStringLiteral("color: black; padding: 16px;"));
    layout->addWidget(mDescriptionText, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    mCancelBtn = presetsui::button(fwui::text("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF"), m_window);
    mDownloadBtn = presetsui::button(fwui::text("SOFTWARE_DOWNLOAD_LOC_REF"), m_window);
    row->addWidget(mCancelBtn);
    row->addWidget(mDownloadBtn);
    row->addSpacing(16);
    layout->addLayout(row);
    m_window->setFixedSize(480, 230);
    // With m_window as context these connections end when the window is deleted, and a rebuilt
    // window gets its own.
    QObject::connect(mCloseBtn, &QAbstractButton::clicked, m_window, [this] { onCloseButtonClicked(); });
    QObject::connect(mCancelBtn, &QAbstractButton::clicked, m_window, [this] { onCancelButtonClicked(); });
    QObject::connect(mDownloadBtn, &QAbstractButton::clicked, m_window, [this] { onDownloadButtonClicked(); });
}

bool TBTFWUpdateWindowController::isShown() const
{
    // The pointer is null before the first showing and again if the main window has taken this one
    // down with it.
    return m_window && m_window->isVisible();
}

void TBTFWUpdateWindowController::showTBT4FWUpdateWindow()
{
    if (!AppDelegate::sharedInstance())
        return;
    if (!m_window)
        build();
    fwui::openChainWindow(&AppDelegate::m_bShowTBTFWUpdatePopUp);
    moveWindowCenter();
    fwui::bringToFront(m_window);
}

void TBTFWUpdateWindowController::moveWindowCenter()
{
    fwui::placeOverMainWindow(m_window, false);
}

void TBTFWUpdateWindowController::showFWUpdate()
{
    if (m_window)
        m_window->hide();
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    // The main window is restored and this window's flags are cleared before the next step starts,
    // so that step does not find this popup still marked as open.
    fwui::restoreMainWindow();
    d->m_bFWPopUpAfterSW = false;
    d->m_bShowTBTFWUpdatePopUp = false;
    // If the monitor's firmware download was put off until after this window, it starts now. The
    // flag is used up first, so a later closing takes the ordinary way below.
    if (d->m_bFWPopUpAfterTBT) {
        d->m_bFWPopUpAfterTBT = false;
        FirmwareUpdateWindow::downloadFirmwareZipFileFromServer();
        return;
    }
    d->startFWUpdateProcessWithMonitorId(d->m_strFWMonitorModel);
}

// Blocks until the installer is complete and returns its path; an empty text stands for any
// failure. The name is fetched anew, so the file taken is the one listed now, not necessarily the
// one seen by the check.
QString TBTFWUpdateWindowController::downloadInstaller()
{
    const QString folder = serverFolder();
    const auto listed = fwui::fetchServerFile(folder + QStringLiteral("TBT4_FWLatestVersion.txt"),
                                              FirmwareHttp::kSmallFileLimit, FirmwareHttp::kSmallFileTimeoutMs);
    std::optional<QString> text = listed ? fwui::serverText(*listed) : std::nullopt;
    if (text)
        text->remove(u'\n');
    // The server's text becomes a file name here and a part of the address:
    // only a plain base name is taken.
    const std::optional<QString> name = text ? fwui::plainFileName(*text) : std::nullopt;
    if (!name) {
        qCWarning(lcTbt, "TBT4 installer: the server names no plain file");
        return QString();
    }
    const QUrl url = fwui::serverUrl(folder + QString::fromLatin1(QUrl::toPercentEncoding(*name)));
    // The finished address is tested before anything is requested from it or any folder is
    // created.
    if (!fwui::isOnUpdateServer(url))
        return QString();
    const QString downloads = fwui::Environment::current().downloadsFolder();
    if (downloads.isEmpty() || !QDir().mkpath(downloads))
        return QString();
    // Written beside, as it arrives, and renamed over any earlier file of
    // that name once the whole installer is there.
    const QString path = QDir(downloads).filePath(*name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcTbt, "TBT4 installer not saved at %s", qPrintable(path));
        return QString();
    }
    const FirmwareHttp::Result r = FirmwareHttp::getTo(url, FirmwareHttp::kPackageIdleTimeoutMs,
                                                       FirmwareHttp::kPackageLimit,
                                                       [&file](const char* data, qint64 size) {
                                                           // A full disk shows up as a short or failed write,
                                                           // and the chunk is then reported as not taken.
                                                           return file.write(data, size) == size;
                                                       });
    if (!r.ok) {
        // Drops the partial data, so an earlier installer of the same name stays as it was.
        file.cancelWriting();
        qCWarning(lcTbt, "TBT4 installer not downloaded: %s", qPrintable(r.error));
        return QString();
    }
    // Only this call puts the file under its final name, and write errors held back until now
    // appear here.
    if (!file.commit()) {
        qCWarning(lcTbt, "TBT4 installer not saved at %s", qPrintable(path));
        return QString();
    }
    return path;
}

void TBTFWUpdateWindowController::onDownloadButtonClicked()
{
    // The shared instance lives until the program ends, so it can serve as context however long
    // the download takes.
    dmrapp::offMainThread<QString>(this, &TBTFWUpdateWindowController::downloadInstaller, [this](const QString& path) {
        // The user opens the installer; the folder that holds it is shown.
        if (!path.isEmpty())
            fwui::Environment::current().openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        // Sent after failures too, with an empty path, so a listener learns of the end either way.
        emit installerDownloaded(path);
    });
    // Runs straight away: the window closes and the monitor's firmware goes on while the installer
    // is still arriving.
    showFWUpdate();
}
