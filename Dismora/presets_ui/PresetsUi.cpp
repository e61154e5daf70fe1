/*
 * Supplies the shared parts of the presets windows and pages, from localised texts and fonts to a
 * styled window frame and its placement. childWindow turns a widget into a frameless tool window
 * and calls header for its title strip; the caller fills the returned layout and then places the
 * window with centreOver. Pages that need control over other windows call showWindowControlNotice
 * once their controls exist. Nothing is stored here, so each call reads the language and session
 * afresh.
 */
#include "Dismora/presets_ui/PresetsUi.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "platform/workspace/Workspace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace presetsui {

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

DMRMainWindowController& mainWindow()
{
    return DMRMainWindowController::sharedDMRMainWindowController();
}

bool windowControlOffered()
{
    return dmr::Workspace::instance().windowControl(false) != dmr::Workspace::WindowControl::NotOffered;
}

// The page must already have a QGridLayout holding its controls, because the notice goes into the
// first row after them.
bool showWindowControlNotice(QWidget* page, const char* key, QWidget* keep)
{
    if (windowControlOffered())
        return false;
    // Runs before the label is made, otherwise the notice would be hidden along with the controls.
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != keep)
            child->hide();
    }
    auto* grid = qobject_cast<QGridLayout*>(page->layout());
    auto* notice = new QLabel(text(key), page);
    notice->setObjectName(QStringLiteral("WindowControlNotice"));
    notice->setWordWrap(true);
    // Hidden controls take no room; the line stands under what is kept.
    const int row = grid->rowCount();
    // A stretch left on an earlier row would share the spare height; clearing them all gives it to
    // the notice's row.
    for (int r = 0; r < row; ++r)
        grid->setRowStretch(r, 0);
    grid->addWidget(notice, row, 0, 1, std::max(1, grid->columnCount()), Qt::AlignTop);
    grid->setRowStretch(row, 1);
    return true;
}

QFont languageFont(const PageFonts::Spec& chinese, const PageFonts::Spec& japanese, const PageFonts::Spec& other)
{
    const AppDelegate* d = AppDelegate::sharedInstance();
    switch (PageFonts::scriptFor(d ? d->getCurrentLanguage() : QString())) {
    case PageFonts::Script::Chinese: return PageFonts::font(chinese);
    case PageFonts::Script::Japanese: return PageFonts::font(japanese);
    case PageFonts::Script::Other: break;
    }
    return PageFonts::font(other);
}

CustomImageButton* button(const QString& title, QWidget* parent)
{
    auto* b = new CustomImageButton(parent);
    b->setText(title);
    b->cornerRadius = 4;
    b->setLookColours(QColor(236, 56, 104), QColor(246, 86, 134), QColor(194, 36, 84), QColor(236, 56, 104),
                      QColor(170, 170, 176));
    b->setMinimumSize(96, 30);
    return b;
}

QWidget* header(const QString& title, QWidget* parent, CustomImageButton** cross)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("HeaderStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(
        QStringLiteral("#HeaderStrip { background: #2b2b2b; } #HeaderStrip QLabel { color: white; "
                       "font-weight: bold; }"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(12, 6, 6, 6);
    // The stretch of 1 lets the title take the free width, which pushes the cross to the right
    // edge.
    layout->addWidget(new QLabel(title, strip), 1);
    *cross = CustomImageButton::closeButton(parent, strip);
    (*cross)->setAccessibleName(QStringLiteral("%1 %2").arg(title, text("CLOSE_BTN_LOC_REF")));
    layout->addWidget(*cross);
    return strip;
}

QVBoxLayout* childWindow(QWidget* window, const QString& name, const char* background, const QString& title,
                         CustomImageButton** cross)
{
    window->setObjectName(name);
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The window manager's and the assistive tools' name for it.
    window->setWindowTitle(title);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    window->setAttribute(Qt::WA_StyledBackground);
    // The selector repeats the object name set above, so the background reaches this window and
    // not its children.
    window->setStyleSheet(QStringLiteral("#%1 { background: %2; } QLabel { color: #202020; }")
                              .arg(name, QString::fromLatin1(background)));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(header(title, window, cross));
    return layout;
}

QPoint centredOrigin(const QRect& over, const QSize& own, int dropBy)
{
    // The sum stays fractional until the cast: x 100, width 801 and own width 300 give 350.5, cut
    // to 350.
    const auto x = static_cast<int>(over.x() + over.width() * 0.5 - own.width() * 0.5);
    const auto y = static_cast<int>(over.y() + over.height() * 0.5 - own.height() * 0.5 + dropBy);
    return {x, y};
}

void centreOver(QWidget* window, const QWidget* over, int dropBy)
{
    // The size must be fitted first, since the origin is worked out from it.
    window->adjustSize();
    window->move(centredOrigin(over->geometry(), window->size(), dropBy));
}

}  // namespace presetsui
