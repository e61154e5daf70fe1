/*
 * Compares the installed version with the one named in a small text file on the update server, and
 * offers the newer package in a window. The text is fetched and parsed by free functions that
 * yield nothing on failure, so a broken answer counts as no update. The window does not download
 * anything itself: Download fetches the text again, builds an address from it and hands that to
 * the desktop. Every button ends in close(), which hides the window and tells the application
 * delegate to show the next waiting one.
 */
#include "Dismora/firmware_ui/AutoUpdateWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace ApplicationVersionFile {
namespace {

int leadingInteger(const QString& text)
{
    int value = 0;
    // Nine digits at most keep the value inside an int: 999999999 is below 2147483647. The limit
    // of 128 shuts out digits of other scripts, which isDigit also accepts. "12b3" gives 12, and
    // text without a leading digit gives 0.
    for (qsizetype i = 0; i < text.size() && i < 9 && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i)
        value = value * 10 + (text.at(i).unicode() - u'0');
    return value;
}

}  // namespace

std::optional<Version> parse(const QString& text)
{
    const QStringList fields = text.split(u'_');
    if (fields.size() < 2 || fields.first() != QLatin1String("Dismora"))
        return std::nullopt;
    // For "Dismora_2.4.1.zip" the second field splits into 2, 4, 1 and zip. The last part must be
    // the extension, and the first two become major 2 and minor 4.
    const QStringList parts = fields.at(1).split(u'.');
    if (parts.last().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    Version v;
    v.major = leadingInteger(parts.at(0));
    // The extension counts as a part here: "Dismora_3.zip" has the parts 3 and zip, so hasMinor is
    // true and minor reads as 0.
    v.hasMinor = parts.size() >= 2;
    v.minor = v.hasMinor ? leadingInteger(parts.at(1)) : 0;
    return v;
}

bool isNewer(const QString& text, const QString& installed)
{
    const std::optional<Version> server = parse(text);
    if (!server)
        return false;
    const QStringList own = installed.split(u'.');
    // value() gives an empty string for a missing part, which reads as 0, so an installed "2" is
    // taken as 2.0.
    const int major = leadingInteger(own.value(0));
    const int minor = leadingInteger(own.value(1));
    // Numbers are compared, not text: 2.10 is newer than 2.9. Parts after the minor are not
    // compared, so 2.4.1 is not newer than 2.4.0.
    return server->major > major || (server->major == major && server->hasMinor && server->minor > minor);
}

std::optional<QUrl> packageUrl(const QString& text)
{
    // The text is the server's: it names a package by the grammar and as a
    // plain file name, or nothing is opened.
    const std::optional<QString> name = fwui::plainFileName(text);
    if (!name || !parse(*name))
        return std::nullopt;
    // Encoding the name keeps characters such as ? or # part of the path, where they would
    // otherwise start a query or a fragment.
    const QUrl url = fwui::serverUrl(QString::fromLatin1(kFolder)
                                     + QString::fromLatin1(QUrl::toPercentEncoding(*name)));
    // The finished address is tested as well as the name, so what is opened must still point at
    // the update server.
    if (!fwui::isOnUpdateServer(url))
        return std::nullopt;
    return url;
}

std::optional<QString> fetch()
{
    const auto body = fwui::fetchServerFile(QString::fromLatin1(kFolder) + QString::fromLatin1(kName),
                                            FirmwareHttp::kSmallFileLimit, FirmwareHttp::kSmallFileTimeoutMs);
    return body ? fwui::serverText(*body) : std::nullopt;
}

}  // namespace ApplicationVersionFile

AutoUpdateWindowController::AutoUpdateWindowController(QObject* parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>())
{
    const QString title = fwui::text("SOFTWARE_UPDATE_TITLE_LOC_REF");
    QVBoxLayout* layout = presetsui::childWindow(m_window.get(), QStringLiteral("AutoUpdateWindow"), "#f4f4f4", title,
                                                 &m_cObjCrossBtnPtr);
    // Above every other window, as the chain's windows are.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_window->setAccessibleName(title);
    m_cObjCrossBtnPtr->setAccessibleName(QStringLiteral("%1 %2").arg(title, fwui::text("close")));
    m_cObjSoftwareUpdateTextFieldPtr = new QLabel(fwui::text("SOFTWARE_UPDATE_MSG_LOC_REF"), m_window.get());
    m_cObjSoftwareUpdateTextFieldPtr->setWordWrap(true);
    QFont font = m_cObjSoftwareUpdateTextFieldPtr->font();
    font.setBold(true);
    font.setPointSize(16);
    m_cObjSoftwareUpdateTextFieldPtr->setFont(font);
    m_cObjSoftwareUpdateTextFieldPtr->setStyleSheet(QStringLiteral("color: black; padding: 16px;"));
    layout->addWidget(m_cObjSoftwareUpdateTextFieldPtr, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cObjCancelBtnPtr = presetsui::button(fwui::text("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF"), m_window.get());
    m_cObjDownloadBtnPtr = presetsui::button(fwui::text("SOFTWARE_DOWNLOAD_LOC_REF"), m_window.get());
    row->addWidget(m_cObjCancelBtnPtr);
    row->addWidget(m_cObjDownloadBtnPtr);
    row->addSpacing(16);
    layout->addLayout(row);
    m_window->setFixedSize(460, 220);
    connect(m_cObjDownloadBtnPtr, &QAbstractButton::clicked, this,
            &AutoUpdateWindowController::onDownloadButtonClicked);
    connect(m_cObjCancelBtnPtr, &QAbstractButton::clicked, this, &AutoUpdateWindowController::onCancelButtonClicked);
    // The cross does what Cancel does.
    connect(m_cObjCrossBtnPtr, &QAbstractButton::clicked, this, &AutoUpdateWindowController::onCancelButtonClicked);
}

// Defined here, where QWidget is a complete type. The header only declares it, and the unique_ptr
// needs the full type to delete the window.
AutoUpdateWindowController::~AutoUpdateWindowController() = default;

void AutoUpdateWindowController::showWindow()
{
    fwui::bringToFront(m_window.get());
}

void AutoUpdateWindowController::onDownloadButtonClicked()
{
    // The text is fetched anew, so the address comes from what the server publishes now, not from
    // the earlier check. The window below is hidden without waiting for the answer, while the
    // controller stays to receive it.
    dmrapp::offMainThread<std::optional<QUrl>>(
        this,
        [] {
            const std::optional<QString> text = ApplicationVersionFile::fetch();
            return text ? ApplicationVersionFile::packageUrl(*text) : std::nullopt;
        },
        [this](const std::optional<QUrl>& url) {
            if (url)
                fwui::Environment::current().openUrl(*url);
            emit packageAddressOpened(url.value_or(QUrl()));
        });
    close();
}

void AutoUpdateWindowController::onCancelButtonClicked()
{
    close();
}

void AutoUpdateWindowController::close()
{
    // Hidden and not destroyed, so showWindow can bring the same window up again. Hiding comes
    // before the replay, which may show another window.
    m_window->hide();
    if (AppDelegate* d = AppDelegate::sharedInstance())
        d->replayAfterAutoUpdateWindow();
}
