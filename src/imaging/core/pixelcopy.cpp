#include "imaging/core/pixelcopy.h"

#include <cstring>

namespace pixelcopy {

namespace {

// copy(y) for rows first .. last - 1 in the order they lie in the source's memory: bottom-up rows
// read from the bottom stream forwards, and reading backwards row by row takes half as long again,
// whichever way the destination goes. Within one bitmap the rows go top-down.
template <class Copy>
void InSourceOrder(const TImgBitmap& src, const TImgBitmap& dst, int first, int last, Copy copy)
{
    if (src.Storage() == TStorage::Legacy && &src != &dst) {
        for (int y = last - 1; y >= first; --y)
            copy(y);
    } else {
        for (int y = first; y < last; ++y)
            copy(y);
    }
}

} // namespace

void CopyRect(const TImgBitmap& src, const QRect& rect, TImgBitmap& dst, QPoint offset)
{
    if (rect.isEmpty())
        return;
    const std::size_t bytes = std::size_t(rect.width()) * 3;
    const std::ptrdiff_t srcX = std::ptrdiff_t(rect.x()) * 3;
    const std::ptrdiff_t dstX = std::ptrdiff_t(rect.x() + offset.x()) * 3;
    const int first = rect.y(), last = rect.y() + rect.height();
    auto copy = [&](int y) { std::memcpy(dst.ScanLine(y + offset.y()) + dstX, src.ScanLine(y) + srcX, bytes); };
    InSourceOrder(src, dst, first, last, copy);
}

void CopyRegion(const TImgBitmap& src, const QRegion& region, TImgBitmap& dst, QPoint offset)
{
    for (const QRect& rect : region)
        CopyRect(src, rect, dst, offset);
}

} // namespace pixelcopy
