/*
 * Draws a push button from pixmaps and turns left clicks, Space, Return and Enter into one action.
 * The mouse handlers keep the hover, press and double-press flags; paintEvent() then asks the
 * virtual chooseLook() and titleRect() for the pixmap, title colour and title box, so a subclass
 * can change the drawing without touching the input code. Mouse release, keys and the popup's
 * Escape shortcut all end in act(), which leaves the checked state alone, so the owner has to call
 * setChecked() to show a new state.
 */
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include "Dismora/core/LocalNotificationCenter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace {

// The colour fills the whole square with sharp corners, because the rounding is done by the clip
// in paintEvent(). The pixmap is stretched to the button's size there, so the numbers here are
// relative: on a 28 pixel button the 44 pixel font comes out at 44 * 28 / 64, about 19 pixels.
QPixmap filledImage(const QColor& colour, const QString& glyph)
{
    QPixmap image(64, 64);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(QRectF(0, 0, 64, 64));
    if (!glyph.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(44);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, glyph);
    }
    return image;
}

}  // namespace

CustomImageButton::CustomImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CustomImageButton::setLookColours(const QColor& normal, const QColor& focus, const QColor& click,
                                       const QColor& selected, const QColor& disabled, const QString& glyph)
{
    normalImage = filledImage(normal, glyph);
    focusImage = filledImage(focus, glyph);
    clickImage = filledImage(click, glyph);
    selectedImage = filledImage(selected, glyph);
    disableImage = filledImage(disabled, glyph);
    update();
}

// The radius of 14 is half the fixed side of 28, which makes the clip a circle. The glyph is part
// of the five images and text() stays empty, so no title is drawn over it and act() posts an empty
// BUTTON_NAME unless a caller sets a text.
CustomImageButton* CustomImageButton::glyphButton(const QString& glyph, QWidget* parent)
{
    auto* button = new CustomImageButton(parent);
    button->setFixedSize(28, 28);
    button->cornerRadius = 14;
    button->setLookColours(QColor(90, 90, 96), QColor(120, 120, 128), QColor(231, 117, 151), QColor(236, 56, 104),
                           QColor(200, 200, 204), glyph);
    return button;
}

CustomImageButton* CustomImageButton::closeButton(QWidget* popup, QWidget* parent)
{
    CustomImageButton* button = glyphButton(QStringLiteral("×"), parent);
    // The popup owns the shortcut, while the button is the context of the connection: if the
    // button is destroyed first, the connection goes with it and the lambda cannot reach a dead
    // pointer.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), popup);
    connect(escape, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->act();
    });
    return button;
}

CustomImageButton* CustomImageButton::stepButton(bool plus, QWidget* parent)
{
    return glyphButton(plus ? QStringLiteral("+") : QStringLiteral("\u2212"), parent);
}

// Hover and press flags are left as they are when tracking is turned off; mouseReleaseEvent() asks
// for tracking again, so a press already begun does not act.
void CustomImageButton::setTracking(bool tracking)
{
    m_mouseTrack = tracking;
    update();
}

void CustomImageButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void CustomImageButton::setTextColor(const QColor& colour)
{
    textColor = colour;
    update();
}

ControlGeometry::ButtonLook CustomImageButton::look() const
{
    return ControlGeometry::imageButtonLook(isEnabled(), isChecked(), m_mouseTrack, m_mousePointerInView,
                                            m_mouseClick);
}

QSize CustomImageButton::sizeHint() const
{
    // The 30 extra pixels are room beside the title: a 50 pixel title gives 80 by 28, an empty one
    // 30 by 28.
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {std::max(28, text.width() + 30), 28};
}

void CustomImageButton::chooseLook(const QPixmap** image, QColor* colour) const
{
    using ControlGeometry::ButtonLook;
    *image = &normalImage;
    *colour = textColor;
    switch (look()) {
    case ButtonLook::Disabled: *image = &disableImage; *colour = Qt::lightGray; break;
    case ButtonLook::Selected: *image = &selectedImage; *colour = textSelectedColor; break;
    case ButtonLook::Click: *image = &clickImage; *colour = textHighlightColor; break;
    case ButtonLook::Focus: *image = &focusImage; *colour = textHighlightColor; break;
    case ButtonLook::Normal: break;
    }
}

QRectF CustomImageButton::titleRect(const QSize& textSize) const
{
    return ControlGeometry::imageButtonTitleRect(width(), height(), textSize.width(), textSize.height(), offsetX,
                                                 offsetY, centerAlignment);
}

void CustomImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap* image = nullptr;
    QColor colour;
    chooseLook(&image, &colour);
    if (cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.setClipPath(clip);
    }
    if (!image->isNull())
        painter.drawPixmap(rect(), *image);
    if (!text().isEmpty()) {
        // The box already carries the computed position, so the text is drawn from its top left
        // corner; a centring flag here would move it a second time.
        const QRectF box = titleRect(fontMetrics().size(Qt::TextSingleLine, text()));
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 120, 215), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    }
}

void CustomImageButton::enterEvent(QEnterEvent*)
{
    if (isEnabled() && m_mouseTrack)
        m_mousePointerInView = true;
    update();
}

void CustomImageButton::leaveEvent(QEvent*)
{
    m_mousePointerInView = false;
    update();
}

void CustomImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press on a button the pointer never entered (created under it) counts
    // as an entry: Qt delivers no enter event then.
    if (!m_mousePointerInView && isEnabled() && m_mouseTrack && rect().contains(event->position().toPoint()))
        m_mousePointerInView = true;
    m_doublePress = false;
    if (m_mousePointerInView)
        m_mouseClick = true;
    update();
}

void CustomImageButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends a double click as press, release, double click, release. The first release acts
    // with this flag down; the second finds it raised and acts only if allowDoubleClick is set.
    // The flag is cleared on release and on the next plain press.
    m_doublePress = true;
    if (m_mousePointerInView && allowDoubleClick)
        m_mouseClick = true;
    update();
}

void CustomImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second release of a double click is the same click again: acting
    // on it would run the action twice.
    const bool inside = rect().contains(event->position().toPoint());
    // The position is tested as well as the hover flag, because Qt keeps sending mouse events to
    // the pressed widget after the pointer has left it. Releasing outside therefore cancels the
    // click.
    if (isEnabled() && m_mouseTrack && m_mousePointerInView && inside && (!m_doublePress || allowDoubleClick))
        act();
    m_mouseClick = false;
    m_doublePress = false;
    update();
}

// Space must not reach the base class while the button is enabled: its own press and release
// handling would toggle the checked state and skip the notification. Other keys, such as the
// arrows that move the focus, are passed on.
void CustomImageButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && isEnabled()) {
        act();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CustomImageButton::changeEvent(QEvent* event)
{
    // Without this reset a button disabled under the pointer would come back with its old hover
    // and press look. If the pointer is still there after enabling, the next press sets the hover
    // flag again.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_mousePointerInView = false;
        m_mouseClick = false;
    }
    QAbstractButton::changeEvent(event);
}

void CustomImageButton::act()
{
    LocalNotificationCenter::defaultCenter().post(
        QStringLiteral("kCustomImageButtonActionNotification"),
        {{QStringLiteral("BUTTON_NAME"), text()}, {QStringLiteral("BUTTON_ID"), ID}});
    emit clicked(isChecked());
}
