#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QVector>

// Pictures of the screen-split layouts for buttons, menu items and previews:
// each layout's regions on a unit screen.
namespace LayoutPreview {

// The regions of a layout identifier on the unit square, region 1 first;
// empty for an identifier that names no layout.
QVector<QRectF> regions(const QString& layoutId);
// The layout drawn as a screen of that size; selected draws it highlighted,
// disabled greyed.
QPixmap pixmap(const QString& layoutId, QSize size, bool selected, bool disabled = false);

}  // namespace LayoutPreview
