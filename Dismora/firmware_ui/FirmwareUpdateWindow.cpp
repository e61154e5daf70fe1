/*
 * Draws the firmware update dialog and turns its buttons into actions, while the
 * FirmwareUpdatePopUp it is connected to holds the state. Each viewChanged signal picks a layout:
 * offer, notice, progress or one of the results. Widgets are created once, and every layout shows
 * only those it needs and places them by hand. The shared window follows the shared popup; an
 * offer window owns a popup of its own. Closing runs through closeEvent, which tells the popup,
 * and updates started from the command line keep the dialog hidden.
 */
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_ui/FirmwareNoUSBCablePopup.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "platform/notify/DelayedCall.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>

namespace {

using View = FirmwareUpdatePopUp::View;

// The waiting time before re-initialising after the dialog closes. The call is queued on the main
// loop, so the close handler finishes first.
constexpr int kReinitDelayMs = 1000;
// The pause before each step of Run when the dialog was opened from the monitor settings; see
// afterSettingsPause.
constexpr int kSettingsRunPauseMs = 1000;

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

QWidget* mainWindow()
{
    return DMRMainWindowController::sharedDMRMainWindowController().window();
}

void restoreMainWindow()
{
    // The counterpart of the call with false in downloadFirmwareZipFileFromServer, which blocks
    // the main window for the update.
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->enableDisbaleUIDuringPopupOpen(true, true);
}

bool fromCommandLine()
{
    return IPCServerManager::sharedManager().isFWUpdateFromCLI();
}

int listedMonitors()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    // Without an application delegate the count is 0, which runButtonPressed treats as not being
    // exactly one monitor.
    return app ? static_cast<int>(app->m_cObjMonitorListPtr.size()) : 0;
}

struct ResultLook {
    View view;
    const char* title;
    const char* message;
    // The position is counted from the bottom left, as place() expects it.
    int confirmX;
    int confirmY;
    bool openFile;
    // False leaves the cross in the state the previous view gave it; it does not disable it.
    bool enableCross;
};

// One row for each result view. Where Open is shown, OK sits at 169 and ends at 169 + 110 = 279,
// which leaves 8 pixels before Open at 287.
constexpr ResultLook kResults[] = {
    {View::NetworkFailure, "INTERNET_CONNECTION_FAILURE_TITLE_LOC_REF", "INTERNET_CONNECTION_FAILURE_LOC_REF", 169, 40,
     true, false},
    {View::DownloadFailure, "INTERNET_CONNECTION_FAILURE_TITLE_LOC_REF", "INTERNET_CONNECTION_FAILURE_LOC_REF", 169, 40,
     true, false},
    {View::MoreMonitors, "FW_UPDATE_MORE_THAN_ONE_MONITOR_CON_TITLE_LOC_REF",
     "FW_UPDATE_MORE_THAN_ONE_MONITOR_CON_LOC_REF", 228, 40, false, false},
    {View::Failure, "FIRMWARE_UPDATE_FAILED_TITLE_LOC_REF", "FIRMWARE_UPDATE_FAILED_LOC_REF", 228, 40, false, true},
    {View::Success, "SUCCESSFUL_UPDATE_TITLE_LOC_REF", "SUCCESSFUL_UPDATE_LOC_REF", 228, 40, false, true},
    {View::LatestInstalled, "CURRENT_VERSION_TITLE_LOC_REF", "CURRENT_VERSION_LOC_REF", 228, 50, false, true},
};

const ResultLook* resultLook(View view)
{
    for (const ResultLook& look : kResults) {
        if (look.view == view)
            return &look;
    }
    // Views that are not results have no row. showResult then leaves the dialog as it is.
    return nullptr;
}

}  // namespace

FirmwareUpdateWindow& FirmwareUpdateWindow::shared()
{
    // The main window becomes its parent when it is first shown: the dialog
    // follows updates from launch on, before the main window exists.
    static FirmwareUpdateWindow* window = new FirmwareUpdateWindow(
        &FirmwareUpdatePopUp::sharedFWUpdateWindowController(), nullptr, nullptr);
    // The window is created with new on the first call and is not destroyed by a static destructor
    // at exit.
    return *window;
}

FirmwareUpdateWindow* FirmwareUpdateWindow::createOffer(QWidget* main)
{
    std::unique_ptr<FirmwareUpdatePopUp> own = FirmwareUpdatePopUp::createOfferInstance();
    // The plain pointer is taken before ownership moves into the window, because it is still
    // needed for showOffer.
    FirmwareUpdatePopUp* popup = own.get();
    auto* window = new FirmwareUpdateWindow(popup, std::move(own), main);
    // Called after the window exists, so the constructor has already connected viewChanged and the
    // offer reaches showView. The caller gets the window and has to show it, since showOfferView
    // only lays it out.
    popup->showOffer();
    return window;
}

FirmwareUpdateWindow::FirmwareUpdateWindow(FirmwareUpdatePopUp* popup, std::unique_ptr<FirmwareUpdatePopUp> owned,
                                           QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_owned(std::move(owned))
    , m_popup(popup)
{
    // Widgets must exist before the signals are connected, because both handlers use them. m_owned
    // is empty for the shared window, which merely borrows its popup.
    buildWindow();
    connect(m_popup, &FirmwareUpdatePopUp::viewChanged, this, &FirmwareUpdateWindow::showView);
    connect(m_popup, &FirmwareUpdatePopUp::progressChanged, this, [this](int percent) {
        // Kept within the bar's range: QProgressBar ignores a value outside it, so 101 would leave
        // the old value standing.
        m_pProgressBarIndicator->setValue(qBound(0, percent, 100));
        refreshMessage();
    });
}

FirmwareUpdateWindow::~FirmwareUpdateWindow() = default;

void FirmwareUpdateWindow::buildWindow()
{
    setObjectName(QStringLiteral("FirmwareUpdatePopUp"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#FirmwareUpdatePopUp { background: white; } QLabel { color: #202020; }"
                       "QLabel#title { font-weight: bold; font-size: 16px; }"
                       "QCheckBox { color: black; }"));
    setFixedSize(kWidth, kHeight);
    setAccessibleName(text("FW_UPDATE_NOTIFICATION"));
    // Named like its title line where the desktop lists windows.
    setWindowTitle(text("FW_UPDATE_NOTIFICATION"));

    m_popUpTitle = new QLabel(this);
    m_popUpTitle->setObjectName(QStringLiteral("title"));
    m_pPopUpMessageLabel = new QLabel(this);
    m_pPopUpMessageLabel->setWordWrap(true);
    m_pUpdateNoteLabel = new QLabel(this);
    m_pUpdateNoteLabel->setWordWrap(true);
    m_pUpdateNoteLabel->setStyleSheet(QStringLiteral("color: #606060;"));
    m_pProgressBarIndicator = new QProgressBar(this);
    m_pProgressBarIndicator->setRange(0, 100);
    m_pProgressBarIndicator->setTextVisible(false);
    m_pCloseButton = CustomImageButton::closeButton(this, this);
    const auto button = [this](const char* key) {
        CustomImageButton* b = presetsui::button(text(key), this);
        // A minimum size would win over the geometry set by place(), and the buttons could not
        // shrink to 110 by 25.
        b->setMinimumSize(0, 0);
        return b;
    };
    m_pConfirmButton = button("BUTTON_TITLE_OK_LOC_REF");
    m_pFileOpenButton = button("MONITOR_CONTROL_BTN_OPEN_LOC_REF");
    m_pCancelButton = button("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF");
    m_pRunButton = button("MONITOR_CONTROL_BTN_RUN_LOC_REF");
    m_pCheckNoticeButton = button("T_DETAILS");
    m_pCloseBigButton = button("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF");
    m_pNoticeTextField = new QTextEdit(this);
    m_pNoticeTextField->setReadOnly(true);
    m_pNoticeTextField->setStyleSheet(QStringLiteral("background: white; color: #202020;"));
    m_pNoticeVersionTextField = new QLabel(this);
    m_pNoticeDateTextField = new QLabel(this);
    m_pDoNotShowButton = new QCheckBox(QStringLiteral("  ") + text("DO_NOT_SHOW_MSG_LOC_REF"), this);
    QWidget::setTabOrder(m_pCloseButton, m_pNoticeVersionTextField);

    // The cross, the large cancel button and the cancel button of the notice view share one
    // handler, so they close the dialog in the same way.
    connect(m_pCloseButton, &QAbstractButton::clicked, this, [this] { closeButtonPressed(); });
    connect(m_pCloseBigButton, &QAbstractButton::clicked, this, [this] { closeButtonPressed(); });
    connect(m_pCancelButton, &QAbstractButton::clicked, this, [this] { closeButtonPressed(); });
    connect(m_pConfirmButton, &QAbstractButton::clicked, this, [this] { confirmButtonPressed(); });
    connect(m_pRunButton, &QAbstractButton::clicked, this, [this] { runButtonPressed(); });
    connect(m_pFileOpenButton, &QAbstractButton::clicked, this, [this] { fileOpenButtonPressed(); });
    connect(m_pCheckNoticeButton, &QAbstractButton::clicked, this, [this] { checkNoticeButtonPressed(); });
    connect(m_pDoNotShowButton, &QCheckBox::clicked, this, [this] { doNotShowButtonHandler(); });
    // Nothing is visible until the popup names its first view.
    showOnly({});
}

void FirmwareUpdateWindow::place(QWidget* widget, int x, int y, int width, int height)
{
    // Callers count y from the bottom edge, while Qt counts from the top. The title at kHeight -
    // 55 with height 26 lands at kHeight - (kHeight - 55) - 26 = 29 from the top. The current
    // height is used, so setFixedSize has to come before place().
    widget->setGeometry(x, this->height() - y - height, width, height);
}

void FirmwareUpdateWindow::setTitle(const char* key)
{
    const QString title = text(key);
    m_popUpTitle->setText(title);
    setAccessibleName(title);
    setWindowTitle(title);
    // The cross is named after the current title, so its accessible name has to change with every
    // title.
    m_pCloseButton->setAccessibleName(QStringLiteral("%1 %2").arg(title, text("close")));
}

void FirmwareUpdateWindow::showOnly(std::initializer_list<QWidget*> shown)
{
    // A new child widget must be added to this list. Otherwise it keeps its visibility when the
    // view changes.
    QWidget* const all[] = {m_popUpTitle,
                            m_pPopUpMessageLabel,
                            m_pUpdateNoteLabel,
                            m_pProgressBarIndicator,
                            m_pConfirmButton,
                            m_pCloseButton,
                            m_pFileOpenButton,
                            m_pCancelButton,
                            m_pRunButton,
                            m_pCheckNoticeButton,
                            m_pCloseBigButton,
                            m_pNoticeTextField,
                            m_pNoticeVersionTextField,
                            m_pNoticeDateTextField,
                            m_pDoNotShowButton};
    for (QWidget* w : all)
        w->setVisible(std::find(shown.begin(), shown.end(), w) != shown.end());
}

void FirmwareUpdateWindow::showView(View view)
{
    switch (view) {
    // hide() sends no close event, so the popup is not told through windowClosed when it asked for
    // the hiding itself.
    case View::Hidden: hide(); return;
    case View::Offer: showOfferView(); return;
    case View::Notice: showNotice(); return;
    case View::Progress: showProgress(); return;
    // Every other view is looked up in the result table, so a new result needs a row there and no
    // case here.
    default: showResult(view); return;
    }
}

void FirmwareUpdateWindow::showOfferView()
{
    setFixedSize(kWidth, kHeight);
    showOnly({m_popUpTitle, m_pPopUpMessageLabel, m_pCheckNoticeButton, m_pCloseBigButton, m_pDoNotShowButton});
    setTitle("FW_UPDATE_NOTIFICATION");
    place(m_popUpTitle, 35, kHeight - 55, 486, 26);
    m_pPopUpMessageLabel->setText(text("T_FW_UPDATE_AVAILABLE_NOTICE"));
    m_pPopUpMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(m_pPopUpMessageLabel, 35, 125, 486, 60);
    place(m_pDoNotShowButton, 35, 88, 300, 22);
    place(m_pCheckNoticeButton, 169, 40, 110, 25);
    place(m_pCloseBigButton, 287, 40, 110, 25);
    // Clears what an earlier update left in the bar.
    m_pProgressBarIndicator->setValue(0);
}

void FirmwareUpdateWindow::showNotice()
{
    const FirmwareUpdatePopUp::NoticeTexts notice = m_popup->noticeTexts();
    // The notice window is at most this tall, and grows from the same centre.
    setFixedSize(kWidth, kNoticeHeight);
    showOnly({m_popUpTitle, m_pCloseButton, m_pNoticeTextField, m_pNoticeVersionTextField, m_pNoticeDateTextField,
              m_pRunButton, m_pCancelButton});
    setTitle("FW_UPDATE_NOTIFICATION");
    // The progress view may have disabled the cross before.
    m_pCloseButton->setEnabled(true);
    place(m_popUpTitle, 35, kNoticeHeight - 55, 450, 26);
    place(m_pCloseButton, kWidth - 36, kNoticeHeight - 36, 24, 24);
    m_pNoticeVersionTextField->setText(notice.version);
    m_pNoticeDateTextField->setText(notice.date);
    m_pNoticeTextField->setPlainText(notice.notice);
    place(m_pNoticeVersionTextField, 35, kNoticeHeight - 95, 240, 22);
    place(m_pNoticeDateTextField, 281, kNoticeHeight - 95, 240, 22);
    // The text field fills the space between the buttons and the version line. It starts at 80 and
    // ends at 80 + kNoticeHeight - 185 = kNoticeHeight - 105, which is 10 below that line.
    place(m_pNoticeTextField, 35, 80, 486, kNoticeHeight - 95 - 10 - 80);
    place(m_pRunButton, 169, 30, 110, 25);
    place(m_pCancelButton, 287, 30, 110, 25);
    checkAndShowWindow();
    moveWindowsToCenter();
}

void FirmwareUpdateWindow::showProgress()
{
    setFixedSize(kWidth, kHeight);
    showOnly({m_popUpTitle, m_pPopUpMessageLabel, m_pProgressBarIndicator, m_pUpdateNoteLabel});
    setTitle("UPDATE_IN_PROGRESS_TITLE_LOC_REF");
    // This view offers no button for closing. The cross is hidden and disabled as well, and it
    // stays disabled until a later view enables it.
    m_pCloseButton->setEnabled(false);
    place(m_popUpTitle, 35, kHeight - 55, 486, 26);
    m_pPopUpMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(m_pPopUpMessageLabel, 35, 125, 486, 50);
    place(m_pProgressBarIndicator, 35, 100, 486, 16);
    m_pUpdateNoteLabel->setText(text("FW_UPDATE_NOTE_LOC_REF"));
    place(m_pUpdateNoteLabel, 35, 40, 486, 50);
    // The value is taken from the popup, because the offer view may have set the bar back to 0.
    m_pProgressBarIndicator->setValue(qBound(0, m_popup->progressValue(), 100));
    refreshMessage();
    checkAndShowWindow();
    moveWindowsToCenter();
}

void FirmwareUpdateWindow::showResult(View view)
{
    const ResultLook* look = resultLook(view);
    if (!look)
        return;
    setFixedSize(kWidth, kHeight);
    // Two calls are needed, because an initializer list cannot be extended according to a
    // condition.
    if (look->openFile)
        showOnly({m_popUpTitle, m_pPopUpMessageLabel, m_pConfirmButton, m_pCloseButton, m_pFileOpenButton});
    else
        showOnly({m_popUpTitle, m_pPopUpMessageLabel, m_pConfirmButton, m_pCloseButton});
    setTitle(look->title);
    if (look->enableCross)
        m_pCloseButton->setEnabled(true);
    place(m_popUpTitle, 35, kHeight - 55, 450, 26);
    place(m_pCloseButton, kWidth - 36, kHeight - 36, 24, 24);
    m_pPopUpMessageLabel->setText(text(look->message));
    m_pPopUpMessageLabel->setAlignment(Qt::AlignCenter);
    place(m_pPopUpMessageLabel, 35, 70, 486, 110);
    place(m_pConfirmButton, look->confirmX, look->confirmY, 110, 25);
    // Placed for every result, though it is visible only where openFile is set.
    place(m_pFileOpenButton, 287, 40, 110, 25);
    // Starts from the label's present font. Results without a branch below put it back unchanged,
    // and the first two branches change only the size.
    QFont font = m_pPopUpMessageLabel->font();
    if (view == View::Failure) {
        font.setPointSize(14);
    } else if (view == View::LatestInstalled) {
        font.setPointSize(16);
    } else if (view == View::Success) {
        const AppDelegate* app = AppDelegate::sharedInstance();
        const QString language = app ? app->getCurrentLanguage() : LocalizedStrings::uiLanguage();
        // A message that does not fit at 16 points takes 14.
        const QFont heading = PageFonts::font({PageFonts::Face::Heading, false, 16});
        // The text is measured as one line against the label width of 486: a width of 500 gives 14
        // points, and 486 still gives 16. The heading face is used for measuring even when a
        // Chinese text is then drawn in the system face.
        const double size = QFontMetrics(heading).horizontalAdvance(m_pPopUpMessageLabel->text()) > 486 ? 14 : 16;
        const bool chinese = language.contains(QLatin1String("zh"), Qt::CaseInsensitive);
        font = PageFonts::font({chinese ? PageFonts::Face::System : PageFonts::Face::Heading, chinese, size});
    }
    m_pPopUpMessageLabel->setFont(font);
    checkAndShowWindow();
    moveWindowsToCenter();
}

void FirmwareUpdateWindow::refreshMessage()
{
    // Progress signals may arrive in any view. Without this test they would overwrite the text of
    // an offer or a result.
    if (m_popup->currentView() == View::Progress)
        m_pPopUpMessageLabel->setText(m_popup->messageText());
}

void FirmwareUpdateWindow::checkAndShowWindow()
{
    // Updates from the command line run without a dialog, so a window that is already up is hidden
    // too.
    if (fromCommandLine()) {
        hide();
        return;
    }
    // The shared window starts without a parent and takes the main window here. setParent resets
    // the window flags unless they are passed on, and it hides the widget, so bringToFront has to
    // follow.
    if (QWidget* main = mainWindow(); parentWidget() != main)
        setParent(main, windowFlags());
    fwui::bringToFront(this);
}

void FirmwareUpdateWindow::moveWindowsToCenter()
{
    QWidget* main = mainWindow();
    // A hidden main window gives no useful place to centre on, so the dialog stays where it is.
    if (fromCommandLine() || !main || !main->isVisible())
        return;
    presetsui::centreOver(this, main, fwui::kPopupDrop);
}

void FirmwareUpdateWindow::closeWindow()
{
    // Goes through closeEvent, so closing by a button and closing by the desktop both reach the
    // popup.
    close();
}

void FirmwareUpdateWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // windowClosed may lead back to closing this window. The flag stops such a nested close event
    // from reporting a second time.
    if (m_closing)
        return;
    m_closing = true;
    m_popup->windowClosed();
    m_closing = false;
}

// ---- Buttons ----

void FirmwareUpdateWindow::closeButtonPressed()
{
    handleWindowCloseEvent();
}

void FirmwareUpdateWindow::handleWindowCloseEvent()
{
    // A dialog that closes with no update running leaves nothing in
    // progress: quitting, re-initialisation and the command line go on.
    if (AppDelegate* app = AppDelegate::sharedInstance(); app && !m_popup->isBusy())
        app->updateFWUpdateInProgress(false);
    // Opened from the monitor settings, the dialog only gives the main window back. Otherwise it
    // also schedules the re-initialisation and removes the unzipped files.
    if (m_popup->readIsFromMonitorSettings()) {
        restoreMainWindow();
    } else {
        // The delayed call captures nothing from this window, so it can still run after the window
        // is gone.
        dmr::DelayedCall::onMainLoop(kReinitDelayMs, [] { FirmwareUpdatePopUp::reinitAppOnFWSuccess(); });
        restoreMainWindow();
        FirmwareUpdatePopUp::removeUnzippedFilesFromDirectory();
    }
    closeWindow();
}

void FirmwareUpdateWindow::confirmButtonPressed()
{
    // Unlike handleWindowCloseEvent, OK cleans up and re-initialises wherever the dialog was
    // opened from.
    restoreMainWindow();
    FirmwareUpdatePopUp::removeUnzippedFilesFromDirectory();
    closeWindow();
    dmr::DelayedCall::onMainLoop(kReinitDelayMs, [] { FirmwareUpdatePopUp::reinitAppOnFWSuccess(); });
}

void FirmwareUpdateWindow::afterSettingsPause(std::function<void()> step)
{
    // From the monitor settings the step is queued and this function returns before it has run.
    // Otherwise the step runs at once, inside this call.
    if (m_popup->readIsFromMonitorSettings())
        dmr::DelayedCall::onMainLoop(kSettingsRunPauseMs, std::move(step));
    else
        step();
}

void FirmwareUpdateWindow::runButtonPressed()
{
    const int links = DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor();
    const int monitors = listedMonitors();
    // Every firmware action needs exactly one monitor, linked by exactly one cable.
    if (links == 0) {
        // The dialog closes before the cable popup opens. Closing gives the main window back, so
        // in the reverse order it would undo what the popup has just set up.
        handleWindowCloseEvent();
        FirmwareNoUSBCablePopup::sharedFWUpdateWindowController().showUSBConnectionFailurePopup();
        return;
    }
    // Two monitors with one cable, one monitor with two cables, or an empty monitor list all end
    // here. Zero cables were dealt with above.
    if (monitors != 1 || links != 1) {
        FirmwareUpdatePopUp::sharedFWUpdateWindowController().showMoreMonitorsConnectedPopup();
        // The shared popup's own window has just been given the message and has to stay open. An
        // offer window is a separate one and closes in its favour.
        if (m_popup != &FirmwareUpdatePopUp::sharedFWUpdateWindowController())
            closeWindow();
        return;
    }
    // From the monitor settings the three pauses add up: the online flag is set after one second,
    // the dialog closes after two and the download starts after three. Elsewhere all steps run
    // straight through. The first two steps use this window, so it has to exist until then; the
    // last captures nothing.
    afterSettingsPause([this] {
        DownloadFirmwareFile::sharedManager().updateIsOnlineFWUpdate(true);
        afterSettingsPause([this] {
            closeWindow();
            afterSettingsPause([] { downloadFirmwareZipFileFromServer(); });
        });
    });
}

void FirmwareUpdateWindow::fileOpenButtonPressed()
{
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->openFirmwareFileBrowser();
    // Closes without handleWindowCloseEvent, so no re-initialisation is scheduled and no unzipped
    // files are removed by this handler.
    closeWindow();
}

void FirmwareUpdateWindow::doNotShowButtonHandler()
{
    // The box's current state is stored, so unticking writes false. Either click also closes the
    // dialog at once.
    AppDelegate::storeFWUpdateDoNotShow(m_pDoNotShowButton->isChecked());
    restoreMainWindow();
    closeWindow();
}

void FirmwareUpdateWindow::checkNoticeButtonPressed()
{
    m_popup->checkNoticeButtonPressed();
}

void FirmwareUpdateWindow::downloadFirmwareZipFileFromServer()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    // The monitor list is tested again, because a monitor may have been unplugged during the
    // pauses since Run was pressed.
    if (!app || app->m_cObjMonitorListPtr.isEmpty())
        return;
    // The main window is blocked before the update starts. The close and OK handlers unblock it
    // through restoreMainWindow.
    app->enableDisbaleUIDuringPopupOpen(false, true);
    // The shared popup runs the update even when Run was pressed in an offer window, which has
    // closed by then. Progress therefore appears in the window connected to the shared popup.
    FirmwareUpdatePopUp::sharedFWUpdateWindowController().startDownloadAndUpdate();
}
