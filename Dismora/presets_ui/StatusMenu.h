#pragma once

#include <QObject>
#include <QPointer>
#include <QMenu>
#include <QStringList>

#include <memory>

class QAction;
class QSystemTrayIcon;

// The status-bar item and its menu: open, the monitor submenu, the
// screen-split submenu and exit. Where the desktop has a tray the menu hangs
// on a tray icon; otherwise the main window offers it.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    explicit StatusMenu(QObject* parent = nullptr);
    ~StatusMenu() override;

    // Rebuilds the menu for these monitor names; items are enabled when a
    // maker's monitor is listed.
    void initTrayMenu(const QStringList& monitorNames);
    void updateSelectedMonitorTickMark(int currentIndex);
    void enableDisableMenuItem(bool enable);
    // Empties the monitor submenu (before a re-initialisation).
    void clearMonitorSubmenu();
    void setLayoutTick(const QString& layoutId);

    QMenu* menu() const { return m_menu.get(); }
    bool hasTrayIcon() const { return m_tray != nullptr; }
    QMenu* monitorSubmenu() const { return m_monitors; }

    // The 13 layouts with the labels the menu shows.
    static const QList<QPair<QString, QString>>& layouts();

signals:
    void openRequested();
    void monitorSelected(int index);
    void layoutSelected(const QString& layoutId);
    void exitRequested();

private:
    std::unique_ptr<QMenu> m_menu;
    QPointer<QMenu> m_monitors;
    QPointer<QMenu> m_layouts;
    QSystemTrayIcon* m_tray = nullptr;
};
