#pragma once

#include <QRectF>
#include <QSlider>

// A horizontal slider drawn as a bar split at the knob's centre (filled left,
// patterned right) with a 16 x 16 round knob; its tool tip tells its value by
// its identifier. userMoved() is sent only for the user's moves, never when a
// page sets the value.
class CustomSlider : public QSlider {
    Q_OBJECT
public:
    explicit CustomSlider(QWidget* parent = nullptr);

    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    // Sets the value without sending userMoved().
    void setValueQuietly(int value);

    QSize sizeHint() const override { return {200, 28}; }

signals:
    void userMoved(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    // The knob follows the pointer along the drawn bar.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF knobRect() const;
    int valueAt(double x) const;

    QString m_identifier;
    bool m_quiet = false;
    // The bar and knob of the last enabled drawing, reused while disabled.
    QRectF m_barRect;
    QRectF m_knobRect;
};
