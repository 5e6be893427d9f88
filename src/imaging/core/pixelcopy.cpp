#include "imaging/core/pixelcopy.h"

#include "imaging/core/kernels/rowcopy.h"

#include <unistd.h>

namespace pixelcopy {

namespace {

// More than three quarters of the largest cache: the copy would push out everything cached before
// it and much of itself, so it goes around the caches (as memcpy does for one block that large).
bool GoesAroundCache(std::size_t bytes)
{
    static const std::size_t threshold = [] {
        long largest = -1;
#if defined(_SC_LEVEL3_CACHE_SIZE)
        largest = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (largest <= 0)
            largest = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
        return largest > 0 ? std::size_t(largest) / 4 * 3 : std::size_t(8) << 20;
    }();
    return bytes > threshold;
}

} // namespace

// Rows go in the order they lie in the source's memory: bottom-up rows read from the bottom row
// forwards, as reading backwards row by row takes half as long again, whichever way the destination
// goes. Within one bitmap the rows go top-down.
void CopyRect(const TImgBitmap& src, const QRect& rect, TImgBitmap& dst, QPoint offset)
{
    if (rect.isEmpty())
        return;
    const std::size_t bytes = std::size_t(rect.width()) * 3;
    const std::ptrdiff_t srcX = std::ptrdiff_t(rect.x()) * 3;
    const std::ptrdiff_t dstX = std::ptrdiff_t(rect.x() + offset.x()) * 3;
    const bool upwards = src.Storage() == TStorage::Legacy && &src != &dst;
    const int y = upwards ? rect.y() + rect.height() - 1 : rect.y();
    const std::ptrdiff_t dy = upwards ? -1 : 1;
    kernels::CopyRows(src.ScanLine(y) + srcX, dy * src.Step(), dst.ScanLine(y + offset.y()) + dstX, dy * dst.Step(),
                      bytes, rect.height(), GoesAroundCache(bytes * std::size_t(rect.height())));
}

void CopyRegion(const TImgBitmap& src, const QRegion& region, TImgBitmap& dst, QPoint offset)
{
    for (const QRect& rect : region)
        CopyRect(src, rect, dst, offset);
}

} // namespace pixelcopy
