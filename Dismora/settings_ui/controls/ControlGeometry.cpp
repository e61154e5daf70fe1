/*
 * Computes the looks and rectangles of hand-drawn controls from their arguments alone; nothing
 * here paints or keeps state. The button functions turn state flags into a look, and the title
 * rectangles share titleX and titleY, to which the image button and the switch add their own
 * shifts.
 */
#include "Dismora/settings_ui/controls/ControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace ControlGeometry {

ButtonLook imageButtonLook(bool enabled, bool on, bool tracking, bool inside, bool pressed)
{
    if (!enabled)
        return ButtonLook::Disabled;
    // Selected wins over the pointer, so a button that is on shows neither hover nor press.
    if (on)
        return ButtonLook::Selected;
    if (tracking && inside)
        return pressed ? ButtonLook::Click : ButtonLook::Focus;
    return ButtonLook::Normal;
}

// Unlike the image button, a button that is on keeps separate hover and press looks.
LayoutLook layoutButtonLook(bool enabled, bool on, bool tracking, bool inside, bool pressed)
{
    if (!enabled)
        return LayoutLook::Disabled;
    const bool hover = tracking && inside;
    if (on)
        return hover ? (pressed ? LayoutLook::HighlightedClick : LayoutLook::HighlightedFocus)
                     : LayoutLook::HighlightedNormal;
    return hover ? (pressed ? LayoutLook::Click : LayoutLook::Focus) : LayoutLook::Normal;
}

// Centred, the offset moves the text left; otherwise it is the left edge itself. Width 100, text
// 41 and offset 0 give 29.5, cut to 29.
double titleX(double width, double textWidth, double offsetX, bool centred)
{
    return std::trunc(centred ? width / 2 - textWidth / 2 - offsetX : offsetX);
}

namespace {

double titleY(double height, double textHeight, double offsetY)
{
    return std::trunc(height / 2 - textHeight / 2 - offsetY);
}

}  // namespace

QRectF imageButtonTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred)
{
    const double x = titleX(w, tw, offsetX, centred);
    // The width ends the title 15 short of the right edge, wherever it starts.
    return {x, titleY(h, th, offsetY) + 2, w - x - 15, h};
}

QRectF layoutButtonTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred)
{
    return {titleX(w, tw, offsetX, centred), titleY(h, th, offsetY), w, h};
}

QRectF switchKnobRect(double w, double h, bool on)
{
    // For 60 x 30 and on, x is 30.6 and the knob 28.8 wide, ending at 59.4: the same 0.6 margin as
    // on the left when off.
    const double x = on ? w - h + 0.02 * h : 0.02 * h;
    return {x, 0.02 * h, 0.96 * h, 0.96 * h};
}

QRectF switchTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred, bool on)
{
    const double xi = titleX(w, tw, offsetX, centred);
    const double ty = titleY(h, th, offsetY);
    if (on)
        return {xi - 5, ty + 3, w - xi, h};
    // A text too long to centre beside the knob starts right after it. At 100 x 30 that means
    // wider than 55.
    if (tw > w - h - 15)
        return {h, ty, w - h, h};
    return {xi, ty + 3, w - xi, h};
}

SliderBar sliderBar(const QRectF& bar, const QRectF& knob, double value, double minimum, double maximum)
{
    // Both parts meet at the knob's centre; at either end of the range one of them stays empty.
    const double c = knob.x() + knob.width() / 2;
    SliderBar parts;
    // Exact comparisons: a value a hair above the minimum still shows a sliver.
    if (value != minimum)
        parts.filled = QRectF(0, bar.y() + 2, c, bar.height());
    if (value != maximum)
        parts.pattern = QRectF(c, bar.y() + 2, bar.width() - c, bar.height());
    return parts;
}

QRectF sliderKnobCircle(const QRectF& knob)
{
    return {knob.x(), knob.y() + 6, 16, 16};
}

QString sliderToolTip(const QString& identifier, double value)
{
    if (identifier == QLatin1String("TRANSPARENCY_SLIDER_IDENTIFIER")) {
        // Integer division rounds down to tens: 0.78 gives 78, then 70. Values above 1 are capped
        // at 100.
        const int percent = std::min(static_cast<int>(value * 100) / 10 * 10, 100);
        return QString::asprintf("Transparency: %d%%", percent);
    }
    if (identifier == QLatin1String("MONITOR_CONTROL_BLACKSTABILIZER_IDENTIFIER"))
        return QString::asprintf("%d", static_cast<int>(value));
    return QString::number(value);
}

}  // namespace ControlGeometry
