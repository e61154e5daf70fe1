/*
 * Turns a layout identifier into rectangles on a unit screen and paints them as a small picture.
 * regions() looks the identifier up, building even splits with grid() and listing uneven ones by
 * hand; pixmap() scales the result to the requested size. No state is kept between calls.
 */
#include "Dismora/presets_ui/LayoutPreview.h"

#include <QPainter>

namespace LayoutPreview {

namespace {

// Cells come row by row, left to right, so cell (r, c) has index r * columns + c: in grid(3, 2)
// the last is index 5, at (2/3, 1/2). The casts to double keep the division from truncating to 0.
QVector<QRectF> grid(int columns, int rows)
{
    QVector<QRectF> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            out.append(QRectF(double(c) / columns, double(r) / rows, 1.0 / columns, 1.0 / rows));
    }
    return out;
}

}  // namespace

QVector<QRectF> regions(const QString& id)
{
    const double wide = 16.0 / 21.0;
    if (id == QLatin1String("off"))
        return {QRectF(0, 0, 1, 1)};
    if (id == QLatin1String("Double_16_5"))
        return {QRectF(0, 0, wide, 1), QRectF(wide, 0, 1 - wide, 1)};
    if (id == QLatin1String("DoubleBalanced"))
        return grid(2, 1);
    if (id == QLatin1String("DoubleHorizontalBalanced"))
        return grid(1, 2);
    // The identifier names the side of the single large region.
    if (id == QLatin1String("LeftTriple"))
        return {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
    if (id == QLatin1String("RightTriple"))
        return {QRectF(0.5, 0, 0.5, 1), QRectF(0, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5)};
    if (id == QLatin1String("TopTriple"))
        return {QRectF(0, 0, 1, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
    if (id == QLatin1String("BottomTriple"))
        return {QRectF(0, 0.5, 1, 0.5), QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5)};
    if (id == QLatin1String("TripleBalanced"))
        return grid(3, 1);
    if (id == QLatin1String("Quad"))
        return grid(2, 2);
    if (id == QLatin1String("QuadBalanced"))
        return grid(4, 1);
    if (id == QLatin1String("Six_3_2"))
        return grid(3, 2);
    if (id == QLatin1String("Eight_4_2"))
        return grid(4, 2);
    return {};
}

QPixmap pixmap(const QString& layoutId, QSize size, bool selected, bool disabled)
{
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frame = disabled ? QColor(120, 120, 124) : selected ? QColor(236, 56, 104) : QColor(70, 70, 76);
    const QColor fill = disabled ? QColor(200, 200, 204) : selected ? QColor(250, 214, 224) : QColor(232, 232, 236);
    const QRectF screen(2, 2, size.width() - 4, size.height() - 4);
    p.setPen(QPen(frame, 2));
    p.setBrush(fill);
    p.drawRoundedRect(screen, 3, 3);
    p.setPen(QPen(frame, 1.5));
    p.setBrush(Qt::NoBrush);
    for (const QRectF& r : regions(layoutId)) {
        // Each region is scaled to the screen and inset by 2 on every side, which keeps
        // neighbouring outlines apart. At 120 by 72 the screen is 116 by 68, so the left half of
        // DoubleBalanced starts at x = 4 and is 54 wide, and the right half starts at 62.
        p.drawRect(QRectF(screen.x() + r.x() * screen.width() + 2, screen.y() + r.y() * screen.height() + 2,
                          r.width() * screen.width() - 4, r.height() * screen.height() - 4));
    }
    return out;
}

}  // namespace LayoutPreview
