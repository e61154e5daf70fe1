/*
 * Maps pointer positions to slider values and values back to the drawn knob. knobRect() and
 * valueAt() are inverses over the same track, the width less the 16 pixel knob, so they must
 * change together or the knob drifts from the pointer. Mouse input ends in setValue(), whose
 * valueChanged() is passed on as userMoved() unless m_quiet is raised.
 */
#include "Dismora/settings_ui/controls/CustomSlider.h"

#include "Dismora/settings_ui/controls/ControlGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

CustomSlider::CustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setAttribute(Qt::WA_Hover);
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        if (!m_quiet)
            emit userMoved(value);
    });
}

// The flag works because valueChanged() is delivered inside setValue(). A plain setValue() from a
// page would be reported as a user's move.
void CustomSlider::setValueQuietly(int value)
{
    m_quiet = true;
    setValue(value);
    m_quiet = false;
}

QRectF CustomSlider::knobRect() const
{
    // An empty range would divide by zero; with 1 the knob rests at the left. At width 216 and
    // range 0 to 100, value 25 gives x = 200 * 25 / 100 = 50.
    const double span = maximum() > minimum() ? maximum() - minimum() : 1;
    const double x = (width() - 16) * (value() - minimum()) / span;
    return {x, height() / 2.0 - 14, 16, 28};
}

int CustomSlider::valueAt(double x) const
{
    const double track = width() > 16 ? width() - 16 : 1;
    // Subtracting 8 puts the knob's centre under the pointer: at width 216, x = 58 gives 50 / 200
    // = 0.25, value 25 of 100.
    const double fraction = std::clamp((x - 8) / track, 0.0, 1.0);
    return minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum())));
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    setSliderDown(true);
    setValue(valueAt(event->position().x()));
    update();
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (isSliderDown())
        setValue(valueAt(event->position().x()));
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isSliderDown())
        return;
    // Set before the slider goes up, so that listeners of sliderReleased() read the final value.
    setValue(valueAt(event->position().x()));
    setSliderDown(false);
    update();
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled()) {
        m_barRect = QRectF(0, height() / 2.0 - 4, width(), 4);
        m_knobRect = knobRect();
    }
    const ControlGeometry::SliderBar bar =
        ControlGeometry::sliderBar(m_barRect, m_knobRect, value(), minimum(), maximum());
    const QColor pattern(210, 210, 214);
    painter.fillRect(bar.filled, isEnabled() ? QColor(231, 117, 151) : pattern);
    painter.fillRect(bar.pattern, pattern);
    const QRectF circle = ControlGeometry::sliderKnobCircle(m_knobRect);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    QColor knob = Qt::gray;
    if (isEnabled())
        knob = isSliderDown() ? QColor(231, 117, 151) : QColor(194, 193, 214);
    painter.fillRect(circle, knob);
    if (isEnabled())
        setToolTip(ControlGeometry::sliderToolTip(m_identifier, value()));
}

void CustomSlider::enterEvent(QEnterEvent* event)
{
    setToolTip(QString::number(value()));
    QSlider::enterEvent(event);
}
