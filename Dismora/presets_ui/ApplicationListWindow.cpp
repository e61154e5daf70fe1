/*
 * Edits one of the main window's two application lists by moving records between a left table of
 * installed applications and a right table of listed ones. Each table draws from a record list in
 * the same order, and the right records run parallel to the edited list, so one row number serves
 * all three. Add, Remove and drops change records and edited list together, then redraw through
 * reloadTables. Save and Cancel hide the editor and announce themselves by a notification. At the
 * limit a warning locks the controls until its answer arrives through the same notification.
 */
#include "Dismora/presets_ui/ApplicationListWindow.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/InfoIcon.h"
#include "platform/notify/DelayedCall.h"
#include "platform/workspace/LinuxWorkspace.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kNeverListed[] = {"QVTR.Huescout", "QVTR.Huebench", "qvx.Dismora"};

QString nameOf(const QVariant& record)
{
    return record.toMap().value(QStringLiteral("DisplayName")).toString();
}

QString idOf(const QVariant& record)
{
    return record.toMap().value(QStringLiteral("BundleIdentifier")).toString();
}

// Builds the map that both tables draw from. The edited lists hold another shape, a list of name,
// identifier and picture mode, so entries are converted between the two.
QVariant record(const QString& name, const QString& id)
{
    return QVariantMap{{QStringLiteral("DisplayName"), name}, {QStringLiteral("BundleIdentifier"), id}};
}

// One application under two records: equal identifiers, or equal names
// where either identifier is missing.
bool sameApplication(const QVariant& a, const QVariant& b)
{
    if (!idOf(a).isEmpty() && !idOf(b).isEmpty())
        return idOf(a) == idOf(b);
    return nameOf(a) == nameOf(b);
}

using presetsui::mainWindow;

// Gives the selected rows from the highest to the lowest, so that callers can remove them one
// after another. With rows 2 and 5, taking out 5 first leaves row 2 in place; the other way round,
// 5 would have become 4.
QList<int> selectedRows(QListWidget* table)
{
    QList<int> rows;
    for (QListWidgetItem* item : table->selectedItems())
        rows.append(table->row(item));
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    return rows;
}

}  // namespace

ApplicationListWindow::ApplicationListWindow(QWidget* parent)
    : QWidget(parent)
{
    const QString heading = presetsui::text("APPLICATION_EDIT_LOC_REF");
    QVBoxLayout* layout = presetsui::childWindow(this, QStringLiteral("ApplicationListWindow"), "#ececef", heading,
                                                 &m_close);
    setAccessibleName(heading);
    auto* description = new QLabel(presetsui::text("MY_APPLICATION_PRESETS_DETAILS_LOC_REF"), this);
    description->setWordWrap(true);
    m_cObjImageInfo = new InfoIcon(this);
    QHBoxLayout* info = m_cObjImageInfo->besideText(description);
    info->setContentsMargins(12, 6, 12, 6);
    layout->addLayout(info);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 0, 12, 0);
    grid->addWidget(new QLabel(presetsui::text("ALL_APPLICATIONS_LOC_REF"), this), 0, 0);
    grid->addWidget(new QLabel(presetsui::text("DISMORA_LOC_REF"), this), 0, 2);
    m_left = new QListWidget(this);
    m_right = new QListWidget(this);
    for (QListWidget* table : {m_left, m_right}) {
        table->setSelectionMode(QAbstractItemView::MultiSelection);
        table->setMinimumSize(240, 300);
        using F = PageFonts::Face;
        table->setFont(presetsui::languageFont({F::System, false, 13}, {F::Heading, true, 16}, {F::Heading, true, 16}));
        table->setStyleSheet(QStringLiteral(
            "QListWidget { background: #a6a5b6; color: white; }"
            "QListWidget::item { padding: 4px; } QListWidget::item:selected { background: rgb(230, 38, 96); }"));
        connect(table, &QListWidget::itemSelectionChanged, this, [this, table] { selectionChanged(table); });
    }
    // A list view gets its drag and drop events on its viewport, so both the acceptance and the
    // filter have to be set there.
    m_right->viewport()->setAcceptDrops(true);
    m_right->viewport()->installEventFilter(this);
    grid->addWidget(m_left, 1, 0);
    auto* middle = new QVBoxLayout;
    m_add = presetsui::button(QStringLiteral("→"), this);
    m_remove = presetsui::button(QStringLiteral("←"), this);
    m_add->setMinimumSize(40, 30);
    m_remove->setMinimumSize(40, 30);
    middle->addStretch();
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_right, 1, 2);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = presetsui::button(presetsui::text("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF"), this);
    m_save = presetsui::button(presetsui::text("SAVE_BUTTON_APPLICATION_LIST_LOC_REF"), this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    buttons->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_add, &QAbstractButton::clicked, this, &ApplicationListWindow::onAddBtnClicked);
    connect(m_remove, &QAbstractButton::clicked, this, &ApplicationListWindow::onRemoveBtnClicked);
    connect(m_save, &QAbstractButton::clicked, this, &ApplicationListWindow::onSaveBtnClicked);
    connect(m_cancel, &QAbstractButton::clicked, this, &ApplicationListWindow::onCloseBtnClicked);
    connect(m_close, &QAbstractButton::clicked, this, &ApplicationListWindow::onCloseBtnClicked);
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("onCustomButtonClickedNotification"), this,
                                                     [this](const QVariantMap& info) {
                                                         onCustomButtonClicked(
                                                             info.value(QStringLiteral("Identifier")).toString());
                                                     });
    // This already reads the edited list, so the opener has to set the main window's flag before
    // it creates the editor.
    updateList();
}

// The observer's callback holds this pointer and must not outlive the editor.
ApplicationListWindow::~ApplicationListWindow()
{
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

// Gives a reference into the main window's lists, so a change through it is in memory there at
// once. The flag is read on each call: if it changed while the editor is open, later edits would
// go to the other list.
QVariantList& ApplicationListWindow::editedList() const
{
    ApplicationLists& lists = mainWindow().applicationLists();
    return mainWindow().getAppPosAppListEdit() ? lists.m_cObjSelectedAppsListAppPosPtr()
                                               : lists.m_cObjSelectedAppsListPtr();
}

bool ApplicationListWindow::preserListMode() const
{
    return !mainWindow().getAppPosAppListEdit();
}

void ApplicationListWindow::updateList()
{
    m_add->setEnabled(false);
    m_remove->setEnabled(false);
    m_cObjRightSideListPtr.clear();
    mainWindow().applicationLists().updateInstalledApplications();
    updateInstalledApplications();
}

// Refills the left records from the installed applications and appends the edited list to the
// right ones. Callers empty the right records first, or each listed application would appear
// twice.
void ApplicationListWindow::updateInstalledApplications()
{
    const QVariantList& edited = editedList();
    m_cObjAppsListPtr = mainWindow().applicationLists().m_cObjAppsListPtr();
    // Nothing has been appended to the right records yet, so trying again after a second adds
    // nothing twice.
    if (m_cObjAppsListPtr.isEmpty()) {
        // The desktop's application index is not ready yet.
        dmr::DelayedCall::after(kRetryMs, this, [this] { updateInstalledApplications(); });
        return;
    }
    m_cObjLeftSideListPtr = m_cObjAppsListPtr;
    for (const QVariant& entry : edited)
        m_cObjRightSideListPtr.append(record(entry.toList().value(0).toString(), entry.toList().value(1).toString()));
    removeMatchesFromLeft();
    addSafariAppIfNotAdded();
    reloadTables();
}

void ApplicationListWindow::removeMatchesFromLeft()
{
    QVariantList kept;
    for (const QVariant& left : m_cObjLeftSideListPtr) {
        if (std::none_of(m_cObjRightSideListPtr.begin(), m_cObjRightSideListPtr.end(),
                         [&left](const QVariant& right) { return sameApplication(left, right); }))
            kept.append(left);
    }
    m_cObjLeftSideListPtr = kept;
}

// Offers one fixed record on the left when neither side has its identifier. If either side is
// empty, nothing is added.
void ApplicationListWindow::addSafariAppIfNotAdded()
{
    const QString safari = QStringLiteral("com.apple.Safari");
    auto has = [&safari](const QVariantList& list) {
        return std::any_of(list.begin(), list.end(), [&safari](const QVariant& r) { return idOf(r) == safari; });
    };
    if (m_cObjRightSideListPtr.isEmpty() || m_cObjLeftSideListPtr.isEmpty() || has(m_cObjRightSideListPtr)
        || has(m_cObjLeftSideListPtr))
        return;
    m_cObjLeftSideListPtr.append(record(QStringLiteral("Safari"), safari));
    // The new record went to the end, so the whole left side is sorted by name. The comparison
    // goes by character code: "Zoom" comes before "apps".
    std::stable_sort(m_cObjLeftSideListPtr.begin(), m_cObjLeftSideListPtr.end(),
                     [](const QVariant& a, const QVariant& b) { return nameOf(a) < nameOf(b); });
}

// Tells whether an entry of the edited list is among the installed applications. Identifier or
// name is enough, but an empty identifier does not count, since records without one would
// otherwise all look alike.
bool ApplicationListWindow::doesAddApplicationInAllApplicationsList(const QVariantList& entry) const
{
    return std::any_of(m_cObjAppsListPtr.begin(), m_cObjAppsListPtr.end(), [&entry](const QVariant& r) {
        return (!idOf(r).isEmpty() && idOf(r) == entry.value(1).toString()) || nameOf(r) == entry.value(0).toString();
    });
}

// Redraws both tables from their records, which also clears the selection. Signals are blocked, so
// selectionChanged does not run and the buttons keep their state; Add and Remove switch them off
// themselves.
void ApplicationListWindow::reloadTables()
{
    const QSignalBlocker leftBlock(m_left);
    const QSignalBlocker rightBlock(m_right);
    for (auto pair :
         {std::make_pair(m_left, &m_cObjLeftSideListPtr), std::make_pair(m_right, &m_cObjRightSideListPtr)}) {
        QListWidget* table = pair.first;
        table->clear();
        for (const QVariant& r : *pair.second)
            table->addItem(QStringLiteral("     %1").arg(nameOf(r)));
    }
}

// The signal does not say which row changed, so every row of the table is written anew. Names come
// from the records because the item text carries a check mark or padding in front.
void ApplicationListWindow::selectionChanged(QListWidget* table)
{
    const QVariantList& list = table == m_left ? m_cObjLeftSideListPtr : m_cObjRightSideListPtr;
    for (int row = 0; row < table->count(); ++row) {
        QListWidgetItem* item = table->item(row);
        const QString name = nameOf(list.value(row));
        item->setText(item->isSelected() ? QStringLiteral("✓  %1").arg(name) : QStringLiteral("     %1").arg(name));
    }
    CustomImageButton* button = table == m_left ? m_add : m_remove;
    button->setEnabled(!table->selectedItems().isEmpty());
    // The accessible names of the buttons list what a click would move, joined by commas from the
    // bottom row up. Without a selection they stay as they were.
    if (!m_left->selectedItems().isEmpty())
        m_add->setAccessibleName(
            LocalizedStrings::localizedString(QStringLiteral("Add [%@] to Dismora from All Application"))
                .replace(QStringLiteral("%@"), selectedNames(m_left)));
    if (!m_right->selectedItems().isEmpty())
        m_remove->setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("Remove [%@] From Dismora"))
                                        .replace(QStringLiteral("%@"), selectedNames(m_right)));
}

QString ApplicationListWindow::selectedNames(QListWidget* table) const
{
    const QVariantList& list = table == m_left ? m_cObjLeftSideListPtr : m_cObjRightSideListPtr;
    QStringList names;
    for (int row : selectedRows(table))
        names.append(nameOf(list.value(row)));
    return names.join(QStringLiteral(", "));
}

// Moves the selected applications to the right, adding them to records and edited list in the same
// order. Either all of them fit or none is added.
void ApplicationListWindow::onAddBtnClicked()
{
    const QList<int> rows = selectedRows(m_left);
    // A total of 16 is refused: with 12 listed, 3 more give 15 and pass, 4 more give 16 and bring
    // the warning.
    if (m_cObjRightSideListPtr.size() + rows.size() >= kLimit) {
        ShowAlertWindow();
        reloadTables();
        return;
    }
    QVariantList& edited = editedList();
    if (rows.isEmpty())
        return;
    for (int row : rows) {
        const QVariant chosen = m_cObjLeftSideListPtr.at(row);
        m_cObjRightSideListPtr.append(chosen);
        edited.append(QVariant(QVariantList{nameOf(chosen), idOf(chosen), ApplicationLists::kCustomPictureMode}));
        m_cObjLeftSideListPtr.removeAt(row);
    }
    reloadTables();
    m_add->setEnabled(false);
    m_remove->setEnabled(false);
}

// Takes the selected applications off the list. A row number stands for the same application in
// the right records and the edited list, so both must lose the same row.
void ApplicationListWindow::onRemoveBtnClicked()
{
    QVariantList& edited = editedList();
    const QList<int> rows = selectedRows(m_right);
    if (rows.isEmpty())
        return;
    for (int row : rows) {
        if (row >= edited.size() || row >= m_cObjRightSideListPtr.size())
            continue;
        // Only an application that is still installed goes back to the left, at its end; one known
        // from the edited list alone leaves both sides.
        if (doesAddApplicationInAllApplicationsList(edited.at(row).toList()))
            m_cObjLeftSideListPtr.append(m_cObjRightSideListPtr.at(row));
        m_cObjRightSideListPtr.removeAt(row);
        edited.removeAt(row);
    }
    reloadTables();
    m_remove->setEnabled(false);
    m_add->setEnabled(false);
}

// Collects the usable desktop entries among the paths for acceptDrop. The answer depends on the
// last path alone: a text file followed by a desktop entry is offered, the reverse order is not.
// It can be true with nothing collected, when no entry has an identifier.
bool ApplicationListWindow::validateDrop(const QStringList& paths)
{
    m_cDragFilesInfo.clear();
    for (const QString& path : paths) {
        if (!path.endsWith(QLatin1String(".desktop")))
            continue;
        const auto app = dmr::LinuxWorkspace::applicationFromEntry(path.toStdString());
        if (!app || app->bundleIdentifier.empty())
            continue;
        QString name = QString::fromStdString(app->displayName);
        name.replace(QChar(0x00A0), QLatin1Char(' '));
        m_cDragFilesInfo.append(record(name, QString::fromStdString(app->bundleIdentifier)));
    }
    return !paths.isEmpty() && paths.last().endsWith(QLatin1String(".desktop"));
}

// Adds what the last validateDrop collected, so that has to run on the same paths just before. A
// refusal at the limit leaves the lists as they were.
bool ApplicationListWindow::acceptDrop()
{
    QVariantList& edited = editedList();
    // The limit counts every dragged application, before duplicates are set aside.
    if (m_cDragFilesInfo.size() + edited.size() >= kLimit) {
        ShowAlertWindow();
        return false;
    }
    auto listed = [&edited](const QString& id) {
        return std::any_of(edited.begin(), edited.end(),
                           [&id](const QVariant& e) { return e.toList().value(1) == id; });
    };
    for (const QVariant& dragged : m_cDragFilesInfo) {
        const QString id = idOf(dragged);
        // Dismora itself, the fixed identifiers above and applications already listed are skipped
        // without a message. The check looks at the growing list, so an application dragged twice
        // in one drop is added once.
        if (id == AppResources::desktopFileId()
            || std::any_of(std::begin(kNeverListed), std::end(kNeverListed),
                           [&id](const char* never) { return id == QLatin1String(never); })
            || listed(id))
            continue;
        m_cObjRightSideListPtr.append(dragged);
        edited.append(QVariant(QVariantList{nameOf(dragged), id, ApplicationLists::kCustomPictureMode}));
        m_cObjLeftSideListPtr.removeAll(dragged);
    }
    // The removal in the loop finds only records equal in name and identifier; this pass also
    // takes out one with the same identifier under another name.
    removeMatchesFromLeft();
    reloadTables();
    m_cDragFilesInfo.clear();
    return true;
}

// Handles drags over the right table in place of the list's own drop handling; returning true
// keeps those events from it.
bool ApplicationListWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_right->viewport())
        return false;
    auto paths = [](const QMimeData* data) {
        QStringList out;
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                out.append(url.toLocalFile());
        }
        return out;
    };
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Enter and move events both derive from QDropEvent, so one cast serves for the two.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() && validateDrop(paths(drag->mimeData()))) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (validateDrop(paths(drop->mimeData())) && acceptDrop())
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    return false;
}

// The warning is created when there is none and otherwise shown again. It announces its buttons,
// and onCustomButtonClicked unlocks the editor when OK or the cross answers.
void ApplicationListWindow::ShowAlertWindow()
{
    if (!m_cObjAlertWindowPtr)
        m_cObjAlertWindowPtr = new AlertWindowController(mainWindow().window(),
                                                         QStringLiteral("MY_DISPLAY_PRESETS_POPUP_LOC_REF"), true);
    m_cObjAlertWindowPtr->showCentredOver(mainWindow().window(), 12);
    setTraking(false);
}

void ApplicationListWindow::dropAlert()
{
    presetsui::dismiss(m_cObjAlertWindowPtr);
}

void ApplicationListWindow::setTraking(bool tracking)
{
    for (CustomImageButton* b : {m_add, m_remove, m_cancel, m_save, m_close})
        b->setTracking(tracking);
    m_left->setEnabled(tracking);
    m_right->setEnabled(tracking);
}

// Throws away unsaved edits: the main window's lists are loaded again and both tables rebuilt from
// them.
void ApplicationListWindow::rightTableRefresh()
{
    m_cObjRightSideListPtr.clear();
    mainWindow().applicationLists().updateSelectedApplications();
    updateInstalledApplications();
}

void ApplicationListWindow::onCloseBtnClicked()
{
    handleCloseButtonClickEvent();
}

// Cancel restores before it announces: the notification comes last because the application
// position window answers it by dismissing this editor.
void ApplicationListWindow::handleCloseButtonClickEvent()
{
    dropAlert();
    setTraking(true);
    rightTableRefresh();
    // In position mode the application position window is still open and makes this call itself
    // when it closes.
    if (preserListMode() && AppDelegate::sharedInstance())
        AppDelegate::sharedInstance()->enableDisbaleUIDuringPopupOpen(true, false);
    hide();
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("onCustomButtonClickedNotification"),
                                                  {{QStringLiteral("Identifier"),
                                                    QStringLiteral("cancelapplicationlist")}});
}

// Leaves the edits in the main window's list and only announces them; in position mode the
// application position window answers by storing them.
void ApplicationListWindow::onSaveBtnClicked()
{
    dropAlert();
    setTraking(true);
    if (preserListMode() && AppDelegate::sharedInstance())
        AppDelegate::sharedInstance()->enableDisbaleUIDuringPopupOpen(true, false);
    hide();
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("onCustomButtonClickedNotification"),
                                                  {{QStringLiteral("Identifier"),
                                                    QStringLiteral("saveapplicationlist")}});
}

void ApplicationListWindow::onCustomButtonClicked(const QString& identifier)
{
    // The editor's own save and cancel have restored the lists and the main
    // window already; every answer of the warning makes the editor live again.
    static const QStringList known{QStringLiteral("cancelapplicationlist"), QStringLiteral("CloseButtonAppEdit"),
                                   QStringLiteral("saveapplicationlist"), QStringLiteral("ConfirmAlert"),
                                   QStringLiteral("CrossAlert")};
    // Buttons of other windows may post under the same name; they must not end a warning that
    // still waits for its answer.
    if (!known.contains(identifier))
        return;
    dropAlert();
    setTraking(true);
}
