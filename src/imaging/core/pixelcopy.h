#pragma once
// Copying whole 24-bit pixels between bitmaps, span by span over a region.

#include "imaging/core/bitmap.h"

#include <QPoint>
#include <QRegion>

namespace pixelcopy {
// For every pixel p of `region` (in src's coordinates), dst[p + offset] = src[p].
// The region must lie within src and, moved by offset, within dst.
void CopyRegion(const TImgBitmap& src, const QRegion& region, TImgBitmap& dst, QPoint offset);
void CopyRect(const TImgBitmap& src, const QRect& rect, TImgBitmap& dst, QPoint offset);
} // namespace pixelcopy
