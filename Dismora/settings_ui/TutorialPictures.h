#pragma once

#include <QPixmap>
#include <QRect>
#include <QVector>

class DMRMainWindowController;

// The tutorial's pictures, drawn from the main window's own widgets when the
// tutorial opens, so that they show this build's pages in the user's
// language and as the user would find them for the current monitor. Each
// picture carries numbered markers over the controls that the page's
// explanations name, where the window shows them.
class TutorialPictures {
public:
    struct Picture {
        QPixmap image;
        // Marker k + 1's disc, in image coordinates; a null rectangle where
        // the control is not shown (a tab that the menu level hides).
        QVector<QRect> markers;
    };
    static const QColor& markerColour();
    // Tutorial page 1 (the split page), 2 (the picture page with the main
    // menu) or 3 (the preset page), each set up for the current monitor
    // first, as showing it would.
    static Picture render(const DMRMainWindowController& window, int page);

private:
    static void setUp(const DMRMainWindowController& window, int page);
};
