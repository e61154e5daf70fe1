/*
 * Decides whether a connected monitor is on the serial list of the user's region and runs the
 * window that says so. The check goes from country to region row, holds the row against the
 * standard time zone, then fetches that row's list on a worker thread and compares it with monitor
 * values copied beforehand. The window is built at its first showing and reused, its text and
 * heights set from the same kind of row each time. A flag on the application delegate marks it as
 * open in the popup chain; OK clears the flag and lets the delegate replay what waited.
 */
#include "Dismora/firmware_ui/QVServiceCenterWarningWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/FirmwareVersionRules.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr int kWindowWidth = 560;

}  // namespace

QVServiceCenterWarningWindowController& QVServiceCenterWarningWindowController::sharedInstance()
{
    // Created by the first call and kept until the program ends. A QObject belongs to the thread
    // that creates it, so the first call has to come from the interface thread.
    static QVServiceCenterWarningWindowController shared;
    return shared;
}

QString QVServiceCenterWarningWindowController::timeZoneName(int offsetSeconds)
{
    // The sign comes from the offset and the digits from its absolute value, because dividing a
    // negative number would put a minus into both parts. -12600 seconds gives 210 minutes, hence 3
    // and 30 and the text GMT-03:30; zero gives GMT+00:00.
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("GMT%1%2:%3")
        .arg(offsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Time zones must be spelled exactly as timeZoneName writes them, because verifyTimeZone compares
// whole strings. In each row the window is 111 higher than the text, as in 581 against 470, which
// is the room for everything around the text; change the two heights together.
QList<QVServiceCenterWarningWindowController::RegionRow> QVServiceCenterWarningWindowController::regionTable()
{
    const fwui::Tables t = fwui::Tables::current();
    const QString base = QStringLiteral("/ZadudoviRovoviz/dismora/");
    const QString northAmerica = base + t.northAmerica.folder + u'/';
    return {
        {Region::Canada,
         QStringLiteral("CA"),
         {QStringLiteral("GMT-08:00"), QStringLiteral("GMT-07:00"), QStringLiteral("GMT-06:00"),
          QStringLiteral("GMT-05:00"), QStringLiteral("GMT-04:00"), QStringLiteral("GMT-03:00"),
          QStringLiteral("GMT-03:30")},
         t.northAmerica.productLine,
         t.northAmerica.productIds,
         northAmerica + QStringLiteral("serial_key_list_QVXCI.txt"),
         QStringLiteral("canada"),
         470,
         581},
        {Region::UnitedStates,
         QStringLiteral("US"),
         {QStringLiteral("GMT-10:00"), QStringLiteral("GMT-09:00"), QStringLiteral("GMT-08:00"),
          QStringLiteral("GMT-07:00"), QStringLiteral("GMT-06:00"), QStringLiteral("GMT-05:00"),
          QStringLiteral("GMT-04:00")},
         t.northAmerica.productLine,
         t.northAmerica.productIds,
         northAmerica + QStringLiteral("serial_key_list_QVXUS.txt"),
         QStringLiteral("USA"),
         230,
         341},
        {Region::Korea,
         QStringLiteral("KR"),
         {QStringLiteral("GMT+09:00")},
         t.korea.productLine,
         t.korea.productIds,
         base + t.korea.folder + u'/' + t.korea.folder + QStringLiteral("_serial_key_list.txt"),
         t.korea.resource,
         230,
         341},
    };
}

std::optional<QVServiceCenterWarningWindowController::RegionRow>
QVServiceCenterWarningWindowController::regionForCountry(const QString& country)
{
    for (const RegionRow& row : regionTable()) {
        // Case counts: "ca" would find no row.
        if (row.country == country)
            return row;
    }
    return std::nullopt;
}

bool QVServiceCenterWarningWindowController::verifyTimeZone(const RegionRow& row, const QString& timeZone)
{
    return row.timeZones.contains(timeZone);
}

long QVServiceCenterWarningWindowController::getSerialNumberFromNotationWithString(const QString& notation)
{
    return FirmwareVersionRules::serialNotationValue(notation);
}

QList<qint64> QVServiceCenterWarningWindowController::decodeSerialList(const QByteArray& bytes)
{
    // Bytes that are no text end as an empty list, in which matches finds nothing, so such a list
    // raises no warning.
    const std::optional<QString> text = fwui::serverText(bytes);
    return text ? FirmwareVersionRules::serialListValues(*text) : QList<qint64>();
}

bool QVServiceCenterWarningWindowController::matches(const RegionRow& row, const QList<Monitor>& monitors,
                                                     const QList<qint64>& serials)
{
    for (const Monitor& m : monitors) {
        // Model name and product id must both fit before any serial is looked at. A product id
        // that is not a number becomes 0 in toInt.
        if (m.modelName != row.productLine || !row.productIds.contains(m.productId.toInt()))
            continue;
        // Values above 2147483647 wrap to negative ones before they become text: 4294967295 is
        // compared as "-1".
        for (const qint64 serial : serials) {
            // The list's value is compared as the 32-bit number the monitor reports.
            if (m.serialNumber == QString::number(static_cast<qint32>(serial)))
                return true;
        }
    }
    return false;
}

QList<QVServiceCenterWarningWindowController::Monitor> QVServiceCenterWarningWindowController::listedMonitors()
{
    // The texts are copied out of the delegate's records, so the later match uses the monitors as
    // they were when the check began.
    QList<Monitor> monitors;
    if (const AppDelegate* d = AppDelegate::sharedInstance()) {
        for (const auto& r : d->m_cObjMonitorListPtr)
            monitors.append({r->m_cModelName, r->m_cObjPidValue, r->m_cObjSerialNumber});
    }
    return monitors;
}

void QVServiceCenterWarningWindowController::checkServiceCenterWarning(QObject* context, std::function<void(bool)> done)
{
    const fwui::Environment& env = fwui::Environment::current();
    const std::optional<RegionRow> row = regionForCountry(env.countryCode());
    const QList<Monitor> monitors = listedMonitors();
    // The row is tested first because the time zone test dereferences it. A refusal here calls
    // done before this method returns, while the fetched answer comes later; callers must cope
    // with both.
    if (!row || monitors.isEmpty() || !verifyTimeZone(*row, timeZoneName(env.standardOffsetSeconds()))
        || !AppDelegate::isNetworkAvailable()) {
        done(false);
        return;
    }
    const QString path = row->listPath;
    dmrapp::offMainThread<QList<qint64>>(
        context,
        [path] {
            const auto body = fwui::fetchServerFile(path, FirmwareHttp::kSmallFileLimit,
                                                    FirmwareHttp::kSmallFileTimeoutMs);
            // A failed fetch counts as an empty list and so ends in done(false).
            return body ? decodeSerialList(*body) : QList<qint64>();
        },
        [row = *row, monitors, done = std::move(done)](const QList<qint64>& serials) {
            // By now checkServiceCenterWarning has returned, which is why row, monitors and done
            // are held by value.
            done(matches(row, monitors, serials));
        });
}

void QVServiceCenterWarningWindowController::build()
{
    // As a child of the main window this widget is deleted with it. The QPointer then reads null,
    // and the next showing builds a new window and renews the plain pointers to its controls.
    m_window = new QWidget(fwui::mainWindowWidget());
    QVBoxLayout* layout = presetsui::childWindow(m_window, QStringLiteral("ServiceCenterWarning"), "#f4f4f4",
                                                 fwui::text("SERVICE_WARNING_TITLE_LOC_REF"), &m_cCloseBtn);
    m_window->setAccessibleName(fwui::text("SERVICE_WARNING_TITLE_LOC_REF"));
    m_cSubTitleField = new QLabel(fwui::text("SERVICE_WARNING_SUBTITLE_LOC_REF"), m_window);
    m_cSubTitleField->setWordWrap(true);
    m_cSubTitleField->setStyleSheet(QStringLiteral("color: black; font-weight: bold; padding: 8px 16px 0 16px;"));
    layout->addWidget(m_cSubTitleField);
    m_cDescriptiontextView = new QTextBrowser(m_window);
    // Otherwise a click on a link would replace the warning with the link's target.
    m_cDescriptiontextView->setOpenLinks(false);
    m_cDescriptiontextView->setStyleSheet(QStringLiteral("color: black; background: white; margin: 0 16px;"));
    layout->addWidget(m_cDescriptiontextView, 1);
    m_cOkBtn = presetsui::button(fwui::text("BUTTON_TITLE_OK_LOC_REF"), m_window);
    layout->addWidget(m_cOkBtn, 0, Qt::AlignHCenter);
    QObject::connect(m_cOkBtn, &QAbstractButton::clicked, m_window, [this] { onOKButtonClicked(); });
    QObject::connect(m_cCloseBtn, &QAbstractButton::clicked, m_window, [this] { onCloseButtonClicked(); });
}

void QVServiceCenterWarningWindowController::showServiceWindow()
{
    if (!AppDelegate::sharedInstance())
        return;
    if (!m_window)
        build();
    fwui::openChainWindow(&AppDelegate::m_bShowServiceWarningPopUp);
    const fwui::Environment& env = fwui::Environment::current();
    const std::optional<RegionRow> row = regionForCountry(env.countryCode());
    // The window is reused, so text from an earlier showing has to go first.
    m_cDescriptiontextView->clear();
    // Used when no region fits; the window then opens with an empty text.
    int height = 341;
    if (row && verifyTimeZone(*row, timeZoneName(env.standardOffsetSeconds()))) {
        height = row->windowHeight;
        m_cDescriptiontextView->setFixedHeight(row->textHeight);
        QByteArray text;
        QString error;
        // An unreadable text file is only logged, and the window still opens.
        if (AppResources::readFile(AppResources::resourceDir() + QStringLiteral("/ServiceWarning/") + row->resource
                                       + QStringLiteral(".html"),
                                   &text, &error))
            m_cDescriptiontextView->setHtml(QString::fromUtf8(text));
        else
            qWarning("service warning text not read: %s", qPrintable(error));
    }
    m_window->setFixedSize(kWindowWidth, height);
    moveWindowCenter();
    fwui::bringToFront(m_window);
}

void QVServiceCenterWarningWindowController::moveWindowCenter()
{
    fwui::placeOverMainWindow(m_window, false);
}

void QVServiceCenterWarningWindowController::onOKButtonClicked()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (m_window)
        m_window->hide();
    if (!d)
        return;
    fwui::restoreMainWindow();
    // Cleared before the replay, so that the popups started there do not find this window still
    // marked as open.
    d->m_bShowServiceWarningPopUp = false;
    d->replayAfterServiceWarning();
}
