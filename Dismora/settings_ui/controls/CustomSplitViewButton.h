#pragma once

#include "Dismora/settings_ui/controls/CustomImageButton.h"

// The layout button of the screen-split page: a second image set for the on
// state, one title colour, and the title placed without the image button's
// extra offset. Clicks behave as the image button's.
class CustomSplitViewButton : public CustomImageButton {
    Q_OBJECT
public:
    explicit CustomSplitViewButton(QWidget* parent = nullptr);

    QPixmap highlightedNormalImage, highlightedSelectedImage, highlightedClickImage, highlightedFocusImage;

    ControlGeometry::LayoutLook layoutLook() const;

protected:
    void chooseLook(const QPixmap** image, QColor* colour) const override;
    QRectF titleRect(const QSize& textSize) const override;
};
