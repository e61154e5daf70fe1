/*
 * Lets the user give an application to each region of a monitor's split layout.
 * updateAppPosParameters takes the monitor chosen in AppDelegate, works out how many regions its
 * layout has and rebuilds picture, label and pop-ups; it runs at construction and again after the
 * monitor chooser closes. The names in m_slots are the working state: a pick goes into its slot,
 * and refreshComboBoxList redraws the pop-ups from the slots. Closing the window or changing the
 * monitor hands the shown assignment to AppDelegate, while a display change closes without that.
 * The list editor and the chooser report back by notifications.
 */
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/ApplicationListWindow.h"
#include "Dismora/presets_ui/LayoutPreview.h"
#include "Dismora/presets_ui/MonitorSelectionWindowController.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "platform/notify/DelayedCall.h"
#include "shared/PlistFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAppPos, "dismora.apppos")

namespace {

// Stands both for the first item of a pop-up and for a region without an application. Pop-up texts
// are compared with it, so the shown item cannot be translated on its own.
const QString kNone = QStringLiteral("None");

using presetsui::mainWindow;

// Pop-ups and comparisons both use this form with plain spaces; otherwise identifierOfName would
// not find a picked name whose stored form has non-breaking ones.
QString shownName(QString name)
{
    return name.replace(QChar(0x00A0), QLatin1Char(' '));
}

}  // namespace

ApplicationPositionWindowController::ApplicationPositionWindowController(QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = presetsui::childWindow(this, QStringLiteral("ApplicationPositionWindow"), "#ececef",
                                                 presetsui::text("APPLICATION_POSITION_LOC_REF"), &m_pBtnClose);
    setAccessibleName(QStringLiteral("ApplicationPosition"));
    m_pBtnClose->setAccessibleName(QStringLiteral("ApplicationPosition %1").arg(presetsui::text("CLOSE_BTN_LOC_REF")));
    auto* info = new QLabel(presetsui::text("APPLICATION_POSITION_INFO_LOC_REF"), this);
    info->setWordWrap(true);
    m_pImageViewInfo = new InfoIcon(this);
    QHBoxLayout* infoRow = m_pImageViewInfo->besideText(info);
    infoRow->setContentsMargins(12, 6, 12, 6);
    layout->addLayout(infoRow);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(12, 0, 12, 0);
    auto* left = new QVBoxLayout;
    m_cObjSelectedMoniotrImage = new QLabel(this);
    m_cObjSelectedMoniotrImage->setFixedSize(180, 110);
    m_pLableCurrentMon = new QLabel(this);
    m_cObjChangeMonitorPtr = presetsui::button(presetsui::text("CHANGE_MONITOR_LOC_REF"), this);
    left->addWidget(m_cObjSelectedMoniotrImage);
    left->addWidget(m_pLableCurrentMon);
    left->addWidget(m_cObjChangeMonitorPtr);
    left->addStretch();
    body->addLayout(left);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    body->addWidget(line);
    auto* rows = new QGridLayout;
    rows->addWidget(new QLabel(presetsui::text("APPLICATION_POS_LABLE_SET_APP_TO_LOC_REF"), this), 0, 0, 1, 2);
    for (int i = 0; i < kSlots; ++i) {
        auto* label = new QLabel(QString::number(i + 1), this);
        label->setFixedSize(25, 15);
        auto* popUp = new QComboBox(this);
        popUp->setFixedSize(290, 25);
        popUp->setObjectName(QStringLiteral("popUpButton%1").arg(i + 1));
        popUp->setFont(PageFonts::font({PageFonts::Face::Heading, false, 13}));
        rows->addWidget(label, i + 1, 0);
        rows->addWidget(popUp, i + 1, 1);
        m_labels[static_cast<std::size_t>(i)] = label;
        m_popUps[static_cast<std::size_t>(i)] = popUp;
        // The activated signal comes only from a choice by the user, so filling the pop-ups in
        // code does not reach the handler. Regions count from 1 there.
        connect(popUp, QOverload<int>::of(&QComboBox::activated), this, [this, i] { onAppPosComboSelChange(i + 1); });
    }
    rows->setRowStretch(kSlots + 1, 1);
    body->addLayout(rows);
    layout->addLayout(body);
    m_cObjAppEditPtr = presetsui::button(presetsui::text("APPLICATION_EDIT_LOC_REF"), this);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 0, 12, 0);
    footer->addStretch();
    footer->addWidget(m_cObjAppEditPtr);
    layout->addLayout(footer);
    setMinimumSize(620, 330);

    connect(m_pBtnClose, &QAbstractButton::clicked, this, [this] { handleCloseButtonClickEvent(); });
    connect(m_cObjAppEditPtr, &QAbstractButton::clicked, this, [this] { onEditButtonClicked(); });
    connect(m_cObjChangeMonitorPtr, &QAbstractButton::clicked, this, [this] { onChangeMonitorButtonClicked(); });
    LocalNotificationCenter& local = LocalNotificationCenter::defaultCenter();
    local.observe(QStringLiteral("onCustomButtonClickedNotification"), this, [this](const QVariantMap& info) {
        onEditorNotification(info.value(QStringLiteral("Identifier")).toString());
    });
    local.observe(QStringLiteral("APP_POS_MONITOR_SELECTION_WINDOW_CLOSE_EVENT"), this,
                  [this](const QVariantMap&) { onChooserClosed(); });
    local.observe(QStringLiteral("ScreenParameterChange"), this,
                  [this](const QVariantMap&) { closeWindowOnDisplayChange(); });
    updateAppPosParameters();
}

// The editor and the chooser are created as children of the main window and not of this one, so
// they have to be ended here.
ApplicationPositionWindowController::~ApplicationPositionWindowController()
{
    LocalNotificationCenter::defaultCenter().removeObservers(this);
    dropEditor();
    if (m_cObjMonitorSelectionPtr)
        m_cObjMonitorSelectionPtr->deleteLater();
}

// Gives the number of regions of a layout id, for example 3 for LeftTriple and 6 for Six_3_2. An
// id not named here, such as off or an empty one, counts as a single region.
int ApplicationPositionWindowController::numOfScreenPartn(const QString& id)
{
    static const QStringList two{"DoubleBalanced", "DoubleHorizontalBalanced", "Double_16_5"};
    static const QStringList three{"LeftTriple", "RightTriple", "TopTriple", "BottomTriple", "TripleBalanced"};
    if (two.contains(id))
        return 2;
    if (three.contains(id))
        return 3;
    if (id == QLatin1String("Quad") || id == QLatin1String("QuadBalanced"))
        return 4;
    if (id == QLatin1String("Six_3_2"))
        return 6;
    if (id == QLatin1String("Eight_4_2"))
        return 8;
    return 1;
}

// The pair is picture name and spoken text. An unknown id gives two empty strings, and
// updateSplitLayoutImage then leaves the present picture alone.
std::pair<QString, QString> ApplicationPositionWindowController::previewOf(const QString& id)
{
    static const std::pair<const char*, std::pair<const char*, const char*>> table[] = {
        {"off", {"img_monitor_preview_fullscreen.png", "Full Screen"}},
        {"Double_16_5", {"img_monitor_preview_2screen_01", "2 Screen 16 is to 5"}},
        {"DoubleBalanced", {"img_monitor_preview_2screen_02", "2 Screen Vertical Balanced"}},
        {"DoubleHorizontalBalanced", {"img_monitor_preview_2screen_03", "2 Screen Horizontal Balanced"}},
        {"LeftTriple", {"img_monitor_preview_3screen_02", "3 Screen Right"}},
        {"TopTriple", {"img_monitor_preview_3screen_04", "3 Screen Bottom"}},
        {"RightTriple", {"img_monitor_preview_3screen_01", "3 Screen Left"}},
        {"BottomTriple", {"img_monitor_preview_3screen_03", "3 Screen Top"}},
        {"TripleBalanced", {"img_monitor_preview_3screen_05", "3 Screen Vertical Balanced"}},
        {"Quad", {"img_monitor_preview_4screen", "4 Screen Balanced"}},
        {"QuadBalanced", {"img_monitor_preview_4screen_01", "4 Screen Vertical Balanced"}},
        {"Six_3_2", {"img_monitor_preview_6screen", "6-Screen Split"}},
        {"Eight_4_2", {"img_monitor_preview_8screen", "8-Screen Split"}},
    };
    for (const auto& row : table) {
        if (id == QLatin1String(row.first))
            return {QString::fromLatin1(row.second.first), QString::fromLatin1(row.second.second)};
    }
    return {};
}

// Sets the window up for the monitor in m_pAppPosMonitorID. The order matters: the layout gives
// the region count, and loadPopUpButton shows that many pop-ups.
void ApplicationPositionWindowController::updateAppPosParameters()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    // Until a list from AppDelegate fits or the user picks something, the slots may still belong
    // to the monitor shown before, and applyAndSaveAppPos must not send them.
    m_assignmentKnown = false;
    d->postToAgents(QStringLiteral("NotifyToUpdateAppPosData"),
                    {{QStringLiteral("MonitorID"), QString::asprintf("%d", static_cast<int>(d->m_pAppPosMonitorID))}});
    const QString mode = mainWindow().getScreenSplitModeOfMonitor(d->m_pAppPosMonitorID);
    d->m_pAppPosSSLayout = mode;
    m_screenPartition = numOfScreenPartn(mode);
    updateSplitLayoutImage();
    if (const auto record = d->readDisplayInfoByID(d->m_pAppPosMonitorID))
        m_pLableCurrentMon->setText(QStringLiteral("%1: %2").arg(presetsui::text("ConnectedMonitors"),
                                                                 shownName(record->m_cObjDisplayNamePtr)));
    loadPopUpButton();
}

void ApplicationPositionWindowController::updateSplitLayoutImage()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    // An empty mode counts as not split; numOfScreenPartn gives 1 for it too, so picture and
    // pop-ups agree.
    if (d->m_pAppPosSSLayout.isEmpty())
        d->m_pAppPosSSLayout = QStringLiteral("off");
    const auto preview = previewOf(d->m_pAppPosSSLayout);
    if (!preview.first.isEmpty()) {
        m_cObjSelectedMoniotrImage->setPixmap(
            LayoutPreview::pixmap(d->m_pAppPosSSLayout, m_cObjSelectedMoniotrImage->size(), true));
        m_cObjSelectedMoniotrImage->setProperty("image", preview.first);
        m_cObjSelectedMoniotrImage->setAccessibleName(LocalizedStrings::localizedString(preview.second));
    }
    m_cObjChangeMonitorPtr->setEnabled(d->m_cObjMonitorListPtr.size() > 1);
}

// Hides all pop-ups and then shows one for each region; a layout with more regions than there are
// pop-ups shows none. It also runs after the editor's Save, when the stored list has changed.
void ApplicationPositionWindowController::loadPopUpButton()
{
    for (std::size_t i = 0; i < kSlots; ++i) {
        m_labels[i]->hide();
        m_popUps[i]->hide();
    }
    mainWindow().setAppPosAppListEdit(true);
    m_appList = MonitorSettingsStore::getApplicationPosEditList(mainWindow().plistPath(),
                                                                mainWindow().appPosStorageId())
                    .toList();
    if (m_screenPartition >= 1 && m_screenPartition <= kSlots) {
        for (int i = 0; i < m_screenPartition; ++i) {
            QComboBox* popUp = m_popUps[static_cast<std::size_t>(i)];
            m_labels[static_cast<std::size_t>(i)]->show();
            popUp->show();
            popUp->setEnabled(true);
            popUp->clear();
            popUp->addItem(kNone);
            popUp->addItems(appNames());
        }
    }
    updateApplicationComboBox();
}

QStringList ApplicationPositionWindowController::appNames() const
{
    QStringList names;
    for (const QVariant& entry : m_appList)
        names.append(shownName(entry.toList().value(0).toString()));
    return names;
}

// Goes back from a shown name to its identifier. The first entry of that name wins, and a name
// that is not listed gives None.
QString ApplicationPositionWindowController::identifierOfName(const QString& name) const
{
    for (const QVariant& entry : m_appList) {
        if (shownName(entry.toList().value(0).toString()) == name)
            return entry.toList().value(1).toString();
    }
    return kNone;
}

// Takes over the assignment AppDelegate holds, turning identifiers into shown names; an identifier
// missing from the list becomes None.
void ApplicationPositionWindowController::updateApplicationComboBox()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    const QStringList& last = d->m_cObjApplicatioNPositionList;
    const bool otherMonitor = d->m_pPreviousAppPosMonitorId != d->m_pAppPosMonitorID
                              && d->m_cApplicationPosMonitorId != static_cast<qint64>(d->m_pAppPosMonitorID);
    // A list is used if it has one entry for each region, so 3 identifiers fit a triple layout but
    // not a double one. Another length passes only when neither remembered monitor id is the
    // current one. Otherwise the slots stay as they are and the assignment is not marked as known.
    if (!last.isEmpty() && !m_appList.isEmpty() && (last.size() == m_screenPartition || otherMonitor)) {
        for (int k = 0; k < last.size() && k < kSlots; ++k) {
            QString name = kNone;
            for (const QVariant& entry : m_appList) {
                if (entry.toList().value(1).toString() == last.at(k)) {
                    name = shownName(entry.toList().value(0).toString());
                    break;
                }
            }
            m_slots[static_cast<std::size_t>(k)] = name;
        }
        m_assignmentKnown = true;
    }
    for (QComboBox* popUp : m_popUps)
        popUp->setProperty("accessibilityValue", QString());
    refreshComboBoxList();
}

// Offers in each pop-up the listed names without those held by other slots, so that one
// application is not given to two regions. With A, B and C listed and the slots A and None, the
// first pop-up offers None, A, B and C, the second None, B and C.
void ApplicationPositionWindowController::refreshComboBoxList()
{
    const QStringList names = appNames();
    qCInfo(lcAppPos) << names;
    qCInfo(lcAppPos, "%s-%s-%s-%s", qPrintable(m_slots[0]), qPrintable(m_slots[1]), qPrintable(m_slots[2]),
           qPrintable(m_slots[3]));
    const int shown = m_screenPartition <= kSlots ? m_screenPartition : 0;
    for (int i = 0; i < shown; ++i) {
        QStringList offer = names;
        for (int j = 0; j < kSlots; ++j) {
            const QString& other = m_slots[static_cast<std::size_t>(j)];
            if (j != i && !other.isEmpty() && other != kNone)
                offer.removeAll(other);
        }
        QComboBox* popUp = m_popUps[static_cast<std::size_t>(i)];
        const QSignalBlocker block(popUp);
        popUp->clear();
        popUp->addItem(kNone);
        popUp->addItems(offer);
        QString& slot = m_slots[static_cast<std::size_t>(i)];
        if (slot.isEmpty())
            slot = kNone;
        // findText gives -1 for a name that is not offered; the pop-up then falls back to index 0,
        // which is None.
        popUp->setCurrentIndex(std::max(0, popUp->findText(slot)));
        popUp->setAccessibleName(QStringLiteral("%1 %2 %3%4)")
                                     .arg(i + 1)
                                     .arg(presetsui::text("area"), QStringLiteral("Value (ex>"), popUp->currentText()));
    }
}

// Takes the user's pick for a region, counted from 1. An application enters the slot only if no
// other shown pop-up has it, or else the pop-up returns to its earlier choice; None may stand in
// several regions.
void ApplicationPositionWindowController::onAppPosComboSelChange(int region)
{
    const std::size_t i = static_cast<std::size_t>(region - 1);
    const QString t = m_popUps[i]->currentText();
    if (t != kNone) {
        for (std::size_t j = 0; j < kSlots; ++j) {
            // isHidden asks whether the pop-up itself was hidden, as loadPopUpButton does past the
            // region count; isVisible would also be false while the whole window is not shown.
            if (j != i && !m_popUps[j]->isHidden() && m_popUps[j]->currentText() == t) {
                const QSignalBlocker block(m_popUps[i]);
                m_popUps[i]->setCurrentIndex(std::max(0, m_popUps[i]->findText(m_slots[i])));
                return;
            }
        }
    }
    m_slots[i] = t;
    m_assignmentKnown = true;
    refreshComboBoxList();
}

void ApplicationPositionWindowController::applyAndSaveAppPos()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    // The monitor and its storage id are recorded even when there is no known assignment to send.
    d->m_pPreviousAppPosMonitorId = d->m_pAppPosMonitorID;
    PlistFile::setValueForKey(mainWindow().plistPath(), mainWindow().appPosStorageId(),
                              QStringLiteral("ApplicationPositionDeviceInfo"));
    if (!m_assignmentKnown)
        return;
    m_pAppPositionDetails.clear();
    for (int region = 0; region < m_screenPartition; ++region) {
        // One entry goes out for each region, in region order: with only the second of two regions
        // filled, None and then an identifier. Regions beyond the pop-ups are sent as None, which
        // keeps the list as long as the region count.
        const QString title = region < kSlots ? m_popUps[static_cast<std::size_t>(region)]->currentText() : kNone;
        m_pAppPositionDetails.append(title == kNone || title.isEmpty() ? kNone : identifierOfName(title));
    }
    d->applicationPositionInfoSender(&m_pAppPositionDetails);
}

void ApplicationPositionWindowController::onEditButtonClicked()
{
    // The flag comes before the editor is created, because its constructor already fills the
    // tables from the list the flag selects.
    mainWindow().setAppPosAppListEdit(true);
    if (!m_cObjApplicationListWindow) {
        m_cObjApplicationListWindow = new ApplicationListWindow(mainWindow().window());
        presetsui::centreOver(m_cObjApplicationListWindow, this);
    }
    m_cObjApplicationListWindow->show();
    m_cObjApplicationListWindow->raise();
}

void ApplicationPositionWindowController::dropEditor()
{
    presetsui::dismiss(m_cObjApplicationListWindow);
}

// Editing the preset list posts the same identifiers, so Save counts only while the flag names the
// position list.
void ApplicationPositionWindowController::onEditorNotification(const QString& identifier)
{
    if (identifier == QLatin1String("CloseButtonAppEdit") || identifier == QLatin1String("cancelapplicationlist")) {
        dropEditor();
    } else if (identifier == QLatin1String("saveapplicationlist") && mainWindow().getAppPosAppListEdit()) {
        // Storing has to come before loadPopUpButton, which reads the list from the file again.
        mainWindow().applicationLists().saveSelectedApplicationInAppPosEditInPlist();
        dropEditor();
        loadPopUpButton();
    }
}

// Applies the present assignment before the monitor changes, since afterwards the pop-ups are
// filled for the new one.
void ApplicationPositionWindowController::onChangeMonitorButtonClicked()
{
    applyAndSaveAppPos();
    mainWindow().readNavigationViewController()->showGrayWindow();
    // The cross stays off while the chooser is open; onChooserClosed enables it again.
    m_pBtnClose->setEnabled(false);
    if (!m_cObjMonitorSelectionPtr)
        m_cObjMonitorSelectionPtr = new MonitorSelectionWindowController(mainWindow().window());
    presetsui::centreOver(m_cObjMonitorSelectionPtr, mainWindow().window());
    mainWindow().enableDisbaleControlDuringSettingUI(true);
    m_cObjMonitorSelectionPtr->show();
    m_cObjMonitorSelectionPtr->raise();
}

// Frees the cross and the gray window even when no chooser is left. The rebuild follows after a
// delay and reads the monitor id only then.
void ApplicationPositionWindowController::onChooserClosed()
{
    m_pBtnClose->setEnabled(true);
    mainWindow().readNavigationViewController()->closeGrayWindow();
    if (!m_cObjMonitorSelectionPtr)
        return;
    presetsui::dismiss(m_cObjMonitorSelectionPtr);
    dmr::DelayedCall::after(kRefreshAfterChooserMs, this, [this] { updateAppPosParameters(); });
}

void ApplicationPositionWindowController::handleCloseButtonClickEvent()
{
    closeWindow(true);
}

// The monitor the assignment was made for may be gone after a display change, so nothing is sent.
void ApplicationPositionWindowController::closeWindowOnDisplayChange()
{
    closeWindow(false);
}

// Takes effect once: a click on the cross after a display change finds m_closed set and neither
// sends the assignment nor posts a second close event.
void ApplicationPositionWindowController::closeWindow(bool apply)
{
    if (m_closed)
        return;
    m_closed = true;
    if (apply)
        applyAndSaveAppPos();
    hide();
    if (AppDelegate* d = AppDelegate::sharedInstance())
        d->enableDisbaleUIDuringPopupOpen(true, false);
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("ApplicationPositionWindoseCloseEvent"));
}
