#pragma once
// Where a view puts its image: at 100 %, centred along an axis where it is smaller than the
// viewport, scrolled along an axis where it is larger. All in device-independent pixels.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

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

// Device pixels. A window is shown on a grid of device pixels, `ratio` of them to a
// device-independent pixel, that starts at the window's corner; the coordinates below are the
// window's own. The painter fills each device pixel with what covers its centre, and a centre on the
// edge between two pixels goes to the left (upper) one: a fill starting at a whole coordinate c
// starts on device pixel floor(c * ratio + 1/2). The products are exact for the ratios desktops use
// (quarters: 1.25, 1.5, 1.75, 2), so every function here agrees with the painter to the pixel.

// The first device pixel at or right of (below) the whole coordinate c.
inline int DeviceEdge(int c, double ratio)
{
    return int(std::floor(c * ratio + 0.5));
}

// The device pixel a pointer at coordinate `pos` is on. The window system divides device positions
// by the ratio, so a pointer on a device pixel's corner can arrive a hair before it.
inline int DevicePixelAt(double pos, double ratio)
{
    return int(std::floor(pos * ratio + 1e-6));
}

// The device-independent pixel a device pixel shows: the last one whose first device pixel is at
// or before it.
inline int PixelShownOn(int device, double ratio)
{
    int c = int(std::floor((device + 0.5) / ratio));
    while (DeviceEdge(c + 1, ratio) <= device)
        ++c;
    while (DeviceEdge(c, ratio) > device)
        --c;
    return c;
}

// The image pixel shown under a pointer at `windowPos`, the image's top-left corner at the whole
// window position `imageAt`.
inline QPoint ImagePixelAt(QPointF windowPos, QPoint imageAt, double ratio)
{
    return QPoint(PixelShownOn(DevicePixelAt(windowPos.x(), ratio), ratio) - imageAt.x(),
                  PixelShownOn(DevicePixelAt(windowPos.y(), ratio), ratio) - imageAt.y());
}

// The device pixels that show a rectangle of image pixels.
inline QRect DeviceRect(const QRect& pixels, QPoint imageAt, double ratio)
{
    const int left = DeviceEdge(imageAt.x() + pixels.x(), ratio);
    const int top = DeviceEdge(imageAt.y() + pixels.y(), ratio);
    const int right = DeviceEdge(imageAt.x() + pixels.x() + pixels.width(), ratio);
    const int bottom = DeviceEdge(imageAt.y() + pixels.y() + pixels.height(), ratio);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace viewgeometry
