/*
 * Draws a pill-shaped switch and flips it on a left click or Space. Unlike CustomImageButton it
 * changes its own checked state: mouse release and key press both go through toggleAndAct(), which
 * flips first and reports afterwards, so listeners already read the new state. The mouse handlers
 * do not call the base class, which would otherwise toggle the state itself.
 */
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"

#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/controls/ControlGeometry.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CustomSwitchButton::CustomSwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Wide enough, with the title nudged right, that neither "On" nor "Off"
    // runs under the knob.
    setFixedSize(sizeHint());
    // The offset is subtracted from the centred position, so a negative value moves the title to
    // the right, here by 3 pixels.
    offsetX = -3;
}

void CustomSwitchButton::setTracking(bool tracking)
{
    m_mouseTrack = tracking;
    update();
}

QString CustomSwitchButton::stateTitle() const
{
    const QString key = QLatin1String(isChecked() ? "TOGGLE_BTN_TITLE_ON_LOC_REF" : "TOGGLE_BTN_TITLE_OFF_LOC_REF");
    const QString title = LocalizedStrings::localizedString(key);
    // A lookup that gives back the key itself counts as no translation; the switch then shows no
    // title instead of a raw key.
    return title == key ? QString() : title;
}

QSize CustomSwitchButton::sizeHint() const
{
    return {72, 26};
}

void CustomSwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const bool on = isChecked();
    QColor fill = on ? selectedColor : normalColor;
    QColor title = Qt::white;
    QColor knob = knobColor;
    if (!isEnabled()) {
        fill = Qt::gray;
        title = Qt::lightGray;
        knob = Qt::lightGray;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.setBrush(knob);
    // The radius is half the knob's side of 0.96 h, which makes it a circle: at height 26 the side
    // is 24.96 and the radius 12.48.
    painter.drawRoundedRect(ControlGeometry::switchKnobRect(w, h, on), 0.48 * h, 0.48 * h);
    const QString text = stateTitle();
    if (!text.isEmpty()) {
        const QSize size = fontMetrics().size(Qt::TextSingleLine, text);
        painter.setPen(title);
        painter.setFont(font());
        painter.drawText(ControlGeometry::switchTitleRect(w, h, size.width(), size.height(), offsetX, offsetY,
                                                          centerAlignment, on),
                         Qt::AlignLeft | Qt::AlignTop, text);
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 120, 215), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), h / 2 - 1, h / 2 - 1);
    }
}

void CustomSwitchButton::enterEvent(QEnterEvent*)
{
    if (isEnabled() && m_mouseTrack)
        m_mousePointerInView = true;
    update();
}

void CustomSwitchButton::leaveEvent(QEvent*)
{
    m_mousePointerInView = false;
    update();
}

// Only the entry is noted here, for a switch that appeared under the pointer. The flip waits for a
// release inside, so sliding off before letting go cancels it.
void CustomSwitchButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_mousePointerInView && isEnabled() && m_mouseTrack
        && rect().contains(event->position().toPoint()))
        m_mousePointerInView = true;
}

// The second press is swallowed, but its release still reaches mouseReleaseEvent(), so a double
// click flips the switch twice and ends in the state it began with.
void CustomSwitchButton::mouseDoubleClickEvent(QMouseEvent*) {}

void CustomSwitchButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Enabled and tracking are asked again here: a switch greyed or frozen
    // while the pointer was over it must not change a setting.
    if (event->button() == Qt::LeftButton && isEnabled() && m_mouseTrack && m_mousePointerInView
        && rect().contains(event->position().toPoint()))
        toggleAndAct();
    update();
}

// Handled here so that the base class does not toggle on Space without posting the notification.
void CustomSwitchButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && isEnabled() && m_mouseTrack) {
        toggleAndAct();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CustomSwitchButton::toggleAndAct()
{
    // setChecked() emits toggled() before the notification goes out. A page that calls
    // setChecked() itself causes toggled() only, neither the notification nor clicked().
    setChecked(!isChecked());
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("kCustomSwitchActionNotification"),
                                                  {{QStringLiteral("BUTTON_TAG"), viewID}});
    emit clicked(isChecked());
}
