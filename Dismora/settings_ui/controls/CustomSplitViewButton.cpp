/*
 * Gives the base button another set of looks and another title position, while mouse, keyboard and
 * painting code stay inherited. The base paintEvent() reaches the two overrides below through
 * virtual calls, so layoutLook(), not look(), decides what is drawn here.
 */
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"

CustomSplitViewButton::CustomSplitViewButton(QWidget* parent) : CustomImageButton(parent)
{
}

ControlGeometry::LayoutLook CustomSplitViewButton::layoutLook() const
{
    return ControlGeometry::layoutButtonLook(isEnabled(), isChecked(), m_mouseTrack, m_mousePointerInView,
                                             m_mouseClick);
}

void CustomSplitViewButton::chooseLook(const QPixmap** image, QColor* colour) const
{
    using ControlGeometry::LayoutLook;
    *colour = textColor;
    // Each look needs its case: paintEvent() passes in a null image pointer and dereferences it
    // afterwards, and no default is set before the switch.
    switch (layoutLook()) {
    case LayoutLook::Disabled: *image = &disableImage; *colour = Qt::lightGray; break;
    case LayoutLook::Click: *image = &clickImage; break;
    case LayoutLook::Focus: *image = &focusImage; break;
    case LayoutLook::Normal: *image = &normalImage; break;
    case LayoutLook::HighlightedClick: *image = &highlightedClickImage; break;
    case LayoutLook::HighlightedFocus: *image = &highlightedFocusImage; break;
    case LayoutLook::HighlightedNormal: *image = &highlightedNormalImage; break;
    }
}

QRectF CustomSplitViewButton::titleRect(const QSize& textSize) const
{
    return ControlGeometry::layoutButtonTitleRect(width(), height(), textSize.width(), textSize.height(), offsetX,
                                                  offsetY, centerAlignment);
}
