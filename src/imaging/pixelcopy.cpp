/*
 * Copies rectangles of pixels row by row, finding both rows through ScanLine, so the two bitmaps
 * may store their rows in different orders.
 */
#include "imaging/pixelcopy.h"

#include <cstring>

namespace pixelcopy {

void CopyRect(const TImgBitmap& src, const QRect& rect, TImgBitmap& dst, QPoint offset)
{
    if (rect.isEmpty())
        return;
    const std::size_t bytes = std::size_t(rect.width()) * 3;
    const std::ptrdiff_t srcX = std::ptrdiff_t(rect.x()) * 3;
    const std::ptrdiff_t dstX = std::ptrdiff_t(rect.x() + offset.x()) * 3;
    const int last = rect.y() + rect.height();
    // memcpy forbids overlap, so within one bitmap a row's source and target spans must be apart.
    for (int y = rect.y(); y < last; ++y)
        std::memcpy(dst.ScanLine(y + offset.y()) + dstX, src.ScanLine(y) + srcX, bytes);
}

void CopyRegion(const TImgBitmap& src, const QRegion& region, TImgBitmap& dst, QPoint offset)
{
    for (const QRect& rect : region)
        CopyRect(src, rect, dst, offset);
}

} // namespace pixelcopy
