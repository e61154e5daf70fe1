/*
 * Shows the recorded firmware updates of the current monitor in a table, or a text in its place
 * when the log is empty. Opening the window builds it if needed, brings it up and then reads the
 * log afresh. Each stored record is turned into display texts by rowTexts, and rowHeight works out
 * the row's height from the same texts instead of asking the layout. The table therefore depends
 * on both functions and the cell's labels staying in step. Closing hides the window and hands the
 * main window back.
 */
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"

#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shared by the measurement and the cell labels. If the two differed, the computed row heights
// would no longer fit the text drawn.
constexpr double kMeasureFontSize = 11.0;

double measured(const QString& text)
{
    return QVGenericHelper::findHeightForText(text, PageFonts::family(PageFonts::Face::Heading), kMeasureFontSize);
}

QLabel* cellText(QWidget* parent, bool bold)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font(PageFonts::family(PageFonts::Face::Heading));
    font.setPointSizeF(kMeasureFontSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #202020;"));
    return label;
}

}  // namespace

FirmwareHistoryCell::FirmwareHistoryCell(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    m_txtMonitorName = cellText(this, true);
    m_txtFWUpdatedDate = cellText(this, false);
    m_txtFWReleaseDate = cellText(this, false);
    m_txtNotice = cellText(this, false);
    for (QLabel* l : {m_txtMonitorName, m_txtFWUpdatedDate, m_txtFWReleaseDate, m_txtNotice})
        layout->addWidget(l);
    // The stretch takes up spare row height at the bottom, so the labels stay together at the top.
    layout->addStretch();
}

void FirmwareHistoryCell::updateMonitorName(const QString& text)
{
    m_txtMonitorName->setText(text);
}
QString FirmwareHistoryCell::readMonitorName() const
{
    return m_txtMonitorName->text();
}
void FirmwareHistoryCell::updateFWUpdatedDate(const QString& text)
{
    m_txtFWUpdatedDate->setText(text);
}
QString FirmwareHistoryCell::readFWUpdatedDate() const
{
    return m_txtFWUpdatedDate->text();
}
void FirmwareHistoryCell::updateFWReleaseDate(const QString& text)
{
    m_txtFWReleaseDate->setText(text);
}
QString FirmwareHistoryCell::readFWReleaseDate() const
{
    return m_txtFWReleaseDate->text();
}
void FirmwareHistoryCell::updateNotice(const QString& text)
{
    m_txtNotice->setText(text);
    // A hidden label takes no room in the layout, so a record without a notice leaves no gap.
    m_txtNotice->setVisible(!text.isEmpty());
}
QString FirmwareHistoryCell::readNotice() const
{
    return m_txtNotice->text();
}

FirmwareHistoryPopUp& FirmwareHistoryPopUp::sharedWindowController()
{
    static FirmwareHistoryPopUp shared;
    return shared;
}

FirmwareHistoryPopUp::RowTexts FirmwareHistoryPopUp::rowTexts(const QVariantMap& record)
{
    FWHistoryModel model;
    // The stored map goes through the model, so texts and heights are derived from the same
    // reading of its keys.
    model.dictionaryToModel(record);
    RowTexts t;
    t.monitorName = model.strMonitorName;
    t.updatedDate = QStringLiteral("%1 %2").arg(QVGenericHelper::generateDateFromMilliSecond(
                                                    model.lUpdateDateInMilliSecond),
                                                fwui::text("T_UPDATED"));
    t.release = QStringLiteral("%1: %2").arg(fwui::text("APPLICATION_VERSION_INFO_PART1_LOC_REF"),
                                             model.strUpdateVersion);
    // The release date gets a line of its own below the version. Without a date the text stays a
    // single line.
    if (!model.strUpdateDate.isEmpty())
        t.release = QStringLiteral("%1\n%2: %3").arg(t.release, fwui::text("T_SW_RELEASED_DATE"), model.strUpdateDate);
    // The description appears only in front of a notice. When the notice is empty this text stays
    // empty too, and the cell hides its label.
    if (!model.strUpdateNotice.isEmpty())
        t.notice = QStringLiteral("%1\n\n%2\n%3").arg(model.strUpdateDesc, fwui::text("T_NOTE"), model.strUpdateNotice);
    return t;
}

double FirmwareHistoryPopUp::rowHeight(const QVariantMap& record)
{
    const RowTexts t = rowTexts(record);
    // This tests whether the keys are present, not whether they hold text.
    const bool versionAndDate = record.contains(QStringLiteral("KEY_FW_UPDATE_VERSION"))
                                && record.contains(QStringLiteral("KEY_FW_UPDATE_DATE"));
    const double upper = versionAndDate ? measured(t.release) + 78.0 : 66.0;
    FWHistoryModel model;
    model.dictionaryToModel(record);
    // A record without a notice takes 12 off the upper part, so one that also lacks version or
    // date gets 66 - 12 = 54. If the release text measures 30 and the notice 40, the row is 30 +
    // 78 + 40 + 10 = 158 high.
    const double lower = model.strUpdateNotice.isEmpty() ? -12.0 : measured(t.notice) + 10.0;
    return upper + lower;
}

void FirmwareHistoryPopUp::build()
{
    // The main window owns this one. If it is deleted along with its parent, the QPointer turns
    // null and the next showHistoryWindow builds a new one.
    m_window = new QWidget(fwui::mainWindowWidget());
    QVBoxLayout* layout = presetsui::childWindow(m_window, QStringLiteral("FirmwareHistory"), "white",
                                                 fwui::text("T_HISTORY"), &m_btnXClose);
    m_window->setAccessibleName(fwui::text("T_HISTORY"));
    // Must run before the labels below are created, so that the search can only find a label made
    // by childWindow.
    m_lblTitle = m_window->findChild<QLabel*>();
    m_txtNoHistory = new QLabel(fwui::text("T_NO_FW_UPDATE_HISTORY"), m_window);
    m_txtNoHistory->setAlignment(Qt::AlignCenter);
    m_txtNoHistory->setWordWrap(true);
    layout->addWidget(m_txtNoHistory, 1);
    m_objTableView = new QTableWidget(0, 1, m_window);
    m_objTableView->horizontalHeader()->hide();
    m_objTableView->verticalHeader()->hide();
    m_objTableView->horizontalHeader()->setStretchLastSection(true);
    m_objTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_objTableView->setFocusPolicy(Qt::NoFocus);
    m_objTableView->setShowGrid(true);
    m_objTableView->setStyleSheet(
        QStringLiteral("QTableWidget { background: white; border: none; gridline-color: "
                       "#dddddd; margin: 0 12px; }"));
    layout->addWidget(m_objTableView, 1);
    m_btnClose = presetsui::button(fwui::text("BUTTON_TITLE_OK_LOC_REF"), m_window);
    layout->addWidget(m_btnClose, 0, Qt::AlignHCenter);
    m_window->setFixedSize(520, 460);
    // With the window as context object the connection ends when the window is deleted.
    QObject::connect(m_btnXClose, &QAbstractButton::clicked, m_window, [this] { closeHistoryWindow(); });
    QObject::connect(m_btnClose, &QAbstractButton::clicked, m_window, [this] { closeHistoryWindow(); });
}

void FirmwareHistoryPopUp::showHistoryWindow()
{
    if (!m_window)
        build();
    fwui::bringToFront(m_window);
    m_bIsShown = true;
    fwui::openNoticeWindow();
    moveWindowsToCenter();
    retrieveFWLog();
}

void FirmwareHistoryPopUp::retrieveFWLog()
{
    // The records are replaced before the window test, so records() is current even when no window
    // has been built.
    m_arrFWLog = FWHistoryLog::readLogForCurrentMonitor();
    if (!m_window)
        return;
    const bool any = !m_arrFWLog.isEmpty();
    m_objTableView->setVisible(any);
    m_txtNoHistory->setVisible(!any);
    // The tab order after the cross follows whichever of the two widgets is visible.
    QWidget::setTabOrder(m_btnXClose, any ? static_cast<QWidget*>(m_objTableView) : m_txtNoHistory);
    // Applies the changed visibility at once, so the table has its final size before rows are
    // filled in.
    m_window->layout()->activate();
    if (any)
        refreshTableView();
}

bool FirmwareHistoryPopUp::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void FirmwareHistoryPopUp::refreshTableView()
{
    m_objTableView->clearContents();
    m_objTableView->setRowCount(static_cast<int>(m_arrFWLog.size()));
    for (int row = 0; row < m_arrFWLog.size(); ++row) {
        const QVariantMap record = m_arrFWLog.at(row).toMap();
        const RowTexts t = rowTexts(record);
        // A new cell is made for each row on every refresh. setCellWidget hands it to the table,
        // and clearContents above discards the earlier ones.
        auto* cell = new FirmwareHistoryCell;
        cell->updateMonitorName(t.monitorName);
        cell->updateFWUpdatedDate(t.updatedDate);
        cell->updateFWReleaseDate(t.release);
        cell->updateNotice(t.notice);
        m_objTableView->setCellWidget(row, 0, cell);
        // The cast drops the fraction: 108.7 becomes 108.
        m_objTableView->setRowHeight(row, static_cast<int>(rowHeight(record)));
    }
    m_window->raise();
}

void FirmwareHistoryPopUp::moveWindowsToCenter()
{
    fwui::placeOverMainWindow(m_window, true);
}

void FirmwareHistoryPopUp::closeHistoryWindow()
{
    m_bIsShown = false;
    if (m_window)
        m_window->hide();
    // Runs even when there is no window, so the main window is handed back in either case.
    fwui::restoreMainWindow();
}
