#pragma once

#include <QPixmap>
#include <QRect>
#include <QVector>

class DMRMainWindowController;

// The tutorial's pictures, drawn from the main window's own widgets when the
// tutorial opens, so that they show this build's pages in the user's
// language. Each picture carries numbered markers over the controls that the
// page's explanations name.
class TutorialPictures {
public:
    struct Picture {
        QPixmap image;
        QVector<QRect> markers;  // marker k + 1's disc, in image coordinates
    };
    static const QColor& markerColour();
    // Tutorial page 1 (the split page), 2 (the picture page with the main
    // menu) or 3 (the preset page).
    static Picture render(const DMRMainWindowController& window, int page);
};
