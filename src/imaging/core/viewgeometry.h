#pragma once
// Where a view puts its image: at 100 %, centred along an axis where it is smaller than the
// viewport, scrolled along an axis where it is larger. All in device-independent pixels.

#include <QPoint>
#include <QPointF>
#include <QSize>

#include <algorithm>

namespace viewgeometry {

// The viewport position of the image's top-left corner.
inline QPoint ImageOrigin(QSize viewport, QSize image, QPoint scroll)
{
    const int x = image.width() < viewport.width() ? (viewport.width() - image.width()) / 2 : -scroll.x();
    const int y = image.height() < viewport.height() ? (viewport.height() - image.height()) / 2 : -scroll.y();
    return QPoint(x, y);
}

// How far each scroll bar reaches.
inline QSize ScrollRange(QSize viewport, QSize image)
{
    return QSize(std::max(0, image.width() - viewport.width()), std::max(0, image.height() - viewport.height()));
}

inline QPointF ViewToImage(QPointF viewPos, QPoint origin)
{
    return viewPos - QPointF(origin);
}

} // namespace viewgeometry
