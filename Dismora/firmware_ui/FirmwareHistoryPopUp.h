// The firmware history window of the current monitor: one row per recorded
// update, newest first, or a text when there is none.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class CustomImageButton;
class QLabel;
class QTableWidget;

// One row: the monitor's name, when it was updated, the release and the notice.
class FirmwareHistoryCell : public QWidget {
    Q_OBJECT
public:
    explicit FirmwareHistoryCell(QWidget* parent = nullptr);

    // Setters and getters work on the label itself; the cell keeps no second copy of the text.
    void updateMonitorName(const QString& text);
    QString readMonitorName() const;
    QLabel* readTextFieldMonitorName() const { return m_txtMonitorName; }
    void updateFWUpdatedDate(const QString& text);
    QString readFWUpdatedDate() const;
    QLabel* readTextFieldFWUpdatedDate() const { return m_txtFWUpdatedDate; }
    void updateFWReleaseDate(const QString& text);
    QString readFWReleaseDate() const;
    QLabel* readTextFieldFWReleaseDate() const { return m_txtFWReleaseDate; }
    void updateNotice(const QString& text);
    QString readNotice() const;
    QLabel* readTextFieldNotice() const { return m_txtNotice; }

private:
    // The labels are children of the cell and are deleted with it, so these pointers do not own
    // them.
    QLabel* m_txtMonitorName = nullptr;
    QLabel* m_txtFWUpdatedDate = nullptr;
    QLabel* m_txtFWReleaseDate = nullptr;
    QLabel* m_txtNotice = nullptr;
};

class FirmwareHistoryPopUp : public QObject {
    Q_OBJECT
public:
    // The constructor is private, so this is the way to reach the one instance.
    static FirmwareHistoryPopUp& sharedWindowController();
    void showHistoryWindow();
    void closeHistoryWindow();
    bool readIsShown() const { return m_bIsShown; }
    // Only stores the flag and neither shows nor hides anything. isWindowVisible asks the widget
    // itself.
    void updateIsShown(bool shown) { m_bIsShown = shown; }
    // Reads the log again and refills the window if there is one.
    void retrieveFWLog();
    bool isWindowVisible() const;
    // Needs a built window, because it uses the table without testing for it. retrieveFWLog makes
    // that test first.
    void refreshTableView();
    void moveWindowsToCenter();

    // The texts and height of a stored record's row.
    struct RowTexts {
        QString monitorName, updatedDate, release, notice;
    };
    // Both functions are static and work from the record alone, so they can be called without a
    // window.
    static RowTexts rowTexts(const QVariantMap& record);
    static double rowHeight(const QVariantMap& record);

    // Null until the first showHistoryWindow. The same holds for the widgets returned below.
    QWidget* window() const { return m_window; }
    QTableWidget* tableView() const { return m_objTableView; }
    QLabel* noHistoryText() const { return m_txtNoHistory; }
    CustomImageButton* crossButton() const { return m_btnXClose; }
    CustomImageButton* closeButton() const { return m_btnClose; }
    const QVariantList& records() const { return m_arrFWLog; }

private:
    FirmwareHistoryPopUp() = default;
    void build();

    // The main window is the parent and may delete this one; the QPointer then turns null.
    QPointer<QWidget> m_window;
    // This pointer and the other widget pointers belong to the window's children, so they may be
    // used only while m_window is set. build() assigns them anew.
    QLabel* m_lblTitle = nullptr;
    QLabel* m_txtNoHistory = nullptr;
    CustomImageButton* m_btnXClose = nullptr;
    CustomImageButton* m_btnClose = nullptr;
    QTableWidget* m_objTableView = nullptr;
    QVariantList m_arrFWLog;
    bool m_bIsShown = false;
};
