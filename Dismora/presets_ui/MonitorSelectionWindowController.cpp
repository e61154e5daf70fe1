/*
 * Lets the user pick the connected monitor that application positions apply to. The constructor
 * builds four slots, fills them through UpdateConnectedMonitorView() and then remembers the index
 * marked at that moment. A click only moves the mark in selectMonitor(); AppDelegate and the
 * settings are written in onOkButtonClicked(), and just when the mark differs from the remembered
 * index. OK, Cancel, the close button and a display change all end in closeChooser(), which
 * announces the closing once. Buttons, names and modes share one zero-based slot index, while
 * selectMonitor() takes slots from 1.
 */
#include "Dismora/presets_ui/MonitorSelectionWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/LayoutPreview.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "shared/PlistFile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kPreview(120, 72);

using presetsui::mainWindow;

// Layouts with six or eight regions are drawn greyed, and their slots cannot be chosen.
bool isSixOrEight(const QString& layoutId)
{
    return layoutId == QLatin1String("Six_3_2") || layoutId == QLatin1String("Eight_4_2");
}

}  // namespace

MonitorSelectionWindowController::MonitorSelectionWindowController(QWidget* parent)
    : QWidget(parent)
{
    const QString heading = presetsui::text("Select monitor");
    QVBoxLayout* layout = presetsui::childWindow(this, QStringLiteral("MonitorSelectionWindow"), "#e4e4e8",
                                                 QStringLiteral("    %1").arg(
                                                     presetsui::text("APPLIATION_POS_MONITOR_SELECTION_LOC_REF")),
                                                 &m_close);
    setAccessibleName(heading);
    m_close->setAccessibleName(QStringLiteral("%1 %2").arg(heading, presetsui::text("CLOSE_BTN_LOC_REF")));
    auto* caption = new QLabel(presetsui::text("APPLICATION_POS_LABLE_CURRENT_MONIT_LOC_REF"), this);
    caption->setContentsMargins(12, 6, 12, 0);
    caption->setFont(PageFonts::font({PageFonts::Face::Heading, true, 13}));
    layout->addWidget(caption);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 6, 12, 6);
    for (int k = 0; k < kSlots; ++k) {
        auto* button = new QPushButton(this);
        button->setFixedSize(kPreview + QSize(8, 8));
        button->setIconSize(kPreview);
        button->setFlat(true);
        button->setCheckable(false);
        button->setAccessibleDescription(QStringLiteral("checkbox"));
        auto* name = new QLabel(this);
        name->setAlignment(Qt::AlignHCenter);
        using F = PageFonts::Face;
        name->setFont(presetsui::languageFont({F::System, true, 13}, {F::Heading, true, 13}, {F::Text, true, 13}));
        m_buttons[static_cast<std::size_t>(k)] = button;
        m_names[static_cast<std::size_t>(k)] = name;
        grid->addWidget(button, 0, k);
        grid->addWidget(name, 1, k);
        // k is captured by value because the loop variable is gone by the time a click arrives;
        // selectMonitor() counts from 1, so slot index 0 sends 1.
        connect(button, &QPushButton::clicked, this, [this, k] { selectMonitor(k + 1); });
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = presetsui::button(presetsui::text("CANCEL_BUTTON_APPLICATION_LIST_LOC_REF"), this);
    m_ok = presetsui::button(presetsui::text("BUTTON_TITLE_OK_LOC_REF"), this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    buttons->addSpacing(12);
    layout->addLayout(buttons);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { onOkButtonClicked(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { onCancelButtonClicked(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { onCancelButtonClicked(); });
    // After a display change the listed monitors and their indices may no longer match the
    // connected ones, so the chooser closes instead of refreshing.
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("ScreenParameterChange"), this,
                                                     [this](const QVariantMap&) { closeChooser(); });
    UpdateConnectedMonitorView();
    // Must follow UpdateConnectedMonitorView(), which sets the current index. OK compares against
    // this copy to tell whether another monitor has been picked.
    m_iConnectedMonitorIndex = m_iCurrentSelectedMonitorIndex;
}

MonitorSelectionWindowController::~MonitorSelectionWindowController()
{
    // The registered callback captures this, so it has to go before the object does, even if
    // closeChooser() never ran.
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

// Layouts with six or eight regions have one image name whatever the selection; the others get _f
// when selected and _n when not. For example, Quad with selected true gives
// img_monitor_preview_4screen_f. An identifier outside the table gives popup_img_monitor_on.
QString MonitorSelectionWindowController::getMonitorImageName(const QString& layoutId, bool selected)
{
    static const std::pair<const char*, const char*> stems[] = {
        {"off", "img_monitor_preview_fullscreen"},
        {"Double_16_5", "img_monitor_preview_2screen_01"},
        {"DoubleBalanced", "img_monitor_preview_2screen_02"},
        {"DoubleHorizontalBalanced", "img_monitor_preview_2screen_03"},
        {"LeftTriple", "img_monitor_preview_3screen_02"},
        {"TopTriple", "img_monitor_preview_3screen_04"},
        {"RightTriple", "img_monitor_preview_3screen_01"},
        {"BottomTriple", "img_monitor_preview_3screen_03"},
        {"TripleBalanced", "img_monitor_preview_3screen_05"},
        {"Quad", "img_monitor_preview_4screen"},
        {"QuadBalanced", "img_monitor_preview_4screen_01"},
    };
    if (layoutId == QLatin1String("Six_3_2"))
        return QStringLiteral("img_monitor_preview_6screen_d");
    if (layoutId == QLatin1String("Eight_4_2"))
        return QStringLiteral("img_monitor_preview_8screen_d");
    for (const auto& stem : stems) {
        if (layoutId == QLatin1String(stem.first))
            return QString::fromLatin1(stem.second) + QLatin1String(selected ? "_f" : "_n");
    }
    return QStringLiteral("popup_img_monitor_on");
}

// The name is kept as the button's image property, but the picture itself is painted here:
// img_monitor_off is a dark fill, img_monitor_dot a grey dot in the middle, at (60, 36), on a
// transparent ground. For other names the layout decides the picture.
void MonitorSelectionWindowController::showImage(int slot, const QString& name, const QString& layoutId, bool selected)
{
    QPushButton* button = m_buttons[static_cast<std::size_t>(slot)];
    button->setProperty("image", name);
    if (name == QLatin1String("img_monitor_off") || name == QLatin1String("img_monitor_dot")) {
        QPixmap empty(kPreview);
        empty.fill(name == QLatin1String("img_monitor_off") ? QColor(60, 60, 64) : Qt::transparent);
        if (name == QLatin1String("img_monitor_dot")) {
            QPainter p(&empty);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(150, 150, 156));
            p.drawEllipse(QPointF(kPreview.width() / 2.0, kPreview.height() / 2.0), 5, 5);
        }
        button->setIcon(QIcon(empty));
        return;
    }
    // An identifier without regions is drawn as the undivided screen of off; otherwise pixmap()
    // would draw only the bare outer frame.
    const bool layout = !LayoutPreview::regions(layoutId).isEmpty();
    button->setIcon(QIcon(
        LayoutPreview::pixmap(layout ? layoutId : QStringLiteral("off"), kPreview, selected, isSixOrEight(layoutId))));
}

// Reads the monitor list into the slots and marks the application-position monitor. Without an
// AppDelegate the slots stay as they are, and the current index keeps its value when
// indexOfDisplay() returns a negative one.
void MonitorSelectionWindowController::UpdateConnectedMonitorView()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d)
        return;
    const MonitorList& list = d->m_cObjMonitorListPtr;
    const int n = list.size();
    // Caps the copying at four slots, as the arrays have no room for more: six monitors give 4,
    // two give 2.
    const int shown = std::min(n, static_cast<int>(kSlots));
    for (int k = 0; k < shown; ++k) {
        m_names[static_cast<std::size_t>(k)]->setText(list.at(k)->m_cObjDisplayNamePtr);
        m_modes[static_cast<std::size_t>(k)] = mainWindow().getScreenSplitModeOfMonitor(list.at(k)->m_cDisplayId);
        m_buttons[static_cast<std::size_t>(k)]->setAccessibleName(list.at(k)->m_cObjDisplayNamePtr);
        m_buttons[static_cast<std::size_t>(k)]->setProperty("accessibilityValue", false);
    }
    if (n >= 1 && n <= kSlots) {
        // Slots past the last monitor show a dot, are disabled and lose their name: with two
        // monitors these are slots 3 and 4.
        for (int k = 0; k < kSlots; ++k) {
            const bool present = k < n;
            if (present)
                showImage(k, getMonitorImageName(m_modes[static_cast<std::size_t>(k)], false),
                          m_modes[static_cast<std::size_t>(k)], false);
            else
                showImage(k, QStringLiteral("img_monitor_dot"), QString(), false);
            m_buttons[static_cast<std::size_t>(k)]->setEnabled(present);
            m_names[static_cast<std::size_t>(k)]->setVisible(present);
        }
        // The keyboard goes from the last listed monitor to OK, then Cancel.
        QWidget::setTabOrder(m_buttons[static_cast<std::size_t>(n - 1)], m_ok);
        QWidget::setTabOrder(m_ok, m_cancel);
    } else {
        for (int k = 0; k < kSlots; ++k) {
            showImage(k, QStringLiteral("img_monitor_off"), QString(), false);
            m_buttons[static_cast<std::size_t>(k)]->setEnabled(false);
            m_names[static_cast<std::size_t>(k)]->hide();
        }
        if (n == 0)
            return;
    }
    // Comes after the loops above because it has the last word on the listed monitors: a slot in a
    // six or eight region layout ends up disabled although its monitor is present.
    for (int k = 0; k < shown; ++k)
        m_buttons[static_cast<std::size_t>(k)]->setEnabled(!isSixOrEight(m_modes[static_cast<std::size_t>(k)]));
    const int index = d->indexOfDisplay(d->m_pAppPosMonitorID);
    if (index >= 0) {
        m_iCurrentSelectedMonitorIndex = static_cast<std::uint32_t>(index);
        // The index may lie past the four slots; it is then remembered, but no slot is marked.
        if (index < kSlots) {
            const QString& mode = m_modes[static_cast<std::size_t>(index)];
            showImage(index, getMonitorImageName(mode, true), mode, true);
            m_buttons[static_cast<std::size_t>(index)]->setProperty("accessibilityValue", true);
        }
    }
}

// Redraws the enabled slots so that only the clicked one is highlighted; slot 2 sets the index to
// 1. Nothing is stored until OK.
void MonitorSelectionWindowController::selectMonitor(int slot)
{
    m_iCurrentSelectedMonitorIndex = static_cast<std::uint32_t>(slot - 1);
    for (int k = 0; k < kSlots; ++k) {
        QPushButton* button = m_buttons[static_cast<std::size_t>(k)];
        button->setProperty("accessibilityValue", false);
        // Disabled slots are skipped: redrawing an absent monitor's slot from m_modes would
        // replace its dot with a screen.
        if (!button->isEnabled())
            continue;
        const bool selected = k == slot - 1;
        const QString& mode = m_modes[static_cast<std::size_t>(k)];
        showImage(k, getMonitorImageName(mode, selected), mode, selected);
        button->setProperty("accessibilityValue", selected);
    }
}

void MonitorSelectionWindowController::onOkButtonClicked()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (d && m_iCurrentSelectedMonitorIndex != m_iConnectedMonitorIndex
        && static_cast<int>(m_iCurrentSelectedMonitorIndex) < d->m_cObjMonitorListPtr.size()) {
        const std::uint32_t chosen = d->m_cObjMonitorListPtr.at(static_cast<int>(m_iCurrentSelectedMonitorIndex))
                                         ->m_cDisplayId;
        // Must run before m_pAppPosMonitorID is overwritten, as it saves the outgoing monitor. A
        // previous id of 0 takes the new monitor instead: with previous 0 and choice 7 both ids
        // become 7; choosing 9 next leaves previous 7 and current 9.
        d->m_pPreviousAppPosMonitorId = d->m_pPreviousAppPosMonitorId != 0 ? d->m_pAppPosMonitorID : chosen;
        d->m_pAppPosMonitorID = chosen;
        const QString plist = mainWindow().plistPath();
        const QString storageId = d->getStorageID(chosen);
        PlistFile::setValueForKey(plist, storageId, QStringLiteral("ApplicationPositionDeviceInfo"));
        // Only an invalid variant counts as a missing list, so a list already stored for this
        // monitor, even an empty one, is not replaced by the defaults.
        if (!MonitorSettingsStore::getApplicationPosEditList(plist, storageId).isValid())
            MonitorSettingsStore::saveApplicationPosEditList(plist, storageId,
                                                             ApplicationLists::defaultAppList(
                                                                 mainWindow().applicationLists().m_cObjAppsListPtr()));
        m_iConnectedMonitorIndex = m_iCurrentSelectedMonitorIndex;
    }
    closeChooser();
}

void MonitorSelectionWindowController::onCancelButtonClicked()
{
    closeChooser();
}

void MonitorSelectionWindowController::closeChooser()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    LocalNotificationCenter::defaultCenter().removeObservers(this);
    // Posted last, when the window is hidden and unsubscribed, so observers find the chooser
    // already shut.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("APP_POS_MONITOR_SELECTION_WINDOW_CLOSE_EVENT"));
}
