#pragma once

#include <QAbstractButton>
#include <QColor>

// The pill-shaped on/off switch with a round knob and a localised ON/OFF
// title. A click while enabled, tracking and inside flips it, posts
// "kCustomSwitchActionNotification" and sends its action; a disabled or
// non-tracking switch does nothing.
class CustomSwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CustomSwitchButton(QWidget* parent = nullptr);

    QColor normalColor = QColor(134, 134, 134);
    QColor selectedColor = QColor(236, 56, 104);
    QColor knobColor = Qt::white;
    double offsetX = 0;
    double offsetY = 0;
    bool centerAlignment = true;
    QString viewID;

    void setTracking(bool tracking);
    // The title the switch shows for its state.
    QString stateTitle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggleAndAct();

    bool m_mousePointerInView = false;
    bool m_mouseTrack = true;
};
