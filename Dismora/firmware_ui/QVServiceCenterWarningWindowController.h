// The service-centre warning: for users in Canada, the United States and
// Korea, whether a connected monitor is on the region's list of serial
// numbers on the update server, and the window that tells the user so.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CustomImageButton;
class QLabel;
class QTextBrowser;
class QWidget;

class QVServiceCenterWarningWindowController : public QObject {
    Q_OBJECT
public:
    enum class Region { None, Canada, UnitedStates, Korea };

    // One row of the region table.
    struct RegionRow {
        Region region = Region::None;
        QString country;
        QStringList timeZones;
        QString productLine;
        QList<int> productIds;
        QString listPath;  // on the update server
        QString resource;  // the region's text
        int textHeight = 0;
        int windowHeight = 0;
    };

    // What the match needs of one listed monitor.
    struct Monitor {
        QString modelName;
        QString productId;
        QString serialNumber;
    };

    static QVServiceCenterWarningWindowController& sharedInstance();

    // "GMT" + sign + hours + ":" + minutes of a standard offset.
    static QString timeZoneName(int offsetSeconds);
    static QList<RegionRow> regionTable();
    // The region of the user's country, none for any other country.
    static std::optional<RegionRow> regionForCountry(const QString& country);
    static bool verifyTimeZone(const RegionRow& row, const QString& timeZone);
    static long getSerialNumberFromNotationWithString(const QString& notation);
    // The decoded serials of a list file; empty when the bytes are no UTF-8.
    static QList<qint64> decodeSerialList(const QByteArray& bytes);
    static bool matches(const RegionRow& row, const QList<Monitor>& monitors, const QList<qint64>& serials);

    // The gate and the match for the listed monitors: done(true) when one
    // of them is on its region's list. The list is fetched off the interface
    // thread; done runs on context's thread.
    void checkServiceCenterWarning(QObject* context, std::function<void(bool)> done);
    // Shows the warning over the main window; the later popups of the chain
    // wait for it from now on.
    void showServiceWindow();
    void moveWindowCenter();
    // OK and the cross alike.
    void onOKButtonClicked();
    void onCloseButtonClicked() { onOKButtonClicked(); }

    QWidget* window() const { return m_window; }
    QTextBrowser* descriptionView() const { return m_cDescriptiontextView; }
    CustomImageButton* okButton() const { return m_cOkBtn; }
    CustomImageButton* closeButton() const { return m_cCloseBtn; }

private:
    QVServiceCenterWarningWindowController() = default;
    void build();
    static QList<Monitor> listedMonitors();

    QPointer<QWidget> m_window;
    CustomImageButton* m_cCloseBtn = nullptr;
    CustomImageButton* m_cOkBtn = nullptr;
    QLabel* m_cHeaderTitleField = nullptr;
    QLabel* m_cSubTitleField = nullptr;
    QTextBrowser* m_cDescriptiontextView = nullptr;
};
