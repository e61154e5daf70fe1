/*
 * Shows the HTML manual in a single window that is hidden and reused. Each showing centres the
 * window on the main one, then loadWebView() picks a page by language through manualPath() and
 * gives it to the browser. Clicked links come back to followLink(), which measures them against
 * the folder of m_loadedPath, so that path has to be set before a link can be followed. A
 * notification from the settings window hides the manual too.
 */
#include "Dismora/settings_ui/QVHelpManualWindowController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QFileInfo>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One row of the language table: a code matches when it equals the first string, ignoring case, or
// contains the second, with case respected.
struct HelpFolder {
    const char* equal;
    const char* containing;
    const char* folder;
};

// The manual's pages and pictures are shipped files: read like every other,
// so that a FIFO or device among them cannot block the window.
class ManualBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override
    {
        // Pictures and links in a page are usually relative, so they are resolved against the page
        // now shown before the test for a local file.
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (!url.isLocalFile())
            return QTextBrowser::loadResource(type, name);
        QByteArray bytes;
        QString error;
        if (!AppResources::readFile(url.toLocalFile(), &bytes, &error)) {
            qWarning("help manual: %s", qPrintable(error));
            // An invalid QVariant tells the browser that the resource is missing; the rest of the
            // page can still be shown.
            return QVariant();
        }
        return bytes;
    }
};

// Order matters. The English row stays first because manualPath() falls back to row 0, and "pt-PT"
// stands before the bare "pt", which any code containing "pt" would match: "pt-PT" gets the
// Portuguese folder, "pt-AO" the Brazilian one.
const HelpFolder kFolders[] = {
    {"en", "en-", "/Help/English"},
    {"de", "de-", "/Help/German"},
    {"es", "es-", "/Help/Spanish"},
    {"fr", "fr-", "/Help/French"},
    {"it", "it-", "/Help/Italian"},
    {"ja", "ja-", "/Help/Japanese"},
    {"ko", "ko-", "/Help/Korean"},
    {"nl", "nl-", "/Help/Dutch"},
    {"pt-PT", "pt-PT-", "/Help/Portuguese"},
    {"ru", "ru-", "/Help/Russian"},
    {"zh-Hans", "zh-Hans", "/Help/Chinese_Simplified"},
    {"zh-Hant", "zh-Hant", "/Help/Chinese_Traditional"},
    {"pt-BR", "pt-BR", "/Help/Portuguese_Brazil"},
    {"pt", "pt", "/Help/Portuguese_Brazil"},
};

}  // namespace

QVHelpManualWindowController& QVHelpManualWindowController::sharedInstance()
{
    // Built on the first call, when the constructor also asks for the main window to use as
    // parent.
    static QVHelpManualWindowController* instance = new QVHelpManualWindowController();
    return *instance;
}

QString QVHelpManualWindowController::manualPath(const QString& resourceDir, const QString& language)
{
    const auto page = [&resourceDir](const char* folder) {
        return resourceDir + QLatin1String(folder) + QStringLiteral("/Overview.html");
    };
    for (const HelpFolder& row : kFolders) {
        if (language.compare(QLatin1String(row.equal), Qt::CaseInsensitive) == 0
            || language.contains(QLatin1String(row.containing), Qt::CaseSensitive)) {
            if (QFileInfo(page(row.folder)).isFile())
                return page(row.folder);
            // The first matching row decides. If its folder has no page, later rows are not tried:
            // "pt-PT" without its manual reads English, not the Brazilian text.
            break;
        }
    }
    // A language without a manual of its own reads the English one, as the
    // rest of the interface falls back to English.
    return page(kFolders[0].folder);
}

// A dialog of the main window, which the window manager keeps above it.
QVHelpManualWindowController::QVHelpManualWindowController()
    : QWidget(DMRMainWindowController::sharedDMRMainWindowController().window(), Qt::Dialog)
{
    setObjectName(QStringLiteral("QVHelpManualWindowController"));
    setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("SETTINGS_LINK_BTN_HELPMANUAL_LOC_REF")));
    // The accessible name is set first because the window title and the header label below both
    // copy it.
    setWindowTitle(accessibleName());
    resize(720, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: #202020; color: white;"));
    auto* headerLayout = new QHBoxLayout(header);
    auto* title = new QLabel(accessibleName(), header);
    auto* close = CustomImageButton::closeButton(this, header);
    close->setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("close")));
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(close);
    layout->addWidget(header);
    m_cObjWebView = new ManualBrowser(this);
    // Links are followed here, and only to files of the manual's folder.
    m_cObjWebView->setOpenLinks(false);
    m_cObjWebView->setOpenExternalLinks(false);
    layout->addWidget(m_cObjWebView, 1);
    connect(m_cObjWebView, &QTextBrowser::anchorClicked, this, &QVHelpManualWindowController::followLink);
    connect(close, &QAbstractButton::clicked, this, &QVHelpManualWindowController::closeHelpManualWindow);
    // It goes with the settings window that opened it.
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"), this,
                                                     [this](const QVariantMap&) { closeHelpManualWindow(); });
}

void QVHelpManualWindowController::showHelpManualWindow()
{
    QWidget* main = DMRMainWindowController::sharedDMRMainWindowController().window();
    const QRect frame = main ? main->frameGeometry() : QRect();
    // Centres this window on the main window's frame. With a frame at 100, 50 of 1200 by 800 and
    // this window at 720 by 560, x is 100 + 600 - 360 = 340 and y is 50 + 400 - 280 + 12 = 182, 12
    // pixels below the true centre.
    const int x = static_cast<int>(std::trunc(frame.x() + frame.width() / 2.0 - width() / 2.0));
    const int y = static_cast<int>(std::trunc(frame.y() + frame.height() / 2.0 - height() / 2.0 + 12));
    move(x, y);
    show();
    raise();
    activateWindow();
    loadWebView();
}

void QVHelpManualWindowController::loadWebView()
{
    const QString language =
        AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->getCurrentLanguage() : LocalizedStrings::uiLanguage();
    // Kept in a member because followLink() takes the permitted folder from it, even after the
    // browser has moved on to another page.
    m_loadedPath = manualPath(AppResources::resourceDir(), language);
    m_cObjWebView->setSearchPaths({QFileInfo(m_loadedPath).absolutePath()});
    m_cObjWebView->setSource(QUrl::fromLocalFile(m_loadedPath));
}

void QVHelpManualWindowController::followLink(const QUrl& url)
{
    // A link such as "#setup" has only a fragment: it scrolls within the current page and loads
    // nothing.
    if (url.scheme().isEmpty() && url.path().isEmpty()) {
        m_cObjWebView->scrollToAnchor(url.fragment());
        return;
    }
    const QUrl target = m_cObjWebView->source().resolved(url);
    // Canonical paths have symbolic links and ".." resolved, so a link cannot leave the folder by
    // either. The path is empty for a file that does not exist, and such a link is ignored.
    const QString root = QFileInfo(QFileInfo(m_loadedPath).absolutePath()).canonicalFilePath();
    const QString file = QFileInfo(target.toLocalFile()).canonicalFilePath();
    // The added slash keeps a sibling such as "English2" from passing as part of "English". An
    // empty root is refused first, since the prefix would then be a bare "/" and match every
    // absolute path.
    if (target.isLocalFile() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/')))
        m_cObjWebView->setSource(target);
}

void QVHelpManualWindowController::closeHelpManualWindow()
{
    // Hidden, not deleted: sharedInstance() hands out the same object for the next showing.
    hide();
}
