/*
 * Shows the layouts as grouped buttons and passes the user's choice to the delegate and the main
 * window's per-monitor record. After a click updateView redraws the page from the delegate's
 * current layout, so the delegate, not the buttons, holds the truth. The page also opens the
 * application-position window, or an alert for layouts that do not get one, and takes in the
 * positions that agents send back. Opening that window locks parts of the interface, and the close
 * notification releases the position button and menu items and lets the window go. Notifications
 * reach the page through two centres, from which it must remove itself before it dies.
 */
#include "Dismora/presets_ui/ScreenSplitViewController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/LayoutPreview.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "platform/notify/DistributedNotificationCenter.h"

#include <QGridLayout>
#include <QLabel>

namespace {

using presetsui::mainWindow;

// Used for both the drawn pictures and the fixed button size, so the pictures fit without scaling.
constexpr QSize kButtonSize(80, 44);

// Draws three pictures from the button's ID, plain, chosen and disabled, and shares them among its
// states. The ID must be set before this is called. Every highlighted state uses the chosen
// picture, so hovering does not change the look of a selected button.
void showLook(CustomSplitViewButton* b)
{
    const QString id = b->getID();
    b->normalImage = LayoutPreview::pixmap(id, kButtonSize, false);
    b->focusImage = b->normalImage;
    b->clickImage = LayoutPreview::pixmap(id, kButtonSize, true);
    b->selectedImage = b->clickImage;
    b->disableImage = LayoutPreview::pixmap(id, kButtonSize, false, true);
    b->highlightedNormalImage = b->clickImage;
    b->highlightedFocusImage = b->clickImage;
    b->highlightedClickImage = b->clickImage;
    b->highlightedSelectedImage = b->clickImage;
}

}  // namespace

// The order matters: the constructor's groups and resetSSImages address entries by position, and
// m_layoutButtons follows the same order. The first text is the identifier that is sent and
// compared, the second the key of the localised accessible name.
const std::array<std::pair<const char*, const char*>, ScreenSplitViewController::kButtons>&
ScreenSplitViewController::buttonTable()
{
    static const std::array<std::pair<const char*, const char*>, kButtons> table{{
        {"off", "Full Screen"},
        {"Double_16_5", "2 Screen 16 is to 5"},
        {"DoubleBalanced", "2 Screen Vertical Balanced"},
        {"DoubleHorizontalBalanced", "2 Screen Horizontal Balanced"},
        {"RightTriple", "3 Screen Left"},
        {"LeftTriple", "3 Screen Right"},
        {"BottomTriple", "3 Screen Top"},
        {"TopTriple", "3 Screen Bottom"},
        {"TripleBalanced", "3 Screen Vertical Balanced"},
        {"Quad", "4 Screen Balanced"},
        {"QuadBalanced", "4 Screen Vertical Balanced"},
        {"Six_3_2", "6-Screen Split"},
        {"Eight_4_2", "8-Screen Split"},
    }};
    return table;
}

ScreenSplitViewController::ScreenSplitViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScreenSplitView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 10, 24, 10);
    grid->setVerticalSpacing(3);
    auto* info = new QLabel(presetsui::text("SCREEN_SPLIT_INFO_LOC_REF"), this);
    info->setWordWrap(true);
    using F = PageFonts::Face;
    info->setFont(presetsui::languageFont({F::System, false, 12}, {F::Heading, true, 12}, {F::Text, false, 12}));
    m_pImageViewInfo = new InfoIcon(this);
    // Five columns are spanned because the largest group, buttons 5 to 9, has five buttons in its
    // row.
    grid->addLayout(m_pImageViewInfo->besideText(info), 0, 0, 1, 5);
    // Group title and the buttons of each group, in order.
    const std::pair<const char*, std::pair<int, int>> groups[] = {{"FULL_SCREEN_LABEL_LOC_REF", {1, 1}},
                                                                  {"SCREEN_SPLIT_2_LABEL_LOC_REF", {2, 4}},
                                                                  {"SCREEN_SPLIT_3_LABEL_LOC_REF", {5, 9}},
                                                                  {"SCREEN_SPLIT_4_LABEL_LOC_REF", {10, 11}},
                                                                  {"SCREEN_SPLIT_6_LABEL_LOC_REF", {12, 13}}};
    // Each group takes two rows, a title and its buttons. Five groups from row 1 therefore end at
    // row 10, and the action buttons land in row 11.
    int row = 1;
    for (const auto& group : groups) {
        auto* title = new QLabel(presetsui::text(group.first), this);
        title->setFont(presetsui::languageFont({F::System, true, 13}, {F::Heading, true, 12}, {F::Text, true, 13}));
        grid->addWidget(title, row++, 0, 1, 5);
        for (int k = group.second.first; k <= group.second.second; ++k) {
            auto* b = new CustomSplitViewButton(this);
            // Button numbers count from 1 and the table from 0: k = 7 takes entry 6, BottomTriple,
            // and stands in column 2 of its group. The ID is set first because showLook draws from
            // it.
            b->ID = QString::fromLatin1(buttonTable()[static_cast<std::size_t>(k - 1)].first);
            b->setObjectName(b->ID);
            b->setFixedSize(kButtonSize);
            showLook(b);
            m_layoutButtons[static_cast<std::size_t>(k - 1)] = b;
            grid->addWidget(b, row, k - group.second.first);
            connect(b, &QAbstractButton::clicked, this, [this, b] { onSplitViewButtonClicked(b->getID()); });
        }
        ++row;
    }
    m_cObjApplyAllButton = presetsui::button(presetsui::text("APPLY_ALL_LABEL_LOC_REF"), this);
    m_cObjApplyAllButton->setToolTip(presetsui::text("APPLY_ALL_LABEL_LOC_REF"));
    m_cObjApplicationPositionButton = presetsui::button(presetsui::text("APPLICATION_POSITION_LOC_REF"), this);
    m_cObjApplicationPositionButton->setToolTip(presetsui::text("APPLICATION_POSITION_LOC_REF"));
    m_cObjApplicationPositionButton->setAccessibleName(presetsui::text("APPLICATION_POSITION_LOC_REF"));
    grid->addWidget(m_cObjApplyAllButton, row, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_cObjApplicationPositionButton, row, 3, 1, 2, Qt::AlignRight);
    // An empty row below the buttons takes the spare height and keeps the rows above together.
    grid->setRowStretch(row + 1, 1);
    // The buttons below the layouts come first so that the last layout can
    // close the keyboard loop.
    QWidget::setTabOrder(m_pImageViewInfo, m_cObjApplyAllButton);
    QWidget::setTabOrder(m_cObjApplyAllButton, m_cObjApplicationPositionButton);
    QWidget* previous = m_cObjApplicationPositionButton;
    // Each button is linked behind the one before it, so the chain must be built from front to
    // back.
    for (CustomSplitViewButton* b : m_layoutButtons) {
        QWidget::setTabOrder(previous, b);
        previous = b;
    }
    connect(m_cObjApplyAllButton, &QAbstractButton::clicked, this, [this] { onApplyAllButtonClicked(); });
    connect(m_cObjApplicationPositionButton, &QAbstractButton::clicked, this, [this] { onPositionButtonClicked(); });

    observeNotifications();
    // The buttons must all exist by now, as this sets their marks, names and enabled state.
    updateView();
    // Comes last because it hides the controls present at this moment and adds its line below the
    // filled grid. With no widget to keep, the information icon is hidden too.
    presetsui::showWindowControlNotice(this, "SCREEN_SPLIT_NEEDS_X11_LOC_REF");
}

void ScreenSplitViewController::observeNotifications()
{
    // Dropping the earlier registrations first keeps a repeated call from handling each
    // notification twice.
    dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(this);
    LocalNotificationCenter::defaultCenter().removeObservers(this);
    dmr::DistributedNotificationCenter::defaultCenter()->observe(QStringLiteral("applicationPositionSender"), this,
                                                                 [this](const QString&, const QString&,
                                                                        const QVariantMap& info) {
                                                                     onCmdapplicationPositionSender(info);
                                                                 });
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("ApplicationPositionWindoseCloseEvent"), this,
                                                     [this](const QVariantMap&) {
                                                         onApplicationPositionDialogClose();
                                                     });
}

ScreenSplitViewController::~ScreenSplitViewController()
{
    // Both callbacks capture this, so a notification after destruction would reach a dead object.
    dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(this);
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

ApplicationPositionWindowController* ScreenSplitViewController::readAppPositionWindowController() const
{
    return m_cObjAppPositionWindowControllerPtr;
}

// Clears the mark of each button and sets its accessible name again, so the name follows the
// language in use at each refresh.
void ScreenSplitViewController::resetSSImages()
{
    for (std::size_t i = 0; i < m_layoutButtons.size(); ++i) {
        CustomSplitViewButton* b = m_layoutButtons[i];
        b->setChecked(false);
        b->setProperty("accessibilityValue", false);
        b->setAccessibleName(LocalizedStrings::localizedString(QString::fromLatin1(buttonTable()[i].second)));
        b->update();
    }
}

void ScreenSplitViewController::updateView()
{
    // All marks are cleared before one is set, so an identifier that matches no button leaves none
    // marked.
    resetSSImages();
    AppDelegate* d = AppDelegate::sharedInstance();
    // No layout known (also before the application has started): full screen.
    QString layout = d ? d->getCurrentScreenSpliMode() : QString();
    if (layout.isEmpty())
        layout = QStringLiteral("off");
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("updateMonitorPreviewImage"));
    for (CustomSplitViewButton* b : m_layoutButtons) {
        if (b->getID() == layout) {
            b->setChecked(true);
            b->setProperty("accessibilityValue", true);
            b->update();
        }
    }
    // The status menu gets the same layout, with an empty one already replaced by off, so menu and
    // page agree.
    if (d && d->statusMenu())
        d->statusMenu()->updateScreenSplitMenu(layout);
    enableDisbaleScreenSPlitApplyAllButton();
}

void ScreenSplitViewController::enableDisbaleScreenSPlitApplyAllButton()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    // Greyed out only when exactly one monitor is listed; an empty list or an absent delegate
    // leaves it enabled.
    m_cObjApplyAllButton->setEnabled(!d || d->m_cObjMonitorListPtr.size() != 1);
    m_cObjApplyAllButton->update();
}

void ScreenSplitViewController::onSplitViewButtonClicked(const QString& layoutId)
{
    AppDelegate* d = AppDelegate::sharedInstance();
    // An identifier without a label in the status menu is neither sent nor recorded.
    const bool known = !StatusMenu::labelOf(layoutId).isEmpty();
    if (d && known) {
        d->screenSplitModeSender(layoutId);
        // Set before updateView runs, since that reads the current layout back from the delegate
        // to mark the button.
        d->setCurrentScreenSpliMode(layoutId);
        mainWindow().updateSSmode(layoutId, d->m_cCurrentDisplayID);
    }
    // Runs for a rejected identifier too, so the marks show the current layout whatever state the
    // click left.
    updateView();
}

void ScreenSplitViewController::onApplyAllButtonClicked()
{
    m_cObjApplyAllButton->setChecked(false);
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    // Sends a command word in place of a layout identifier. The layout itself comes from the
    // current monitor's record and is copied to each listed monitor: if that record says Quad, all
    // of them are recorded as Quad.
    d->screenSplitModeSender(QStringLiteral("ApplyAllMonitor"));
    const QString mode = mainWindow().getScreenSplitModeOfMonitor(d->m_cCurrentDisplayID);
    for (const auto& monitor : d->m_cObjMonitorListPtr)
        mainWindow().updateSSmode(mode, monitor->m_cDisplayId);
    updateView();
}

void ScreenSplitViewController::onPositionButtonClicked()
{
    m_cObjApplicationPositionButton->setChecked(false);
    m_cObjApplicationPositionButton->update();
    ApplicationPositionWindow();
    updateView();
}

// Opens the position window for the current monitor. The button and menu items disabled here come
// back in onApplicationPositionDialogClose, so the window's close notification must arrive for
// them to be usable again.
void ScreenSplitViewController::ApplicationPositionWindow()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    const QString layout = d->getCurrentScreenSpliMode();
    // These two layouts get an alert instead. Leaving before the button is disabled matters, as no
    // position window will close to enable it again.
    if (layout == QLatin1String("Six_3_2") || layout == QLatin1String("Eight_4_2")) {
        showApplicationPositionAlertWindow();
        return;
    }
    m_cObjApplicationPositionButton->setEnabled(false);
    m_cObjApplicationPositionButton->update();
    d->enableDisableMenuItem(false);
    d->enableDisbaleUIDuringPopupOpen(false, false);
    // Remembers which monitor the window was opened for; onCmdapplicationPositionSender accepts
    // positions from that one alone, even if the current display changes meanwhile.
    d->m_pAppPosMonitorID = d->m_cCurrentDisplayID;
    // A window still open is used again. After a close the pointer is empty, so the next opening
    // builds a new one.
    if (!m_cObjAppPositionWindowControllerPtr)
        m_cObjAppPositionWindowControllerPtr = new ApplicationPositionWindowController(mainWindow().window());
    // Placed before it is shown, so it does not appear elsewhere and then jump.
    presetsui::centreOver(m_cObjAppPositionWindowControllerPtr, mainWindow().window());
    mainWindow().enableDisbaleControlDuringSettingUI(true);
    m_cObjAppPositionWindowControllerPtr->show();
    m_cObjAppPositionWindowControllerPtr->raise();
    m_cObjAppPositionWindowControllerPtr->updateSplitLayoutImage();
}

void ScreenSplitViewController::showApplicationPositionAlertWindow()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (d)
        d->enableDisbaleUIDuringPopupOpen(false, false);
    // The alert is kept between uses while it exists. Connecting inside this branch ties the
    // handler once to each alert, however often it is shown.
    if (!m_cObjApplicationPositionAlertWindow) {
        m_cObjApplicationPositionAlertWindow = new AlertWindowController(
            mainWindow().window(), QStringLiteral("APPLICATION_POSITION_ALERT_LOC_REF"), false);
        // The delegate is fetched anew when the alert closes, because it may no longer exist by
        // then.
        connect(m_cObjApplicationPositionAlertWindow, &AlertWindowController::closed, this, [] {
            if (AppDelegate* delegate = AppDelegate::sharedInstance())
                delegate->enableDisbaleUIDuringPopupOpen(true, false);
        });
    }
    m_cObjApplicationPositionAlertWindow->showCentredOver(mainWindow().window(), 12);
}

// Stores the positions an agent reports, if they belong to the monitor the window was opened for.
// Another monitor's answer leaves the stored list alone, though an open window still refreshes its
// choices.
void ScreenSplitViewController::onCmdapplicationPositionSender(const QVariantMap& info)
{
    AppDelegate* d = AppDelegate::sharedInstance();
    const qint64 displayId = info.value(QStringLiteral("MonitorID")).toLongLong();
    // Compared in 64 bits, so a large unsigned display ID is not mistaken for a negative number.
    if (d && displayId == static_cast<qint64>(d->m_pAppPosMonitorID)) {
        // Empty parts are kept so that each entry holds its place: A#$##$#B gives A, an empty
        // entry and B.
        d->m_cObjApplicatioNPositionList =
            info.value(QStringLiteral("Value")).toString().split(QStringLiteral("#$#"), Qt::KeepEmptyParts);
        d->m_cApplicationPosMonitorId = displayId;
    }
    if (m_cObjAppPositionWindowControllerPtr)
        m_cObjAppPositionWindowControllerPtr->updateApplicationComboBox();
}

void ScreenSplitViewController::onApplicationPositionDialogClose()
{
    m_cObjApplicationPositionButton->setEnabled(true);
    m_cObjApplicationPositionButton->update();
    if (AppDelegate* d = AppDelegate::sharedInstance())
        d->enableDisableMenuItem(true);
    // Deletion waits for the event loop, so the window may still be running its own close code
    // when this is called. The emptied pointer makes the next opening start afresh.
    presetsui::dismiss(m_cObjAppPositionWindowControllerPtr);
}

QWidget* ScreenSplitViewController::firstView() const
{
    return m_pImageViewInfo;
}

QWidget* ScreenSplitViewController::lastView() const
{
    // Matches the tab order built in the constructor, where the last layout button ends the chain.
    return m_layoutButtons.back();
}
