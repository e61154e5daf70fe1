/*
 * Shows and edits which picture mode goes with each application on the current monitor. Each show
 * runs initMyApplicationPresetUI(), which sets the switch and then calls refreshUI() to rebuild
 * the rows and fill their pop-ups from the stored settings. Table row 0 is the default mode, and
 * row r belongs to the shown application r - 1. Changed modes are written straight to the store
 * and fillPopup() reads them back, so they have to be stored before a refresh.
 * b_doesResetBtnPressed is shared by these paths and decides whether a pop-up finds its entry by
 * title or by value.
 */
#include "Dismora/presets_ui/MyApplicationPresetController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/ApplicationListWindow.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableWidget>

namespace {

// Opcode values that can serve as the default picture mode; in this code 0 stands for neither
// being offered.
constexpr quint64 kCustom = 11;
constexpr quint64 kGamer = 45;

using presetsui::mainWindow;

// Each entry is itself a list: name at 0, application identifier at 1, picture mode value at 2.
// The result is a copy, so a change takes effect only after storeList().
QVariantList storedList()
{
    return MonitorSettingsStore::getApplicationPresetList(mainWindow().plistPath(), mainWindow().currentStorageId())
        .toList();
}

void storeList(const QVariantList& list)
{
    MonitorSettingsStore::saveApplicationPresetList(mainWindow().plistPath(), mainWindow().currentStorageId(), list);
}

void storeDefault(quint64 value)
{
    MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(mainWindow().plistPath(),
                                                                   mainWindow().currentStorageId(), value);
}

}  // namespace

// Builds the widgets and their connections only; the table gets its rows in refreshUI() once the
// page is shown. In the grid, row 3 holds the table and takes the spare height.
MyApplicationPresetController::MyApplicationPresetController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MyApplicationPreset"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 16, 24, 16);
    m_pLabelMyAppPreset = new QLabel(presetsui::text("MY_APPLICATION_PRESET_LOC_REF"), this);
    m_pLabelMyAppPreset->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    m_pToggleBtn = new CustomSwitchButton(this);
    m_pToggleBtn->viewID = QStringLiteral("ApplicationPreset");
    grid->addWidget(m_pLabelMyAppPreset, 0, 0);
    grid->addWidget(m_pToggleBtn, 0, 2, Qt::AlignRight);
    m_pLabelInfo = new QLabel(presetsui::text("MY_DISPLAY_PRESET_INFO_LOC_REF"), this);
    m_pLabelInfo->setWordWrap(true);
    m_pImageViewInfo = new InfoIcon(this);
    grid->addLayout(m_pImageViewInfo->besideText(m_pLabelInfo), 1, 0, 1, 3);
    m_pLabelApplication = new QLabel(presetsui::text("Application_LOC_REF"), this);
    m_pLabelPicMode = new QLabel(presetsui::text("PICTURE_MODE_LOC_REF"), this);
    using F = PageFonts::Face;
    m_pLabelInfo->setFont(
        presetsui::languageFont({F::System, false, 12}, {F::Heading, true, 12}, {F::Text, false, 12}));
    for (QLabel* heading : {m_pLabelApplication, m_pLabelPicMode})
        heading->setFont(presetsui::languageFont({F::System, true, 12}, {F::Heading, true, 12}, {F::Text, true, 12}));
    // The headings stand over the table's two equal columns.
    auto* headings = new QHBoxLayout;
    headings->addWidget(m_pLabelApplication, 1);
    headings->addWidget(m_pLabelPicMode, 1);
    grid->addLayout(headings, 2, 0, 1, 3);
    m_pObjSelectedApplicationTable = new QTableWidget(this);
    m_pObjSelectedApplicationTable->setColumnCount(2);
    m_pObjSelectedApplicationTable->horizontalHeader()->hide();
    m_pObjSelectedApplicationTable->verticalHeader()->hide();
    m_pObjSelectedApplicationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pObjSelectedApplicationTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pObjSelectedApplicationTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pObjSelectedApplicationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; its pop-ups have their own stops in the loop.
    m_pObjSelectedApplicationTable->setTabKeyNavigation(false);
    grid->addWidget(m_pObjSelectedApplicationTable, 3, 0, 1, 3);
    grid->setRowStretch(3, 1);
    m_pBtnEdit = presetsui::button(presetsui::text("EDIT_BUTTON_TITLE_LOC_REF"), this);
    m_pBtnReset = presetsui::button(presetsui::text("RESET_BUTTON_TITLE_LOC_REF"), this);
    grid->addWidget(m_pBtnEdit, 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pBtnReset, 4, 2, Qt::AlignRight);
    // The table closes the keyboard loop; the rows' pop-ups come in before it.
    QWidget::setTabOrder(m_pImageViewInfo, m_pToggleBtn);
    QWidget::setTabOrder(m_pToggleBtn, m_pBtnEdit);
    QWidget::setTabOrder(m_pBtnEdit, m_pBtnReset);
    QWidget::setTabOrder(m_pBtnReset, m_pObjSelectedApplicationTable);

    connect(m_pToggleBtn, &QAbstractButton::clicked, this, [this] { onToggleButtonClicked(); });
    connect(m_pBtnEdit, &QAbstractButton::clicked, this, [this] { onEditButtonClicked(); });
    connect(m_pBtnReset, &QAbstractButton::clicked, this, [this] { onResetButtonClicked(); });
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("onCustomButtonClickedNotification"), this,
                                                     [this](const QVariantMap& info) {
                                                         onApplicationPresetCustomButtonClicked(
                                                             info.value(QStringLiteral("Identifier")).toString());
                                                     });
    presetsui::showWindowControlNotice(this, "APPLICATION_PRESET_NEEDS_X11_LOC_REF", m_pLabelMyAppPreset);
}

MyApplicationPresetController::~MyApplicationPresetController()
{
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

void MyApplicationPresetController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reloads on every show, as the current monitor or the stored settings may have changed while
    // the page was hidden.
    initMyApplicationPresetUI();
}

const PictureModeList& MyApplicationPresetController::modes() const
{
    return mainWindow().pictureModeList();
}

QWidget* MyApplicationPresetController::firstView() const
{
    return m_pImageViewInfo;
}

QWidget* MyApplicationPresetController::lastView() const
{
    return m_pObjSelectedApplicationTable;
}

// The loop runs to the end, so a later match replaces an earlier one: modes listed as 11, 45 give
// 45, and 45, 11 give 11.
quint64 MyApplicationPresetController::defaultPictureModeValue() const
{
    quint64 value = 0;
    for (const PictureModeInfo& mode : modes()) {
        if (mode.m_unIOpcodeValue == kCustom || mode.m_unIOpcodeValue == kGamer)
            value = mode.m_unIOpcodeValue;
    }
    return value;
}

bool MyApplicationPresetController::defaultPictureModeExistorNot() const
{
    return defaultPictureModeValue() != 0;
}

bool MyApplicationPresetController::selectedPictureMode(quint64 value) const
{
    return std::any_of(modes().begin(), modes().end(),
                       [value](const PictureModeInfo& m) { return m.m_unIOpcodeValue == value; });
}

// Brings the switch, the buttons, the headings and the main window's flag to one state without
// storing it. setChecked() does not emit clicked, so onToggleButtonClicked() is not entered from
// here. refreshUI() reads the flag to enable the pop-ups, so this has to run first.
void MyApplicationPresetController::setSwitch(bool on)
{
    m_pToggleBtn->setChecked(on);
    m_pToggleBtn->setAccessibleName(QStringLiteral("%1 %2").arg(presetsui::text("MY_APPLICATION_PRESET_LOC_REF"),
                                                                presetsui::text(on ? "On" : "Off")));
    m_pBtnEdit->setEnabled(on);
    m_pBtnReset->setEnabled(on);
    mainWindow().setB_doesApplicationPresetUIEnable(on);
    m_pLabelApplication->setEnabled(on);
    m_pLabelPicMode->setEnabled(on);
    m_pObjSelectedApplicationTable->setEnabled(on);
}

void MyApplicationPresetController::initMyApplicationPresetUI()
{
    setSwitch(mainWindow().checkApplicationPresetEnabled());
    // Cleared before the refresh so that the pop-ups are matched by value.
    b_doesResetBtnPressed = false;
    refreshUI();
}

QComboBox* MyApplicationPresetController::popup(int row) const
{
    return qobject_cast<QComboBox*>(m_pObjSelectedApplicationTable->cellWidget(row, 1));
}

// Goes from the row to the shown application (row 2 is shown index 1) and looks its identifier up
// in stored, so the two lists need not have the same order. Row 0, the default mode, gives -1.
int MyApplicationPresetController::storedIndexOfRow(const QVariantList& stored, int row) const
{
    const QVariantList& shown = mainWindow().applicationLists().m_cObjSelectedAppsListPtr();
    if (row < 1 || row > shown.size())
        return -1;
    const QString id = shown.at(row - 1).toList().value(1).toString();
    for (int i = 0; i < stored.size(); ++i) {
        if (stored.at(i).toList().value(1).toString() == id)
            return i;
    }
    return -1;
}

void MyApplicationPresetController::refreshUI()
{
    const QVariantList& shown = mainWindow().applicationLists().m_cObjSelectedAppsListPtr();
    const bool on = mainWindow().b_doesApplicationPresetUIEnable();
    QTableWidget* t = m_pObjSelectedApplicationTable;
    t->clearSelection();
    // One row more than the applications, for the default mode. Shrinking the count deletes the
    // pop-ups of the rows that fall away.
    t->setRowCount(static_cast<int>(shown.size()) + 1);
    for (int row = 0; row < t->rowCount(); ++row) {
        const QString name = row == 0 ? presetsui::text("Default Picture Mode")
                                      : shown.at(row - 1).toList().value(0).toString();
        auto* item = new QTableWidgetItem(name);
        item->setData(Qt::UserRole, QStringLiteral("appname"));
        t->setItem(row, 0, item);
        // The rows keep their pop-ups; each is refilled for what it shows now.
        QComboBox* box = popup(row);
        if (!box) {
            box = new QComboBox(t);
            box->setObjectName(QStringLiteral("popupcell"));
            // activated comes from the user's choice, not from setCurrentIndex(), so filling a
            // pop-up does not end up in PopupButtonPressed(). The row is looked up at that moment
            // by comparing pointers, so no row number is kept in the connection.
            connect(box, QOverload<int>::of(&QComboBox::activated), this, [this, box] {
                for (int r = 0; r < m_pObjSelectedApplicationTable->rowCount(); ++r) {
                    if (popup(r) == box)
                        PopupButtonPressed(r);
                }
            });
            t->setCellWidget(row, 1, box);
            // Each new row's pop-up follows the one above it, ahead of the table.
            QWidget::setTabOrder(row == 0 ? static_cast<QWidget*>(m_pBtnReset) : popup(row - 1), box);
        }
        box->setEnabled(on);
        fillPopup(box, row);
    }
}

void MyApplicationPresetController::fillPopup(QComboBox* box, int row)
{
    // Keeps clear(), addItem() and setCurrentIndex() from emitting the box's signals while it is
    // rebuilt; the block ends when the method returns.
    const QSignalBlocker block(box);
    box->clear();
    const bool offersDefault = defaultPictureModeExistorNot();
    // Without mode 11 or 45 there is no default to fall back on, so entry 0 is a blank that cannot
    // be picked, and the modes start at index 1.
    if (!offersDefault) {
        box->addItem(QString());
        if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
            model->item(0)->setEnabled(false);
    }
    for (const PictureModeInfo& mode : modes())
        box->addItem(mode.m_cObjPictureModeNamePtr, QVariant::fromValue(mode.m_unIOpcodeValue));

    quint64 v = 0;
    QString rowName = presetsui::text("Default Picture Mode");
    if (row == 0) {
        v = MonitorSettingsStore::getApplicationPresetDefaultPictureMode(mainWindow().plistPath(),
                                                                         mainWindow().currentStorageId());
    } else {
        const QVariantList stored = storedList();
        const int index = storedIndexOfRow(stored, row);
        if (index >= 0)
            v = stored.at(index).toList().value(2).toULongLong();
        rowName = mainWindow().applicationLists().m_cObjSelectedAppsListPtr().at(row - 1).toList().value(0).toString();
    }
    const int first = offersDefault ? 0 : 1;
    // Three cases: a stored value that the monitor lists is selected; otherwise 11 or 45 is shown
    // if offered; otherwise the blank entry 0.
    if (selectedPictureMode(v)) {
        int pick = -1;
        // After Reset the entry is found by its localized title, otherwise by its value. A title
        // with no match gives -1, which leaves no entry current; a value other than 11 and 45
        // takes entry 0.
        if (b_doesResetBtnPressed) {
            const QString title = v == kCustom ? LocalizedStrings::localizedString(QStringLiteral("Custom"))
                                  : v == kGamer
                                      ? LocalizedStrings::localizedString(QStringLiteral("PICTURE_MODE_GAMER1"))
                                      : QString();
            pick = title.isEmpty() ? 0 : box->findText(title);
        } else {
            pick = box->findData(QVariant::fromValue(v));
        }
        box->setCurrentIndex(pick);
    } else if (offersDefault) {
        for (int i = first; i < box->count(); ++i) {
            const quint64 value = box->itemData(i).toULongLong();
            // The first match in list order wins. Only row 0 writes it back; an application's row
            // shows the fallback while its stored entry stays unchanged.
            if (value == kCustom || value == kGamer) {
                box->setCurrentIndex(i);
                if (row == 0)
                    storeDefault(value);
                break;
            }
        }
    } else {
        box->setCurrentIndex(0);
    }
    box->setAccessibleName(QStringLiteral("%1 %2%3)").arg(rowName, QStringLiteral("Value (ex>"), box->currentText()));
}

// Stores the picked mode. The title on display is matched against the mode names, the first equal
// name winning, and that mode's opcode value is what gets stored. The blank entry stores nothing.
void MyApplicationPresetController::PopupButtonPressed(int row)
{
    QComboBox* box = popup(row);
    if (!box)
        return;
    const QString title = box->currentText();
    const auto chosen = std::find_if(modes().begin(), modes().end(), [&title](const PictureModeInfo& m) {
        return m.m_cObjPictureModeNamePtr == title;
    });
    if (title.isEmpty() || chosen == modes().end())
        return;
    QString rowName = presetsui::text("Default Picture Mode");
    if (row == 0) {
        storeDefault(chosen->m_unIOpcodeValue);
    } else {
        // Reads the list afresh, changes the one entry and writes the whole list back, so the
        // other applications' modes are kept. An application missing from the store is left out of
        // it.
        QVariantList stored = storedList();
        const int index = storedIndexOfRow(stored, row);
        if (index < 0)
            return;
        QVariantList entry = stored.at(index).toList();
        // entry[2] must exist before it is assigned; an entry of just name and identifier gets one
        // empty value added.
        while (entry.size() < 3)
            entry.append(QVariant());
        entry[2] = QVariant::fromValue(chosen->m_unIOpcodeValue);
        stored[index] = entry;
        storeList(stored);
        rowName = entry.value(0).toString();
    }
    box->setAccessibleName(QStringLiteral("%1 %2%3)").arg(rowName, QStringLiteral("Value (ex>"), title));
}

void MyApplicationPresetController::onToggleButtonClicked()
{
    b_doesResetBtnPressed = false;
    // clicked arrives after the button has changed, so this is already the new state.
    const bool on = m_pToggleBtn->isChecked();
    setSwitch(on);
    refreshUI();
    MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(mainWindow().plistPath(),
                                                                  mainWindow().currentStorageId(), on);
}

void MyApplicationPresetController::onEditButtonClicked()
{
    // Marks the editor as opened for the presets. The save handler below checks the same flag and
    // leaves a save alone when it is true.
    mainWindow().setAppPosAppListEdit(false);
    if (AppDelegate* d = AppDelegate::sharedInstance())
        d->enableDisbaleUIDuringPopupOpen(false, false);
    b_doesResetBtnPressed = false;
    // Lets go of an earlier editor before the pointer is given the new one. The QPointer becomes
    // null by itself when the window is deleted.
    dropEditor();
    m_cObjApplicationListWindow = new ApplicationListWindow(mainWindow().window());
    presetsui::centreOver(m_cObjApplicationListWindow, mainWindow().window());
    m_cObjApplicationListWindow->show();
    m_cObjApplicationListWindow->raise();
}

// Gives the default mode and each stored application the same value d: 45 for modes listed as 11,
// 45, and 0 when neither is listed. The stores come before refreshUI(), since fillPopup() reads
// them back. The flag stays set until the page is shown again or the switch, Edit or the editor's
// own buttons clear it.
void MyApplicationPresetController::onResetButtonClicked()
{
    b_doesResetBtnPressed = true;
    const quint64 d = defaultPictureModeValue();
    storeDefault(d);
    QVariantList stored = storedList();
    for (QVariant& item : stored) {
        // toList() returns a copy, so the changed entry has to be assigned back to item.
        QVariantList entry = item.toList();
        while (entry.size() < 3)
            entry.append(QVariant());
        entry[2] = QVariant::fromValue(d);
        item = entry;
    }
    storeList(stored);
    mainWindow().applicationLists().updateSelectedApplications();
    refreshUI();
}

void MyApplicationPresetController::dropEditor()
{
    presetsui::dismiss(m_cObjApplicationListWindow);
}

// Identifiers not handled here leave the page and the reset flag as they are, as does a save while
// getAppPosAppListEdit() is true; a cancel and a completed save both clear the flag.
void MyApplicationPresetController::onApplicationPresetCustomButtonClicked(const QString& identifier)
{
    if (identifier == QLatin1String("cancelapplicationlist") || identifier == QLatin1String("CloseButtonAppEdit")) {
        dropEditor();
    } else if (identifier == QLatin1String("saveapplicationlist")) {
        if (mainWindow().getAppPosAppListEdit())
            return;
        // Saving precedes refreshUI(), whose pop-ups read their modes from the store.
        mainWindow().applicationLists().saveSelectedApplicationInPlist();
        dropEditor();
        refreshUI();
    } else {
        return;
    }
    b_doesResetBtnPressed = false;
}
