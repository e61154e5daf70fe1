#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QSystemTrayIcon;

// The status-bar item and its menu: Open, the monitor submenu, the
// screen-split submenu and Exit. Where the desktop has a tray the menu hangs
// on a tray icon; otherwise the main window's top bar offers it. Monitor
// items carry their display ID, layout items their layout identifier.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    struct Monitor {
        std::uint32_t displayId = 0;
        QString name;
    };

    explicit StatusMenu(QObject* parent = nullptr);
    ~StatusMenu() override;

    // Empties and refills the menu for these monitors; the monitor and
    // screen-split submenus are there only while a monitor is listed.
    void initTrayMenu(const QList<Monitor>& monitors, std::uint32_t currentDisplayId);
    void updateSelectedMonitorTickMarkInTrayMenu(std::uint32_t currentDisplayId);
    // Ticks every layout item of that identifier, unticks the others.
    void updateScreenSplitMenu(const QString& layoutId);
    // Everything but Open and Exit follows enable.
    void enableDisableMenuItem(bool enable);
    // Everything but Open follows enable.
    void enableDisableAllMenuDuringFWUPdate(bool enable);
    // Detaches the menu from the tray item (true) or attaches it again.
    void hideMenu(bool hide);
    void changeTrayMenuIcon(bool enable);
    // Empties the monitor submenu (before a re-initialisation).
    void clearMonitorSubmenu();

    QMenu* menu() const { return m_menu.get(); }
    bool hasTrayIcon() const { return m_tray != nullptr; }
    QMenu* monitorSubmenu() const { return m_monitors; }
    QMenu* screenSplitSubmenu() const { return m_layouts; }
    QAction* openItem() const { return m_open; }
    QAction* exitItem() const { return m_exit; }
    // The image the tray item shows: "DMR_128_128" or "DMR_D_128_128".
    QString trayImage() const { return m_trayImage; }
    bool isMenuAttached() const { return m_attached; }

    // The 13 layouts in the menu's order, each with the label of its region
    // arrangement (the identifier names the side of the single large region,
    // the label the side of the two smaller ones).
    static const QList<QPair<QString, QString>>& layouts();
    static QString labelOf(const QString& layoutId);

signals:
    void openRequested();
    // A monitor item other than the current one.
    void monitorSelected(std::uint32_t displayId);
    void layoutSelected(const QString& layoutId);
    void exitRequested();

private:
    void addMonitorListTrayMenu(const QList<Monitor>& monitors, std::uint32_t currentDisplayId);
    void addScreensplitTrayMenu(bool anyMonitor);
    void attach();

    std::unique_ptr<QMenu> m_menu;
    QPointer<QMenu> m_monitors;
    QPointer<QMenu> m_layouts;
    QAction* m_open = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_screenSplitItem = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_trayImage;
    bool m_attached = true;
    std::uint32_t m_currentDisplayId = 0;
};
