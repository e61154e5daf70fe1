#pragma once

#include "Dismora/settings_ui/controls/ControlGeometry.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

// The common self-drawn button: five images and three title colours chosen by
// enabled, state, hover and press. One click is one action; a disabled or
// non-tracking button does nothing. Its state (on = checked) is set by the
// pages only: a click never changes it.
class CustomImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomImageButton(QWidget* parent = nullptr);

    QPixmap normalImage, selectedImage, clickImage, focusImage, disableImage;
    QColor textColor = Qt::white;
    QColor textHighlightColor = Qt::white;
    QColor textSelectedColor = Qt::white;
    QString ID;
    double cornerRadius = 0;
    double offsetX = 0;
    double offsetY = 0;
    bool allowDoubleClick = false;
    bool centerAlignment = true;

    // Images filled with the given colours for the five looks (cornerRadius
    // rounds them), with a glyph drawn in the middle when one is given.
    void setLookColours(const QColor& normal, const QColor& focus, const QColor& click, const QColor& selected,
                        const QColor& disabled, const QString& glyph = QString());
    // A round button that shows one glyph, such as close, minus or plus.
    static CustomImageButton* glyphButton(const QString& glyph, QWidget* parent);
    // The round close button of a popup: Escape anywhere in the popup
    // presses it while it is enabled.
    static CustomImageButton* closeButton(QWidget* popup, QWidget* parent);
    // The round minus or plus button of the pages' sliders.
    static CustomImageButton* stepButton(bool plus, QWidget* parent);

    void setTracking(bool tracking);
    void setSelected(bool selected);
    void setTextColor(const QColor& colour);
    const QString& getID() const { return ID; }
    bool isPointerInside() const { return m_mousePointerInView; }
    bool isPressedLook() const { return m_mouseClick; }
    ControlGeometry::ButtonLook look() const;

    QSize sizeHint() const override;

protected:
    // The image and title colour of the look at drawing time, and where the
    // title goes.
    virtual void chooseLook(const QPixmap** image, QColor* colour) const;
    virtual QRectF titleRect(const QSize& textSize) const;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

    bool m_mousePointerInView = false;
    bool m_mouseClick = false;
    bool m_mouseTrack = true;

private:
    void act();

    bool m_selected = false;
    bool m_doublePress = false;
};
