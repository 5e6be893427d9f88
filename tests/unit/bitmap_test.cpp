/*
 * Checks that a bitmap shows the same picture whichever of its two storages holds it: Modern, rows
 * from the top down with no header, or Legacy, a header followed by rows from the bottom up.
 * Pattern builds the same content in either storage, and the tests compare bitmaps through
 * ScanLine and SameRows, which count rows from the top in both. The parameterised tests run over a
 * grid of sizes, while the plain ones cover alignment, resizing, copying, moving and comparison.
 * Bytes at Rows() are compared between two bitmaps only where both are Modern, because block order
 * differs between the storages.
 */
#include "imaging/core/bitmap.h"
#include "support/testimages.h"

#include <QSize>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>

namespace {

using testimages::Pattern;

// Every padding byte of every row is zero.
::testing::AssertionResult PaddingZero(const TImgBitmap& b)
{
    // Pixels take three bytes each, so padding starts at 3 * width. At width 5 that is byte 15 of
    // a 16-byte row; at width 4 the 12 pixel bytes fill the row and the inner loop never runs.
    const std::ptrdiff_t used = std::ptrdiff_t(b.Width()) * 3;
    for (int r = 0; r < b.Height(); ++r)
        for (std::ptrdiff_t i = used; i < b.RowBytes(); ++i)
            if (b.ScanLine(r)[i] != 0)
                return ::testing::AssertionFailure()
                    << "row " << r << " padding byte " << i << " is " << int(b.ScanLine(r)[i]);
    return ::testing::AssertionSuccess();
}

// The pixel bytes at (x, y): blue, green, red.
std::tuple<int, int, int> Pixel(const TImgBitmap& b, int x, int y)
{
    // Nothing checks the range here, so callers must pass an x and y inside the bitmap.
    const std::uint8_t* p = b.ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

class BitmapSizeTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BitmapSizeTest, BothStoragesGiveTheSameRows)
{
    const auto [w, h] = GetParam();
    const TImgBitmap modern = Pattern(w, h, TStorage::Modern);
    const TImgBitmap legacy = Pattern(w, h, TStorage::Legacy);
    // Without these two checks the comparisons below could pass on two bitmaps of the same layout
    // and prove nothing about the other one.
    ASSERT_EQ(modern.Storage(), TStorage::Modern);
    ASSERT_EQ(legacy.Storage(), TStorage::Legacy);

    // Rounds 24 bits per pixel up to whole 32-bit words. Width 5: (120 + 31) / 32 = 4 words, or 16
    // bytes.
    const std::ptrdiff_t rowBytes = ((std::ptrdiff_t(w) * 24 + 31) / 32) * 4;
    EXPECT_EQ(modern.RowBytes(), rowBytes);
    EXPECT_EQ(legacy.RowBytes(), rowBytes);
    EXPECT_EQ(TImgBitmap::RowBytesFor(w), rowBytes);
    // These three checks test the formula itself: the row length must be the smallest multiple of
    // four that holds 3 * w bytes.
    EXPECT_EQ(rowBytes % 4, 0);
    EXPECT_GE(rowBytes, 3 * w);
    EXPECT_LT(rowBytes, 3 * w + 4);

    for (int r = 0; r < h; ++r) {
        // Compares whole rows, so the padding bytes must agree as well as the pixels.
        ASSERT_EQ(std::memcmp(modern.ScanLine(r), legacy.ScanLine(r), std::size_t(rowBytes)), 0) << "row " << r;
        // Row r counts from the top: the pattern's green byte is the row number.
        ASSERT_EQ(std::get<1>(Pixel(legacy, 0, r)), r & 0xFF);
        // The pattern's blue byte is the column number modulo 256, so reading the last column
        // catches mirrored or shifted rows. At width 640 it is 639 & 0xFF = 127.
        ASSERT_EQ(std::get<0>(Pixel(legacy, w - 1, r)), (w - 1) & 0xFF);
    }
    EXPECT_TRUE(modern.SameRows(legacy));
    EXPECT_TRUE(PaddingZero(modern));
    EXPECT_TRUE(PaddingZero(legacy));
}

TEST_P(BitmapSizeTest, ModernIsTopDownAndLegacyIsABottomUpBlock)
{
    const auto [w, h] = GetParam();
    const TImgBitmap modern = Pattern(w, h, TStorage::Modern);
    const TImgBitmap legacy = Pattern(w, h, TStorage::Legacy);
    const std::ptrdiff_t rowBytes = modern.RowBytes();

    EXPECT_EQ(modern.DibHeader(), nullptr);
    EXPECT_EQ(modern.DibBits(), nullptr);
    for (int r = 0; r < h; ++r)
        ASSERT_EQ(modern.ScanLine(r), modern.Rows() + std::ptrdiff_t(r) * rowBytes) << "row " << r;

    const TDibHeader* header = legacy.DibHeader();
    // Fatal, because the header is dereferenced below.
    ASSERT_NE(header, nullptr);
    ASSERT_NE(legacy.DibBits(), nullptr);
    // A packed block: the header, then the rows straight after it.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(header) + sizeof(TDibHeader), legacy.DibBits());
    EXPECT_EQ(header->biSize, 40u);
    EXPECT_EQ(header->biWidth, w);
    EXPECT_EQ(header->biHeight, h); // positive: bottom-up
    EXPECT_EQ(header->biPlanes, 1);
    EXPECT_EQ(header->biBitCount, 24);
    EXPECT_EQ(header->biCompression, 0u);
    // The size covers the rows with their padding but not the header: 5 x 3 gives 16 * 3 = 48.
    EXPECT_EQ(header->biSizeImage, std::uint32_t(rowBytes * h));
    // The top row lies last in the block. With h = 3, row 0 is two row lengths after DibBits() and
    // row 2 is at DibBits() itself.
    for (int r = 0; r < h; ++r)
        ASSERT_EQ(legacy.DibBits() + std::ptrdiff_t(h - 1 - r) * rowBytes, legacy.ScanLine(r)) << "row " << r;
}

TEST_P(BitmapSizeTest, SetStorageKeepsEveryPixelBothWays)
{
    const auto [w, h] = GetParam();
    const TImgBitmap original = Pattern(w, h, TStorage::Modern);
    // Converts a copy, so the original stays untouched as the reference for both directions.
    TImgBitmap b(original);
    b.SetStorage(TStorage::Legacy);
    EXPECT_EQ(b.Storage(), TStorage::Legacy);
    ASSERT_NE(b.DibHeader(), nullptr);
    EXPECT_EQ(b.DibHeader()->biHeight, h);
    EXPECT_TRUE(b.SameRows(original));
    EXPECT_TRUE(PaddingZero(b));
    b.SetStorage(TStorage::Modern);
    EXPECT_EQ(b.Storage(), TStorage::Modern);
    EXPECT_EQ(b.DibHeader(), nullptr);
    EXPECT_TRUE(b.SameRows(original));
    // Both bitmaps are top-down again, so their blocks can be compared in one go, padding
    // included.
    EXPECT_EQ(std::memcmp(b.Rows(), original.Rows(), original.ImageBytes()), 0);
}

TEST_P(BitmapSizeTest, FillSetsEveryPixelAndLeavesPaddingZero)
{
    const auto [w, h] = GetParam();
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap b = Pattern(w, h, storage);
        // QColor takes red first while Pixel returns blue first, hence the expected 30, 20, 10.
        b.Fill(QColor(10, 20, 30)); // red, green, blue
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(Pixel(b, x, y), std::make_tuple(30, 20, 10)) << x << "," << y;
        EXPECT_TRUE(PaddingZero(b));
        b.Fill(1, 2, 3); // blue, green, red
        EXPECT_EQ(Pixel(b, w - 1, h - 1), std::make_tuple(1, 2, 3));
        EXPECT_EQ(Pixel(b, 0, 0), std::make_tuple(1, 2, 3));
        EXPECT_TRUE(PaddingZero(b));
    }
}

// Widths 1 to 4 give 1, 2, 3 and 0 padding bytes, every amount a row can have. Height 1 is the
// case where top-down and bottom-up order coincide.
INSTANTIATE_TEST_SUITE_P(Sizes, BitmapSizeTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 7, 640), ::testing::Values(1, 2, 3, 17)));

TEST(Bitmap, RowsStartOnACacheLineInEveryBlock)
{
    // Small blocks come from the heap, large ones are mapped and handed on to the next bitmap of
    // about their size, in either storage: the legacy header must not shift the rows off the line.
    auto aligned = [](const TImgBitmap& b) { return reinterpret_cast<std::uintptr_t>(b.Rows()) % 64 == 0; };
    for (const QSize size : {QSize(5, 3), QSize(640, 480), QSize(2000, 1000)})
        for (int round = 0; round < 3; ++round)
            for (TStorage storage : {TStorage::Modern, TStorage::Legacy, TStorage::Modern}) {
                TImgBitmap b(size.width(), size.height(), storage);
                EXPECT_TRUE(aligned(b)) << size.width() << " x " << size.height() << ", round " << round;
                if (storage == TStorage::Legacy) {
                    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(b.DibHeader()) + sizeof(TDibHeader), b.DibBits());
                }
                // Made while b is still alive, so the copy needs a second block, which must be
                // aligned too.
                TImgBitmap copy(b);
                EXPECT_TRUE(aligned(copy));
            }
}

TEST(Bitmap, ResizeZeroesEveryByte)
{
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap b = Pattern(9, 6, storage);
        // The first size equals the current one, so Resize must clear the bytes even when the
        // dimensions do not change. The next two change the row length and the height in opposite
        // directions.
        for (const auto& [w, h] : {std::pair{9, 6}, std::pair{5, 11}, std::pair{13, 3}}) {
            // Non-zero bytes in every pixel, so that the zeros found afterwards can't be left over
            // from before.
            b.Fill(0xAA, 0xBB, 0xCC);
            b.Resize(w, h);
            EXPECT_EQ(b.Width(), w);
            EXPECT_EQ(b.Height(), h);
            EXPECT_EQ(b.Storage(), storage);
            EXPECT_EQ(b.RowBytes(), TImgBitmap::RowBytesFor(w));
            for (std::size_t i = 0; i < b.ImageBytes(); ++i)
                ASSERT_EQ(b.Rows()[i], 0) << w << "x" << h << " byte " << i;
            if (storage == TStorage::Legacy) {
                ASSERT_NE(b.DibHeader(), nullptr);
                EXPECT_EQ(b.DibHeader()->biWidth, w);
                EXPECT_EQ(b.DibHeader()->biHeight, h);
                EXPECT_EQ(b.DibBits() + std::ptrdiff_t(h - 1) * b.RowBytes(), b.ScanLine(0));
            }
        }
        b.Resize(0, 0);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.ImageBytes(), 0u);
    }
}

TEST(Bitmap, CopyAndAssignmentKeepTheSourceStorageAndAssignPixelsKeepsItsOwn)
{
    const TImgBitmap modern = Pattern(11, 7, TStorage::Modern);
    const TImgBitmap legacy = Pattern(11, 7, TStorage::Legacy);

    const TImgBitmap copyOfLegacy(legacy);
    EXPECT_EQ(copyOfLegacy.Storage(), TStorage::Legacy);
    EXPECT_TRUE(copyOfLegacy.SameRows(legacy));
    EXPECT_NE(copyOfLegacy.ScanLine(0), legacy.ScanLine(0)); // its own block

    for (TStorage target : {TStorage::Modern, TStorage::Legacy})
        for (const TImgBitmap* source : {&modern, &legacy}) {
            // `a = b` gives what `TImgBitmap a(b)` gives, whatever a held before.
            TImgBitmap assigned(3, 20, target);
            assigned = *source;
            EXPECT_EQ(assigned.Storage(), source->Storage());
            EXPECT_TRUE(assigned.SameRows(*source));
            EXPECT_NE(assigned.ScanLine(0), source->ScanLine(0));
            // The header must follow the source's storage, even when the target held the other
            // kind before the assignment.
            EXPECT_EQ(assigned.DibHeader() != nullptr, source->Storage() == TStorage::Legacy);

            // AssignPixels keeps the target's storage, and its block when the size is the same.
            TImgBitmap same(11, 7, target), other(3, 20, target);
            const std::uint8_t* sameRows = same.Rows();
            same.AssignPixels(*source);
            // This target starts at 3 x 20, 240 bytes of rows, and must become 11 x 7, which takes
            // 36 * 7 = 252.
            other.AssignPixels(*source);
            EXPECT_EQ(same.Rows(), sameRows);
            for (TImgBitmap* b : {&same, &other}) {
                EXPECT_EQ(b->Storage(), target);
                EXPECT_EQ(b->Width(), 11);
                EXPECT_EQ(b->Height(), 7);
                EXPECT_TRUE(b->SameRows(*source));
                EXPECT_TRUE(PaddingZero(*b));
                if (target == TStorage::Legacy) {
                    ASSERT_NE(b->DibHeader(), nullptr);
                    EXPECT_EQ(b->DibHeader()->biHeight, 7);
                }
            }
        }

    TImgBitmap self = Pattern(6, 4, TStorage::Legacy);
    // Source and target are one object here. An assignment that released or cleared its target
    // before reading the source would lose the pixels.
    TImgBitmap& alias = self;
    self = alias;
    EXPECT_TRUE(self.SameRows(Pattern(6, 4)));
    self.AssignPixels(alias);
    EXPECT_TRUE(self.SameRows(Pattern(6, 4)));
    EXPECT_EQ(self.Storage(), TStorage::Legacy);

    // A copy is independent of its source.
    TImgBitmap changed(modern);
    // Byte 5 is the red byte of pixel 1 in row 3, and flipping all its bits is certain to change
    // it.
    changed.ScanLine(3)[5] ^= 0xFF;
    EXPECT_FALSE(changed.SameRows(modern));
    EXPECT_TRUE(TImgBitmap(modern).SameRows(Pattern(11, 7)));
}

TEST(Bitmap, MoveHandsOverTheBlock)
{
    TImgBitmap source = Pattern(8, 5, TStorage::Legacy);
    // Taken before the move. Finding the same address afterwards shows that the block itself
    // changed hands and the pixels were not copied.
    const std::uint8_t* row0 = source.ScanLine(0);
    TImgBitmap moved(std::move(source));
    EXPECT_EQ(moved.Storage(), TStorage::Legacy);
    EXPECT_EQ(moved.ScanLine(0), row0);
    EXPECT_TRUE(moved.SameRows(Pattern(8, 5)));

    TImgBitmap target(2, 2, TStorage::Modern);
    // The target's own size and Modern storage give way to those of the moved bitmap.
    target = std::move(moved);
    EXPECT_EQ(target.Storage(), TStorage::Legacy);
    EXPECT_EQ(target.ScanLine(0), row0);
}

TEST(Bitmap, SameRowsSeesPaddingAndSize)
{
    const TImgBitmap a = Pattern(5, 3);
    TImgBitmap b = Pattern(5, 3, TStorage::Legacy);
    EXPECT_TRUE(a.SameRows(b));
    b.ScanLine(2)[15] = 1; // the one padding byte of the last row
    // All pixels still match, and the padding byte alone makes the rows differ. Code that writes
    // rows must therefore leave padding zero, or equal pictures will compare as different.
    EXPECT_FALSE(a.SameRows(b));
    // Same row length with one more row; the next check has the same height but rows of 20 bytes
    // instead of 16.
    EXPECT_FALSE(a.SameRows(Pattern(5, 4)));
    EXPECT_FALSE(a.SameRows(Pattern(6, 3)));
}

} // namespace
