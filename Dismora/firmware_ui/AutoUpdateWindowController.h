// The application's own update check: the version file the update server
// publishes for the application, its grammar, and the window that offers
// the newer package (Download opens its address in the user's browser).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class CustomImageButton;
class QLabel;
class QWidget;

// The version file's text: "Dismora", "_", a dotted version whose first two
// numbers are major and minor, and the extension "zip" in any letter case.
namespace ApplicationVersionFile {

inline constexpr const char* kFolder = "/ZadudoviRovoviz/dismora/mac/2.0/";
inline constexpr const char* kName = "DismoraLatestVersion.txt";

struct Version {
    int major = 0;
    int minor = 0;
    bool hasMinor = false;  // the version has at least two dotted components
};

// The version a text names; none when it breaks the grammar.
std::optional<Version> parse(const QString& text);
// Whether the text names a newer version than installed ("major.minor...").
bool isNewer(const QString& text, const QString& installed);
// The package's address on the configured update server; none unless the
// text follows the grammar and is a plain file name.
std::optional<QUrl> packageUrl(const QString& text);
// The version file's text, fetched off the interface thread; none when it
// could not be fetched or is no UTF-8.
std::optional<QString> fetch();

}  // namespace ApplicationVersionFile

class AutoUpdateWindowController : public QObject {
    Q_OBJECT
public:
    explicit AutoUpdateWindowController(QObject* parent = nullptr);
    ~AutoUpdateWindowController() override;

    void showWindow();
    void onDownloadButtonClicked();
    void onCancelButtonClicked();

    QWidget* window() const { return m_window.get(); }
    CustomImageButton* downloadButton() const { return m_cObjDownloadBtnPtr; }
    CustomImageButton* cancelButton() const { return m_cObjCancelBtnPtr; }
    CustomImageButton* crossButton() const { return m_cObjCrossBtnPtr; }

signals:
    // Download asked the desktop to open the package's address (empty when
    // the server named none that may be opened).
    void packageAddressOpened(const QUrl& url);

private:
    void close();

    std::unique_ptr<QWidget> m_window;
    QLabel* m_cObjSoftwareUpdateTextFieldPtr = nullptr;
    CustomImageButton* m_cObjCrossBtnPtr = nullptr;
    CustomImageButton* m_cObjCancelBtnPtr = nullptr;
    CustomImageButton* m_cObjDownloadBtnPtr = nullptr;
};
