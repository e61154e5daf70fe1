// The Thunderbolt-4 controller update window: whether the update server
// holds newer controller firmware for the one monitor model that has the
// controller, and the window that offers its installer. Download saves the
// installer into the user's downloads folder and shows that folder; the
// user opens the installer. Every button continues with the monitor's own
// firmware.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class CustomImageButton;
class QLabel;
class QWidget;

class TBTFWUpdateWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kVendorId = 30;
    static constexpr int kModelId = 4377;

    static TBTFWUpdateWindowController& sharedInstance();

    // Whether newer controller firmware is known for the connected monitor:
    // the network is up and the server's version is above the installed one.
    // The bridge and the server are asked on a thread of their own; done
    // runs on context's thread.
    void TBTFWupdateSoftware(QObject* context, std::function<void(bool)> done);

    // Blocking parts of the check.
    static bool checkForTBTFirmwareFileOnServer(const QString& model);
    static std::optional<QString> getGoshenRidgeFirmwareVersionFromPlistFileWithModelName(const QString& name,
                                                                                          int vendorId, int modelId);
    static qint64 getServerVersion();
    // The controller version a server file name carries: the two hexadecimal
    // digits that end 4 characters before its end; -1 for any other text.
    static qint64 serverVersionFromName(QString name);
    // An installed version text's value: its leading hexadecimal digits, the
    // base in which the controller reports its version byte.
    static std::optional<qint64> installedVersionValue(const QString& text);
    // The server folder of the Thunderbolt-4 model, with a trailing "/".
    static QString serverFolder();

    void showTBT4FWUpdateWindow();
    void moveWindowCenter();
    // Closes the window and continues with the monitor's firmware.
    void showFWUpdate();
    void onCloseButtonClicked() { showFWUpdate(); }
    void onCancelButtonClicked() { showFWUpdate(); }
    void onDownloadButtonClicked();

    QWidget* window() const { return m_window; }
    bool isShown() const;
    CustomImageButton* downloadButton() const { return mDownloadBtn; }
    CustomImageButton* cancelButton() const { return mCancelBtn; }
    CustomImageButton* closeButton() const { return mCloseBtn; }

signals:
    // The installer was saved (path), or could not be fetched or saved (empty).
    void installerDownloaded(const QString& path);

private:
    TBTFWUpdateWindowController() = default;
    void build();
    static QString downloadInstaller();

    QPointer<QWidget> m_window;
    CustomImageButton* mCloseBtn = nullptr;
    CustomImageButton* mCancelBtn = nullptr;
    CustomImageButton* mDownloadBtn = nullptr;
    QLabel* mDescriptionText = nullptr;
};
