// The picture page's firmware section.
#include "Dismora/settings_ui/MonitorSettingsPicture.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/firmware/FirmwareVersionQueries.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareModelTable.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"
#include "Dismora/firmware_ui/FirmwareNoUSBCablePopup.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSlider.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"

#include <QComboBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

Q_LOGGING_CATEGORY(lcPictureFirmware, "dismora.picture.firmware")

namespace {

// The section's frames, from the bottom left of the page as points; the
// section itself starts at the heading's top.
constexpr int kPageTop = 511;
// The lowest frame, the cable note, ends at 511 - 339 = 172 from the top, so 175 leaves three
// points below it. A control placed lower needs a larger value here, or the section cuts it off.
constexpr int kSectionHeight = 175;
// Monitor models whose model index is read through the USB hub.
constexpr int kHubModelIndexes[] = {1, 2, 18};

// The key goes through fromLatin1, so keys have to be plain Latin-1 text.
QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

AppDelegate* delegate()
{
    return AppDelegate::sharedInstance();
}

DMRMainWindowController& mainWindow()
{
    return DMRMainWindowController::sharedDMRMainWindowController();
}

// Turns a frame measured from the page's bottom into Qt's top-based one. The heading has y 486 and
// height 24, so its top is 511 - 486 - 24 = 1, just inside the section.
void place(QWidget* w, int x, int y, int width, int height)
{
    w->setGeometry(x, kPageTop - y - height, width, height);
}

// The main window derives the model name from the two identity numbers of the monitor it shows
// now, so the result changes with the selected monitor. Callers that start a worker take it first
// and hand over the copy.
QString currentModel()
{
    const DMRMainWindowController& main = mainWindow();
    return main.isFWUpdateSupported(main.m_pCurrentMonitorID, main.m_pCurrentMonitorExtendID);
}

// An empty name is never known. Otherwise a place among the legacy models or a row of its own in
// the tables is enough.
bool knownModel(const QString& model)
{
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    return !model.isEmpty() && (tables.isLegacy(model) || tables.row(model));
}

// The identity numbers the section compares with the monitor's own answer.
int runIdentity()
{
    const std::uint16_t word = mainWindow().m_pCurrentMonitorID;
    // With the top bit set the extended ID is the identity; otherwise it is bits 8 to 13. A word
    // of 0x1234 gives 0x12, which is 18, while 0x9234 gives the extended ID.
    return (word & 0x8000) ? mainWindow().m_pCurrentMonitorExtendID : (word >> 8) & 0x3F;
}

// Unlike runIdentity, this ignores the top bit: the index bits win whenever they are not zero. A
// word of 0x9234 gives 18 here, and 0x8034 has no index bits and falls back to the extended ID.
int compactIdentity()
{
    const int index = (mainWindow().m_pCurrentMonitorID >> 8) & 0x3F;
    return index != 0 ? index : mainWindow().m_pCurrentMonitorExtendID;
}

// A tiled display is compared by the low six bits, other monitors by bits 8 to 13. For 0x1234 that
// is 0x34 (52) when tiled and 0x12 (18) when not. The extended ID plays no part, and a missing
// delegate counts as not tiled.
int plugIdentity()
{
    const std::uint16_t word = mainWindow().m_pCurrentMonitorID;
    const bool tiled = delegate() && delegate()->isCurrentTiledDisplayMonitor();
    return tiled ? (word & 0x3F) : (word >> 8) & 0x3F;
}

// Without a delegate the count is 0, so every test for exactly one monitor fails.
int monitorCount()
{
    return delegate() ? static_cast<int>(delegate()->m_cObjMonitorListPtr.size()) : 0;
}

// Called on worker threads, so the identity numbers come in as arguments instead of being read
// from the main window, which may switch monitors meanwhile.
int readBridgeNumber(const QString& model, std::uint16_t word, std::uint16_t extend)
{
    const int index = (word >> 8) & 0x3F;
    // The index bits count only while the top bit is clear. 0x1200 gives index 18 and goes through
    // the hub; 0x9200 has the same index bits but takes the query below.
    const bool hub = !(word & 0x8000)
                     && std::find(std::begin(kHubModelIndexes), std::end(kHubModelIndexes), index)
                            != std::end(kHubModelIndexes);
    if (hub)
        return DownloadFirmwareFile::sharedManager().getDisplayIdFromUSBC().toInt();
    return dmr::fw::FirmwareVersionQueries::getMonitorID(model.toStdString(), extend);
}

}  // namespace

// The page's auto pivot button has to exist before this runs, because the tab order is chained
// onto it. All controls are children of the section widget, so their frames are relative to it and
// they vanish with it. The section is left hidden until updateFWVersionInfo finds a model it
// knows.
void MonitorSettingsPicture::buildFirmwareSection()
{
    m_pFirmwareSection = new QWidget(this);
    m_pFirmwareSection->setFixedHeight(kSectionHeight);
    QWidget* s = m_pFirmwareSection;
    m_pLabelSoftwareUpdateHeading = new QLabel(text("MONITOR_CONTROL_FIRMWARE_UPDATE_HEA_LOC_REF"), s);
    m_pLabelSoftUpdateInfo = new QLabel(text("MONITOR_CONTROL_FIRMWARE_UPDATE_INF_LOC_REF"), s);
    m_pLabelSoftUpdateInfo->setWordWrap(true);
    m_pLabelSoftUpdateInfo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_pFirmwareVersion = new QLabel(s);
    m_pLableFWUpdateSettings = new QLabel(text("FW_UPDATE_NOTIFICATION"), s);
    m_pFWUpdateSwitchBtn = new CustomSwitchButton(s);
    m_pFWUpdateSwitchBtn->viewID = QStringLiteral("FWUpdateNotification");
    m_pLabelUSBCableNote = new QLabel(text("MONITOR_CONTROL_USB_CABLE_NOTE"), s);
    m_pLabelUSBCableNote->setWordWrap(true);
    const auto button = [s](const char* key) {
        auto* b = new CustomImageButton(s);
        b->setText(text(key));
        b->cornerRadius = 4;
        b->setLookColours(QColor(236, 56, 104), QColor(246, 86, 134), QColor(194, 36, 84), QColor(236, 56, 104),
                          QColor(150, 150, 150));
        return b;
    };
    m_pBtnSoftwareUpdateRun = button("MONITOR_CONTROL_BTN_RUN_LOC_REF");
    m_pBtnSoftwareUpdateFileOPen = button("MONITOR_CONTROL_BTN_OPEN_LOC_REF");
    m_pFWHistoryBtn = button("T_HISTORY");
    // The button's caption alone does not say what it runs, so the heading is put in front of it
    // for screen readers.
    m_pBtnSoftwareUpdateRun->setAccessibleName(
        QStringLiteral("%1 %2").arg(text("MONITOR_CONTROL_FIRMWARE_UPDATE_HEA_LOC_REF"),
                                    m_pBtnSoftwareUpdateRun->text()));
    m_pBtnSoftwareUpdateFileOPen->setAccessibleName(text("MONITOR_CONTROL_FIRMWARE_UPDATE_HEA_LOC_REF_ACCESS"));
    m_pFWHistoryBtn->setAccessibleName(m_pFWHistoryBtn->text());
    // The fonts follow the delegate's language, or the interface language while there is no
    // delegate. They are chosen by script once, while the section is built.
    const PageFonts::Script script = PageFonts::scriptFor(delegate() ? delegate()->getCurrentLanguage()
                                                                     : LocalizedStrings::uiLanguage());
    for (QWidget* w :
         {static_cast<QWidget*>(m_pLabelSoftwareUpdateHeading), static_cast<QWidget*>(m_pLableFWUpdateSettings)})
        w->setFont(PageFonts::font(PageFonts::pictureFont(script, PageFonts::PictureRole::Heading)));
    for (QWidget* w : {static_cast<QWidget*>(m_pLabelSoftUpdateInfo), static_cast<QWidget*>(m_pLabelUSBCableNote),
                       static_cast<QWidget*>(m_pFirmwareVersion)})
        w->setFont(PageFonts::font(PageFonts::pictureFont(script, PageFonts::PictureRole::FirmwareInfo)));

    place(m_pLabelSoftwareUpdateHeading, 25, 486, 215, 24);
    place(m_pLabelSoftUpdateInfo, 25, 462, 292, 30);
    place(m_pFirmwareVersion, 25, 435, 198, 17);
    place(m_pLableFWUpdateSettings, 25, 389, 215, 24);
    place(m_pLabelUSBCableNote, 25, 339, 590, 42);
    place(m_pBtnSoftwareUpdateRun, 345, 486, 110, 25);
    place(m_pBtnSoftwareUpdateFileOPen, 463, 486, 110, 25);
    // One row below the Open button: that one ends at 511 - 486 = 25 from the top and this one
    // starts at 31, which leaves a gap of six points.
    place(m_pFWHistoryBtn, 463, 486 - 31, 110, 25);
    place(m_pFWUpdateSwitchBtn, 496, 389, 80, 25);

    // Top to bottom; the notification switch closes the page's keyboard loop.
    QWidget::setTabOrder(m_pBtnAutoPivot, m_pBtnSoftwareUpdateRun);
    QWidget::setTabOrder(m_pBtnSoftwareUpdateRun, m_pBtnSoftwareUpdateFileOPen);
    QWidget::setTabOrder(m_pBtnSoftwareUpdateFileOPen, m_pFWHistoryBtn);
    QWidget::setTabOrder(m_pFWHistoryBtn, m_pFWUpdateSwitchBtn);

    connect(m_pBtnSoftwareUpdateRun, &QAbstractButton::clicked, this, [this] { onControlRunButtonClicked(); });
    connect(m_pBtnSoftwareUpdateFileOPen, &QAbstractButton::clicked, this, [this] { onControlOpenButtonClicked(); });
    connect(m_pFWHistoryBtn, &QAbstractButton::clicked, this, [this] { btnFWHistoryClicked(); });
    connect(m_pFWUpdateSwitchBtn, &QAbstractButton::clicked, this, [this] { OnFWUpdateSwitchClicked(); });
    LocalNotificationCenter& centre = LocalNotificationCenter::defaultCenter();
    centre.observe(QStringLiteral("FWUPDATE_POPUP_CLOSE_EVENT"), this, [this](const QVariantMap&) {
        // The dialog's do-not-show box may have changed the setting.
        showFWUpdateSwitchState(!AppDelegate::readFWUpdateDoNotShow());
        updateFWVersionInfo();
    });
    // Only the exact text YES counts as true; a missing entry or other text arrives as false.
    centre.observe(QStringLiteral("ResetUIOnUSBPlugEvent"), this, [this](const QVariantMap& info) {
        ChangeStatusOfFWUpdateonPlugEventReceived(info.value(QStringLiteral("enableUI")).toString()
                                                  == QLatin1String("YES"));
    });
    // The stored setting is the opposite of the switch: do-not-show true means the switch is off.
    showFWUpdateSwitchState(!AppDelegate::readFWUpdateDoNotShow());
    hideFWUPdate();
}

// Shows a state without storing it. setChecked does not emit clicked, so OnFWUpdateSwitchClicked
// is not triggered from here, and callers may use it freely to mirror the stored setting.
void MonitorSettingsPicture::showFWUpdateSwitchState(bool on)
{
    m_pFWUpdateSwitchBtn->setChecked(on);
    m_pFWUpdateSwitchBtn->setText(text(on ? "TOGGLE_BTN_TITLE_ON_LOC_REF" : "TOGGLE_BTN_TITLE_OFF_LOC_REF"));
    m_pFWUpdateSwitchBtn->setAccessibleName(
        QStringLiteral("%1 %2").arg(text("FW_UPDATE_NOTIFICATION"), text(on ? "On" : "Off")));
}

// The buttons are hidden one by one as well as with their section. A widget hidden explicitly
// stays hidden when its parent is shown again, so showFirmwareControls has to undo both.
void MonitorSettingsPicture::hideFWUPdate()
{
    for (CustomImageButton* b : {m_pBtnSoftwareUpdateRun, m_pBtnSoftwareUpdateFileOPen, m_pFWHistoryBtn}) {
        b->setHidden(true);
        b->setTracking(false);
    }
    m_pFirmwareSection->setHidden(true);
}

void MonitorSettingsPicture::showFirmwareControls()
{
    m_pFirmwareSection->setHidden(false);
    for (CustomImageButton* b : {m_pBtnSoftwareUpdateRun, m_pBtnSoftwareUpdateFileOPen, m_pFWHistoryBtn}) {
        b->setHidden(false);
        b->setTracking(true);
    }
}

// The auto pivot controls are not in this list; showFWUpdateSettingsForTiledDisplay deals with
// them itself.
void MonitorSettingsPicture::setPictureControlsHidden(bool hidden)
{
    QWidget* const controls[] = {m_pLableInfoText,    m_pImageViewInfo,        m_pLabelBrightness, m_pLabelContrast,
                                 m_pLablePictureMode, m_pBrightnessSlider,     m_pContrastSlider,  m_pValueBrightness,
                                 m_pValueContrast,    m_pLabelPicModeFlashMsg, m_pComboBoxPicMode, m_pBtnApplyAll,
                                 m_pBrightsessMinus,  m_pBrightnessPlus,       m_pContrastMinus,   m_pContrastPlus};
    for (QWidget* w : controls)
        w->setHidden(hidden);
}

// Chooses the layout for the current monitor and starts the matching version reader. The order of
// the cases matters: unsupported monitors leave first, then legacy models, then the compact
// layout, and what remains gets the full layout. Each case compares the monitor's answer with a
// different identity number, so a model that moves to another case is also checked differently.
void MonitorSettingsPicture::updateFWVersionInfo()
{
    const QString model = currentModel();
    AppDelegate* d = delegate();
    if (!d || d->isCurrentGSyncMonitor() || !knownModel(model)) {
        hideFWUPdate();
        return;
    }
    showFirmwareControls();
    // The compact layout of an earlier monitor gives the picture controls back.
    if (!d->isAppleSiliconChip())
        setPictureControlsHidden(false);
    // This return comes before the label is cleared and before the compact test, so a legacy model
    // keeps the text shown until a matching reading replaces it, and does not get the compact
    // layout even on Apple silicon.
    if (FirmwareServiceTables::current().isLegacy(model)) {
        // The legacy models are identified by the model index that their
        // hub reports; the reader compares it.
        startVersionReader((mainWindow().m_pCurrentMonitorID >> 8) & 0x3F);
        return;
    }
    // The reader writes only when the monitor's answer matches, so without this the version of the
    // monitor selected before could stay on screen.
    m_pFirmwareVersion->clear();
    if (d->isAppleSiliconChip() || FirmwareModelTable::instance().isAlwaysCompact(model)) {
        showFWUpdateSettingsForTiledDisplay();
        return;
    }
    // With several monitors connected the label stays empty, since the answer over USB could not
    // be tied to the one shown.
    if (monitorCount() == 1)
        startVersionReader(runIdentity());
}

// The compact layout: the picture controls go and the firmware section stays. On Apple silicon
// auto pivot is also marked unsupported and its controls are hidden; always-compact models on
// other machines keep them.
void MonitorSettingsPicture::showFWUpdateSettingsForTiledDisplay()
{
    setPictureControlsHidden(true);
    if (delegate() && delegate()->isAppleSiliconChip()) {
        m_bIsAutoPivotSupported = false;
        for (QWidget* w : {static_cast<QWidget*>(m_pLabelAutoPivot), static_cast<QWidget*>(m_pLabelAutoPivotInfo),
                           static_cast<QWidget*>(m_pBtnAutoPivot)})
            w->setHidden(true);
    }
    showFirmwareControls();
    // The number of monitors is not tested here; the reader's result handler does that and drops
    // the reading unless there is exactly one.
    startVersionReader(compactIdentity());
}

// The thread pointer doubles as the busy flag. It is set when a reader starts and cleared first
// thing in its result handler.
bool MonitorSettingsPicture::isVersionReaderRunning() const
{
    return m_ObjMonitorIdThread != nullptr;
}

// Reads the version on a worker and shows it if the linked monitor answers with the given
// identity. A call made while a reader runs is dropped, not queued, and the running one keeps the
// identity it was started with. The reader of the plug event uses the same pointer, so the two
// exclude each other.
void MonitorSettingsPicture::startVersionReader(int identity)
{
    if (m_ObjMonitorIdThread)
        return;
    // The defaults describe a failed reading: no link, no text, and a bridge number of -1, which
    // equals no six-bit model index.
    struct Reading {
        int bridge = -1;
        int links = 0;
        QString line;
    };
    // Everything taken from the main window and the tables is copied before the worker starts, and
    // the worker captures the copies by value.
    const QString model = currentModel();
    const std::uint16_t word = mainWindow().m_pCurrentMonitorID;
    const std::uint16_t extend = mainWindow().m_pCurrentMonitorExtendID;
    const bool legacy = FirmwareServiceTables::current().isLegacy(model);
    m_ObjMonitorIdThread = dmrapp::offMainThread<Reading>(
        this,
        [model, word, extend, legacy] {
            Reading r;
            r.links = DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor();
            // With no link, or more than one, it is unclear which device would answer, so nothing
            // is read and the defaults go back.
            if (r.links != 1)
                return r;
            // Legacy models are asked through the hub whatever their index is; for the others
            // readBridgeNumber picks the route.
            r.bridge = legacy ? DownloadFirmwareFile::sharedManager().getDisplayIdFromUSBC().toInt()
                              : readBridgeNumber(model, word, extend);
            r.line = FirmwareVersionText::fetchFirmWareVersionString(model).value_or(QString());
            return r;
        },
        [this, identity](const Reading& r) {
            // Cleared before the checks below, because their early return would otherwise leave
            // the flag set and block every later reader.
            m_ObjMonitorIdThread = nullptr;
            // The monitors are counted again because one may have been plugged in or pulled out
            // while the worker ran.
            if (monitorCount() != 1 || r.links != 1 || r.bridge != identity)
                return;
            m_pFirmwareVersion->setText(r.line);
            FirmwareUpdatePopUp::sharedFWUpdateWindowController().updateHistoryForUSBFWUpdate(r.line);
        });
}

// Returns what the label shows, so it is empty until a reading has matched.
QString MonitorSettingsPicture::getFirmWareVersionString() const
{
    return m_pFirmwareVersion->text();
}

// Shared by the Run and Open buttons: run true looks for an update on the server, false lets the
// user pick a file. A worker first finds out which monitor is linked, and the result handler then
// picks the one window to show, testing the conditions from the most basic to the most specific.
void MonitorSettingsPicture::readBridgeNumberThen(bool run)
{
    // One update at a time: its own result is the one the dialog shows.
    if (FirmwareUpdatePopUp::getFWUpdateInProgress()) {
        qCInfo(lcPictureFirmware, "a firmware update runs; the button waits for its end");
        return;
    }
    // Starts out as the answer for nothing linked, so each early return of the worker leaves the
    // later fields false.
    struct Answer {
        int bridge = -1;
        int links = 0;
        bool network = false;
        bool updateKnown = false;
    };
    const QString model = currentModel();
    const std::uint16_t word = mainWindow().m_pCurrentMonitorID;
    const std::uint16_t extend = mainWindow().m_pCurrentMonitorExtendID;
    // The identity at the time of the click. The handler compares against this copy even if the
    // page has moved to another monitor since.
    const int identity = runIdentity();
    // What the delegate knows is read here, on the interface thread; the
    // worker only reads devices and asks the server.
    const bool network = run && AppDelegate::isNetworkAvailable();
    const bool oneMonitor = monitorCount() == 1;
    dmrapp::offMainThread<Answer>(
        this,
        [run, model, word, extend, identity, network, oneMonitor] {
            Answer a;
            a.links = DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor();
            if (a.links != 1)
                return a;
            a.bridge = readBridgeNumber(model, word, extend);
            // Opening a file needs no server, and for a monitor that does not match the server's
            // answer would not be used, so both stop here.
            if (!run || a.bridge != identity)
                return a;
            a.network = network;
            if (a.network && oneMonitor)
                a.updateKnown = AppDelegate::readIsFWUpdateAvailable();
            return a;
        },
        [this, run, identity](const Answer& a) {
            FirmwareUpdatePopUp& dialog = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
            FirmwareUpdateWindow::shared();
            // Tested before the general check, which zero links would fail as well; the user would
            // then be told about too many monitors instead of a missing cable.
            if (a.links == 0) {
                FirmwareNoUSBCablePopup::sharedFWUpdateWindowController().showUSBConnectionFailurePopup();
                return;
            }
            // Every firmware action needs exactly one monitor, linked once,
            // and that monitor the one the page shows.
            if (monitorCount() != 1 || a.links != 1 || a.bridge != identity) {
                // Also reached with a single monitor and a single link when the number read
                // differs from the page's identity.
                dialog.showMoreMonitorsConnectedPopup();
                return;
            }
            if (!run) {
                if (AppDelegate* d = delegate())
                    d->openFirmwareFileBrowser();
                return;
            }
            // Without a network the server was not asked and updateKnown is merely its default, so
            // the delegate's value is left as it was.
            if (AppDelegate* d = delegate(); d && a.network)
                d->m_bIsFWUpdateAvailable = a.updateKnown;
            // The first case that holds wins: no network, an update already known, a Thunderbolt
            // controller to look at first, and last the plain download.
            if (!a.network) {
                dialog.showNetworkFailure();
            } else if (a.updateKnown) {
                dialog.showUpdateWindow(true);
            } else if (delegate() && delegate()->isTBT4UpdateSupported()) {
                // The controller's firmware comes first when it is older
                // than the server's; the monitor's follows its window.
                TBTFWUpdateWindowController::sharedInstance().TBTFWupdateSoftware(this, [](bool newer) {
                    // The delegate is fetched again because this callback runs once the check has
                    // answered, not during the click.
                    AppDelegate* d = delegate();
                    if (!newer || !d) {
                        FirmwareUpdateWindow::downloadFirmwareZipFileFromServer();
                        return;
                    }
                    d->m_bFWPopUpAfterTBT = true;
                    TBTFWUpdateWindowController::sharedInstance().showTBT4FWUpdateWindow();
                });
            } else {
                FirmwareUpdateWindow::downloadFirmwareZipFileFromServer();
            }
        });
}

void MonitorSettingsPicture::onControlRunButtonClicked()
{
    // Takes back a checked state, so the button does not stay pressed while the worker runs.
    m_pBtnSoftwareUpdateRun->setChecked(false);
    readBridgeNumberThen(true);
}

void MonitorSettingsPicture::onControlOpenButtonClicked()
{
    m_pBtnSoftwareUpdateFileOPen->setChecked(false);
    readBridgeNumberThen(false);
}

void MonitorSettingsPicture::btnFWHistoryClicked()
{
    FirmwareHistoryPopUp::sharedWindowController().showHistoryWindow();
}

void MonitorSettingsPicture::OnFWUpdateSwitchClicked()
{
    // Qt toggles a checkable button before it emits clicked, so this is already the new state.
    // Switching on stores do-not-show as false.
    const bool on = m_pFWUpdateSwitchBtn->isChecked();
    AppDelegate::storeFWUpdateDoNotShow(!on);
    showFWUpdateSwitchState(on);
}

// False does not disable the buttons; it only skips enabling them. The version is read again in
// either case, provided the model is known and neither an update nor another reader is running.
void MonitorSettingsPicture::ChangeStatusOfFWUpdateonPlugEventReceived(bool enableUI)
{
    if (enableUI) {
        for (CustomImageButton* b : {m_pBtnSoftwareUpdateRun, m_pBtnSoftwareUpdateFileOPen, m_pFWHistoryBtn}) {
            b->setEnabled(true);
            b->update();
        }
    }
    AppDelegate* d = delegate();
    // The model comes from the delegate here, not from currentModel. Without a delegate it is
    // empty, which knownModel refuses.
    const QString model = d ? d->m_strFWMonitorModel : QString();
    if (!knownModel(model) || FirmwareUpdatePopUp::getFWUpdateInProgress() || m_ObjMonitorIdThread)
        return;
    const std::uint16_t extend = mainWindow().m_pCurrentMonitorExtendID;
    const int identity = plugIdentity();
    // Simpler than startVersionReader: it counts neither links nor monitors, does not ask the hub,
    // and does not pass the line on to the update popup's history.
    m_ObjMonitorIdThread = dmrapp::offMainThread<QString>(
        this,
        [model, extend, identity] {
            if (dmr::fw::FirmwareVersionQueries::getMonitorID(model.toStdString(), extend) != identity)
                return QString();
            return FirmwareVersionText::fetchFirmWareVersionString(model).value_or(QString());
        },
        [this](const QString& line) {
            m_ObjMonitorIdThread = nullptr;
            // An empty line means that the identity did not match or no version could be read; the
            // text shown before then stays.
            if (!line.isEmpty())
                m_pFirmwareVersion->setText(line);
        });
}
