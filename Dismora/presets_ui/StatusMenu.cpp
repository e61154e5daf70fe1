#include "Dismora/presets_ui/StatusMenu.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

StatusMenu::StatusMenu(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setIcon(qApp->style()->standardIcon(QStyle::SP_ComputerIcon));
        m_tray->setToolTip(QStringLiteral("Dismora"));
        m_tray->setContextMenu(m_menu.get());
        m_tray->show();
    }
}

StatusMenu::~StatusMenu() = default;

const QList<QPair<QString, QString>>& StatusMenu::layouts()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("off"), QStringLiteral("Full Screen")},
        {QStringLiteral("Double_16_5"), QStringLiteral("2 Screen 16 is to 5")},
        {QStringLiteral("DoubleBalanced"), QStringLiteral("2 Screen Vertical Balanced")},
        {QStringLiteral("DoubleHorizontalBalanced"), QStringLiteral("2 Screen Horizontal Balanced")},
        {QStringLiteral("LeftTriple"), QStringLiteral("3 Screen Right")},
        {QStringLiteral("TopTriple"), QStringLiteral("3 Screen Bottom")},
        {QStringLiteral("RightTriple"), QStringLiteral("3 Screen Left")},
        {QStringLiteral("BottomTriple"), QStringLiteral("3 Screen Top")},
        {QStringLiteral("TripleBalanced"), QStringLiteral("3 Screen Vertical Balanced")},
        {QStringLiteral("Quad"), QStringLiteral("4 Screen Balanced")},
        {QStringLiteral("Six_3_2"), QStringLiteral("6-Screen Split")},
        {QStringLiteral("QuadBalanced"), QStringLiteral("4 Screen Vertical Balanced")},
        {QStringLiteral("Eight_4_2"), QStringLiteral("8-Screen Split")},
    };
    return list;
}

void StatusMenu::initTrayMenu(const QStringList& monitorNames)
{
    m_menu->clear();
    QAction* open = m_menu->addAction(LocalizedStrings::localizedString(QStringLiteral("Open Dismora")));
    connect(open, &QAction::triggered, this, &StatusMenu::openRequested);
    m_monitors = m_menu->addMenu(LocalizedStrings::localizedString(QStringLiteral("Select Monitor")));
    for (int i = 0; i < monitorNames.size(); ++i) {
        QAction* item = m_monitors->addAction(monitorNames.at(i));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, i] { emit monitorSelected(i); });
    }
    m_layouts = m_menu->addMenu(LocalizedStrings::localizedString(QStringLiteral("Screen Split")));
    for (const auto& layout : layouts()) {
        QAction* item = m_layouts->addAction(LocalizedStrings::localizedString(layout.second));
        item->setCheckable(true);
        item->setData(layout.first);
        const QString id = layout.first;
        connect(item, &QAction::triggered, this, [this, id] { emit layoutSelected(id); });
    }
    m_menu->addSeparator();
    QAction* exit = m_menu->addAction(LocalizedStrings::localizedString(QStringLiteral("Exit")));
    connect(exit, &QAction::triggered, this, &StatusMenu::exitRequested);
    enableDisableMenuItem(!monitorNames.isEmpty());
}

void StatusMenu::updateSelectedMonitorTickMark(int currentIndex)
{
    if (!m_monitors)
        return;
    const auto items = m_monitors->actions();
    for (int i = 0; i < items.size(); ++i)
        items.at(i)->setChecked(i == currentIndex);
}

void StatusMenu::enableDisableMenuItem(bool enable)
{
    // Open and exit stay usable; the monitor's own items follow the monitor.
    if (m_monitors)
        m_monitors->setEnabled(enable);
    if (m_layouts)
        m_layouts->setEnabled(enable);
}

void StatusMenu::clearMonitorSubmenu()
{
    if (m_monitors)
        m_monitors->clear();
}

void StatusMenu::setLayoutTick(const QString& layoutId)
{
    if (!m_layouts)
        return;
    for (QAction* item : m_layouts->actions())
        item->setChecked(item->data().toString() == layoutId);
}
