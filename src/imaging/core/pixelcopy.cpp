#include "imaging/core/pixelcopy.h"

#include "imaging/core/cachesize.h"
#include "imaging/core/kernels/rowcopy.h"

namespace pixelcopy {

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
    kernels::CopyRows(kernels::ActiveIsa(), src.ScanLine(y) + srcX, dy * src.Step(),
                      dst.ScanLine(y + offset.y()) + dstX, dy * dst.Step(), bytes, rect.height(),
                      LargerThanTheCaches(bytes * std::size_t(rect.height())));
}

void CopyRegion(const TImgBitmap& src, const QRegion& region, TImgBitmap& dst, QPoint offset)
{
    for (const QRect& rect : region)
        CopyRect(src, rect, dst, offset);
}

} // namespace pixelcopy
