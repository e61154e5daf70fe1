#pragma once

#include "Dismora/settings_ui/PageFonts.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class CustomImageButton;
class DMRMainWindowController;
class QVBoxLayout;

// What the windows of application presets and positions share: localised
// texts, their buttons and header strip, and placement over the main window.
namespace presetsui {

QString text(const char* key);
DMRMainWindowController& mainWindow();
// The font of a text by the user's language: Chinese, Japanese, any other.
QFont languageFont(const PageFonts::Spec& chinese, const PageFonts::Spec& japanese, const PageFonts::Spec& other);
// A titled button in the product's colours.
CustomImageButton* button(const QString& title, QWidget* parent);
// The dark header strip with a title and a close cross; *cross receives the cross.
QWidget* header(const QString& title, QWidget* parent, CustomImageButton** cross);
// Makes window a child window (a frameless top-level window above the main
// window) with its name, background and header strip; answers the layout
// that its content goes into, the header already in it.
QVBoxLayout* childWindow(QWidget* window, const QString& name, const char* background, const QString& title,
                         CustomImageButton** cross);
// Origin of a window of size own centred over the frame over and dropBy
// points lower (a larger y), each coordinate truncated to a whole point.
QPoint centredOrigin(const QRect& over, const QSize& own, int dropBy);
// Moves window there over the widget over, its size fitted to its content.
void centreOver(QWidget* window, const QWidget* over, int dropBy = 0);

// False where the session offers no application control over others'
// windows (a Wayland session): layouts, application positions and the front
// window of presets cannot be built there.
bool windowControlOffered();
// Where it is not offered, a page that needs it shows the one line of key
// instead of its controls; keep stays in view. True when the page shows it.
bool showWindowControlNotice(QWidget* page, const char* key, QWidget* keep = nullptr);

// Hides a child window and lets it go; the pointer is empty afterwards.
template <class Window>
void dismiss(QPointer<Window>& window)
{
    if (!window)
        return;
    window->hide();
    window->deleteLater();
    window = nullptr;
}

}  // namespace presetsui
