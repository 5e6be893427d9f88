/*
 * Checks pixelcopy::CopyRegion against a plain pixel-by-pixel memcpy model, for each pairing of
 * Modern and Legacy bitmaps and for regions from the whole image to one with a hole.
 */
#include "imaging/core/pixelcopy.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testimages::Pattern;

const char* Name(TStorage s)
{
    return s == TStorage::Legacy ? "legacy" : "modern";
}

// Copies between every pair of storages land where the model puts them, whichever order the rows
// are copied in; everything else keeps its pixels, padding included.
TEST(PixelCopy, EveryStoragePairMatchesThePixelModel)
{
    const struct {
        const char* name;
        QRegion region;
        // Added to source coordinates to get the destination. The model does not clip, so shifted
        // rectangles must stay inside 23 x 17: the moved box's columns 3 to 12 land on 10 to 19.
        QPoint offset;
    } cases[] = {
        {"whole", QRect(0, 0, 23, 17), {0, 0}},
        {"one row", QRect(2, 16, 9, 1), {0, -3}},
        {"moved box", QRect(3, 4, 10, 9), {7, 2}},
        {"two bands with a hole", (QRegion(QRect(1, 1, 12, 8)) | QRect(6, 5, 14, 10)) - QRect(8, 6, 2, 2), {2, 1}},
    };
    for (TStorage from : {TStorage::Modern, TStorage::Legacy})
        for (TStorage to : {TStorage::Modern, TStorage::Legacy})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << Name(from) << " -> " << Name(to) << ", " << c.name);
                const TImgBitmap src = Pattern(23, 17, from);
                TImgBitmap dst(23, 17, to);
                dst.Fill(9, 8, 7);
                // Taken after the fill, so pixels outside the region start equal in both and a
                // stray write shows up.
                TImgBitmap want = dst;
                // QRect's bottom() and right() are inclusive, hence <=: the one-row case has both
                // top and bottom at 16.
                for (const QRect& r : c.region)
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        for (int x = r.left(); x <= r.right(); ++x)
                            std::memcpy(want.ScanLine(y + c.offset.y()) + 3 * (x + c.offset.x()),
                                        src.ScanLine(y) + 3 * x, 3);
                pixelcopy::CopyRegion(src, c.region, dst, c.offset);
                EXPECT_TRUE(dst.SameRows(want));
            }
}

} // namespace
