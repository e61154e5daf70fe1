#pragma once

#include <QRectF>
#include <QString>

// Where the self-drawn controls put their parts, as plain functions of sizes
// and flags so that every rule can be checked without drawing.
namespace ControlGeometry {

// What an image button shows, from its flags at drawing time.
enum class ButtonLook { Disabled, Selected, Click, Focus, Normal };
ButtonLook imageButtonLook(bool enabled, bool on, bool tracking, bool inside, bool pressed);

// What a layout button shows: the plain image set while off, the
// highlighted set while on.
enum class LayoutLook { Disabled, Click, Focus, Normal, HighlightedClick, HighlightedFocus, HighlightedNormal };
LayoutLook layoutButtonLook(bool enabled, bool on, bool tracking, bool inside, bool pressed);

// The title's x: centred less offsetX, or at offsetX; truncated toward zero.
double titleX(double width, double textWidth, double offsetX, bool centred);

// Image button title: (x, trunc(H/2 - th/2 - offsetY) + 2, W - x - 15, H).
QRectF imageButtonTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred);
// Layout button title: no +2, and the full width and height.
QRectF layoutButtonTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred);

// The switch's knob: 0.96 H square, 0.02 H from the left (off) or from the
// right (on).
QRectF switchKnobRect(double w, double h, bool on);
// The switch's title; an off title too wide for the space beside the knob
// starts right of the knob.
QRectF switchTitleRect(double w, double h, double tw, double th, double offsetX, double offsetY, bool centred, bool on);

// The slider bar splits at the knob's centre line: the filled part left of it
// (empty at the minimum), the pattern part right of it (empty at the maximum).
struct SliderBar {
    QRectF filled;
    QRectF pattern;
};
SliderBar sliderBar(const QRectF& bar, const QRectF& knob, double value, double minimum, double maximum);
// The 16 x 16 round knob inside the knob rectangle.
QRectF sliderKnobCircle(const QRectF& knob);

// The slider's tool tip by its identifier.
QString sliderToolTip(const QString& identifier, double value);

}  // namespace ControlGeometry
