/*
 * Builds the application's menu and hangs it on a tray icon where the desktop has a tray.
 * initTrayMenu empties and refills one long-lived QMenu, then attaches it and derives the enabled
 * state and the icon from whether a monitor is listed. The later update methods tick, enable or
 * detach what that build left behind. Clicks leave as signals, and the strings stored as item data
 * tie each tick to a display ID or a layout identifier.
 */
#include "Dismora/presets_ui/StatusMenu.h"

#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/PresetsUi.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

}  // namespace

StatusMenu::StatusMenu(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    // Without a system tray m_tray stays null, which is why the later uses test it. The menu
    // exists either way.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(text("DISMORA_LOC_REF"));
        m_tray->show();
    }
}

StatusMenu::~StatusMenu() = default;

const QList<QPair<QString, QString>>& StatusMenu::layouts()
{
    // Built once and kept for the life of the program, so the returned reference stays valid. The
    // second string is also the key that gets translated, so changing a label here changes the
    // lookup.
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("off"), QStringLiteral("Full Screen")},
        {QStringLiteral("Double_16_5"), QStringLiteral("2 Screen 16 is to 5")},
        {QStringLiteral("DoubleBalanced"), QStringLiteral("2 Screen Vertical Balanced")},
        {QStringLiteral("DoubleHorizontalBalanced"), QStringLiteral("2 Screen Horizontal Balanced")},
        {QStringLiteral("RightTriple"), QStringLiteral("3 Screen Left")},
        {QStringLiteral("LeftTriple"), QStringLiteral("3 Screen Right")},
        {QStringLiteral("TopTriple"), QStringLiteral("3 Screen Bottom")},
        {QStringLiteral("BottomTriple"), QStringLiteral("3 Screen Top")},
        {QStringLiteral("TripleBalanced"), QStringLiteral("3 Screen Vertical Balanced")},
        {QStringLiteral("Quad"), QStringLiteral("4 Screen Balanced")},
        {QStringLiteral("QuadBalanced"), QStringLiteral("4 Screen Vertical Balanced")},
        {QStringLiteral("Six_3_2"), QStringLiteral("6-Screen Split")},
        {QStringLiteral("Eight_4_2"), QStringLiteral("8-Screen Split")},
    };
    return list;
}

QString StatusMenu::labelOf(const QString& layoutId)
{
    for (const auto& entry : layouts()) {
        if (entry.first == layoutId)
            return entry.second;
    }
    // An identifier outside the table gives a null string; a known one gives the untranslated
    // label.
    return QString();
}

void StatusMenu::initTrayMenu(const QList<Monitor>& monitors, std::uint32_t currentDisplayId)
{
    // Works on a copy, since removeAction changes the menu's own list during the walk.
    const QList<QAction*> old = m_menu->actions();
    for (auto it = old.crbegin(); it != old.crend(); ++it) {
        m_menu->removeAction(*it);
        // A submenu's entry is owned by that submenu, not by m_menu, so the parent test spares it.
        // Deleting it here would take the entry away from a submenu that is still alive.
        if ((*it)->parent() == m_menu.get())
            delete *it;
    }
    m_open = m_menu->addAction(text("TRAY_MENU_OPEN_DISMORA_LOC_REF"));
    connect(m_open, &QAction::triggered, this, &StatusMenu::openRequested);
    m_menu->addSeparator();
    addMonitorListTrayMenu(monitors, currentDisplayId);
    addScreensplitTrayMenu(!monitors.isEmpty());
    m_menu->addSeparator();
    m_exit = m_menu->addAction(text("TRAY_MENU_EXIT_LOC_REF"));
    connect(m_exit, &QAction::triggered, this, &StatusMenu::exitRequested);
    attach();
    // Has to come after the items are added, because it walks the actions present at that moment.
    enableDisableMenuItem(!monitors.isEmpty());
    changeTrayMenuIcon(!monitors.isEmpty());
}

void StatusMenu::addMonitorListTrayMenu(const QList<Monitor>& monitors, std::uint32_t currentDisplayId)
{
    // The QPointer turns null on deletion, and the old submenu's items and their click handlers go
    // with it.
    delete m_monitors;
    m_monitors = new QMenu(text("TRAY_MENU_SELECT_MONITOR_LOC_REF"));
    // The flags are passed on because setParent with the parent alone would turn the popup into an
    // ordinary child widget.
    m_monitors->setParent(m_menu.get(), m_monitors->windowFlags());
    m_currentDisplayId = currentDisplayId;
    for (const Monitor& monitor : monitors) {
        QAction* item = m_monitors->addAction(monitor.name);
        item->setCheckable(true);
        // The ID is stored as signed decimal text: 4294967295 becomes "-1", and the click
        // handler's cast turns "-1" back into 4294967295. The tick update compares text, so it
        // must use the same format.
        item->setData(QString::asprintf("%d", static_cast<int>(monitor.displayId)));
        item->setChecked(monitor.displayId == currentDisplayId);
        connect(item, &QAction::triggered, this, [this, item] {
            const auto id = static_cast<std::uint32_t>(item->data().toString().toLongLong());
            // Qt has already toggled the item when triggered arrives. The tick is put back to
            // match the current monitor and moves only when
            // updateSelectedMonitorTickMarkInTrayMenu is called.
            item->setChecked(id == m_currentDisplayId);
            if (id != m_currentDisplayId)
                emit monitorSelected(id);
        });
    }
    if (!monitors.isEmpty())
        m_menu->addMenu(m_monitors);
}

void StatusMenu::addScreensplitTrayMenu(bool anyMonitor)
{
    // Layouts chosen where no window can be moved would do nothing.
    if (!anyMonitor || !presetsui::windowControlOffered())
        return;
    if (!m_layouts) {
        m_layouts = new QMenu(text("TRAY_MENU_SCREENSPLIT_LOC_REF"));
        m_layouts->setParent(m_menu.get(), m_layouts->windowFlags());
    }
    // This submenu is kept between rebuilds, so without clearing it every rebuild would add the
    // layouts a second time.
    m_layouts->clear();
    for (const auto& layout : layouts()) {
        QAction* item = m_layouts->addAction(QString());
        item->setCheckable(true);
        item->setData(layout.first);
        item->setToolTip(LocalizedStrings::localizedString(layout.second));
        item->setIconText(LocalizedStrings::localizedString(layout.second));
        item->setText(LocalizedStrings::localizedString(layout.second));
        const QString id = layout.first;
        connect(item, &QAction::triggered, this, [this, id] {
            // The click toggled just the chosen item. This unticks the former layout and ticks the
            // chosen one again if it was already selected.
            updateScreenSplitMenu(id);
            emit layoutSelected(id);
        });
    }
    m_layouts->addSeparator();
    m_screenSplitItem = m_menu->addMenu(m_layouts);
}

void StatusMenu::attach()
{
    m_attached = true;
    if (m_tray)
        m_tray->setContextMenu(m_menu.get());
}

void StatusMenu::updateSelectedMonitorTickMarkInTrayMenu(std::uint32_t currentDisplayId)
{
    // Kept even without a submenu, because the click handlers compare against it.
    m_currentDisplayId = currentDisplayId;
    if (!m_monitors)
        return;
    const QString key = QString::asprintf("%d", static_cast<int>(currentDisplayId));
    for (QAction* item : m_monitors->actions())
        item->setChecked(item->data().toString() == key);
}

void StatusMenu::updateScreenSplitMenu(const QString& layoutId)
{
    if (!m_layouts)
        return;
    for (QAction* item : m_layouts->actions()) {
        // The separator has no data, so its text would match an empty identifier.
        if (!item->isSeparator())
            item->setChecked(item->data().toString() == layoutId);
    }
}

void StatusMenu::enableDisableMenuItem(bool enable)
{
    // Open and Exit are told apart by their titles, as the menu is rebuilt.
    const QString open = text("TRAY_MENU_OPEN_DISMORA_LOC_REF");
    // Both titles must come from the same keys as in initTrayMenu, or Open and Exit would be
    // disabled with the rest.
    const QString exit = text("TRAY_MENU_EXIT_LOC_REF");
    for (QAction* item : m_menu->actions()) {
        if (item->text() != open && item->text() != exit)
            item->setEnabled(enable);
    }
    if (m_monitors)
        m_monitors->setEnabled(enable);
    if (m_layouts) {
        for (QAction* item : m_layouts->actions())
            item->setEnabled(enable);
    }
}

// Exit is blocked here too. The layout items keep their own state; the submenu's entry in the main
// menu is what gets disabled.
void StatusMenu::enableDisableAllMenuDuringFWUPdate(bool enable)
{
    const QString open = text("TRAY_MENU_OPEN_DISMORA_LOC_REF");
    for (QAction* item : m_menu->actions()) {
        if (item->text() != open)
            item->setEnabled(enable);
    }
    if (m_monitors)
        m_monitors->setEnabled(enable);
}

void StatusMenu::hideMenu(bool hide)
{
    if (!hide) {
        attach();
        return;
    }
    m_attached = false;
    if (m_tray)
        m_tray->setContextMenu(nullptr);
}

void StatusMenu::changeTrayMenuIcon(bool enable)
{
    // The name is recorded even without a tray, while the tray itself draws one of the style's
    // standard icons.
    m_trayImage = QString::fromLatin1(enable ? "DMR_128_128" : "DMR_D_128_128");
    if (m_tray)
        m_tray->setIcon(qApp->style()->standardIcon(enable ? QStyle::SP_ComputerIcon : QStyle::SP_DriveNetIcon));
}

void StatusMenu::clearMonitorSubmenu()
{
    if (m_monitors)
        m_monitors->clear();
}
