/*
 * Turns the comparison of two bitmaps into one line of text for a failure message. The checks go
 * from coarse to fine, first sizes, then pixels, then row padding, and the first difference found
 * is returned. The result ends with the storage kind of both bitmaps even when they match, so
 * callers must not test for the bare word "none".
 */
#include "support/pixeldiff.h"

#include <cstddef>
#include <cstdint>

namespace pixeldiff {

namespace {

std::string StorageName(const TImgBitmap& b)
{
    return b.Storage() == TStorage::Legacy ? "legacy" : "modern";
}

std::string Bgr(const std::uint8_t* p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

} // namespace

std::string PixelDiff(const TImgBitmap& got, const TImgBitmap& want)
{
    const std::string storages = " (" + StorageName(got) + " storage against " + StorageName(want) + ")";
    // Sizes are settled first because the loops below index both bitmaps by the width and height
    // of `want`.
    if (got.Width() != want.Width() || got.Height() != want.Height())
        return "size " + std::to_string(got.Width()) + " x " + std::to_string(got.Height()) + " instead of "
            + std::to_string(want.Width()) + " x " + std::to_string(want.Height()) + storages;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x) {
            const std::uint8_t* g = got.ScanLine(y) + 3 * x;
            const std::uint8_t* w = want.ScanLine(y) + 3 * x;
            if (g[0] != w[0] || g[1] != w[1] || g[2] != w[2])
                return "first difference at pixel " + std::to_string(x) + "," + std::to_string(y) + ": B,G,R " + Bgr(g)
                    + " instead of " + Bgr(w) + storages;
        }
    // Reached only when the pixels agree. Padding starts at byte 3 * width, which is byte 15 for a
    // width of 5, and the shorter row ends the scan.
    for (int y = 0; y < want.Height(); ++y)
        for (std::ptrdiff_t i = std::ptrdiff_t(3) * want.Width(); i < want.RowBytes() && i < got.RowBytes(); ++i)
            if (got.ScanLine(y)[i] != want.ScanLine(y)[i])
                return "only the row padding differs, first at row " + std::to_string(y) + " byte " + std::to_string(i)
                    + storages;
    return "none" + storages;
}

} // namespace pixeldiff
