// The loader's resource limits, each alone at its edge, in both storages.

#include "hostile/tablesupport.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "rtl/rtl.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace testimages;
using namespace loadertable;

namespace {

QString TooLarge(qint64 w, qint64 h)
{
    return QStringLiteral("Image too large: %1 x %2 pixels; the limit is 100000000 pixels and 65535 "
                          "pixels a side")
        .arg(w)
        .arg(h);
}

// Each resource limit alone at its edge, for a JPEG and for a format Qt decodes, and the large
// valid files that need the decoders' own memory sized for the limit. A JPEG can't be wider or
// taller than 65500, so for JPEG the side limit is out of reach; and since 100 megapixels of
// 24-bit rows never reach 400 MiB, no file reaches the row-byte limit alone.
struct LimitRow {
    const char* name;
    std::function<QByteArray()> make;
    int width = 0; // 0: "Image too large: ...", -1: refused
    int height = 0;
    writers::PixelColour colour = nullptr; // checked at a few pixels when set
    int tolerance = 0;
    qint64 thrownWidth = 0;
    qint64 thrownHeight = 0;
};

// Blocks of 256 x 256 pixels of one colour each: compress well in every format.
void Blocks(int x, int y, unsigned char bgr[3])
{
    bgr[0] = std::uint8_t(x >> 8);
    bgr[1] = std::uint8_t(y >> 8);
    bgr[2] = std::uint8_t(((x >> 8) * 37 + (y >> 8) * 11) & 0xFF);
}

void Grey(int, int, unsigned char bgr[3])
{
    bgr[0] = bgr[1] = bgr[2] = 128;
}

// A 1-bit BMP of width x height, made row by row: blocks of 256 x 256 pixels, black and grey.
QByteArray LargeOneBitBmp(int width, int height)
{
    testimages::BmpFile f;
    f.bits = 1;
    f.width = 1;
    f.height = 1;
    f.palette = {{0, 0, 0}, {128, 128, 128}};
    f.pixels = {0};
    QByteArray bmp = testimages::EncodeBmp(f);
    bmp.chop(4); // the one row of the little file
    bmp = WithBmpField(WithBmpField(bmp, 18, quint32(width)), 22, quint32(height));
    const int rowBytes = (width + 31) / 32 * 4;
    QByteArray rows[2] = {QByteArray(rowBytes, '\0'), QByteArray(rowBytes, '\0')};
    for (int band = 0; band < 2; ++band)
        for (int x = 0; x < width; ++x)
            if (((x >> 8) ^ band) & 1)
                rows[band][x / 8] = char(quint8(rows[band][x / 8]) | (0x80 >> (x % 8)));
    bmp.reserve(bmp.size() + qsizetype(rowBytes) * height);
    for (int i = 0; i < height; ++i) // bottom-up
        bmp += rows[((height - 1 - i) >> 8) & 1];
    return bmp;
}

void OneBitBlocks(int x, int y, unsigned char bgr[3])
{
    bgr[0] = bgr[1] = bgr[2] = ((x >> 8) ^ (y >> 8)) & 1 ? 128 : 0;
}

// An 8-bit BMP whose index is the column's block of 256: B = block, G = 255 - block, R = 7.
void ColumnBlocks(int x, int, unsigned char bgr[3])
{
    bgr[0] = std::uint8_t(x >> 8);
    bgr[1] = std::uint8_t(255 - (x >> 8));
    bgr[2] = 7;
}

QByteArray WideEightBitBmp(int width, int height)
{
    testimages::BmpFile f;
    f.bits = 8;
    f.width = width;
    f.height = height;
    for (int i = 0; i < 256; ++i)
        f.palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), 7});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.pixels.push_back(std::uint32_t(x >> 8));
    return testimages::EncodeBmp(f);
}

const std::vector<LimitRow>& LimitRows()
{
    using writers::JpegOptions;
    static const std::vector<LimitRow> rows = {
        {.name = "JpegJustUnderThePixelCount",
         .make = [] { return writers::EncodeLargeJpeg(10000, 9999, Blocks, JpegOptions{.quality = 80}); },
         .width = 10000,
         .height = 9999,
         .colour = Blocks,
         .tolerance = 12},
        {.name = "JpegAtThePixelCount",
         .make = [] { return writers::EncodeLargeJpeg(10000, 10000, Grey, JpegOptions{.quality = 50}); },
         .width = 10000,
         .height = 10000,
         .colour = Grey,
         .tolerance = 2},
        {.name = "JpegJustOverThePixelCount",
         .make = [] { return writers::WithJpegSize(Jpeg(16, 16), 10000, 10001); },
         .thrownWidth = 10000,
         .thrownHeight = 10001},
        {.name = "JpegAtTheLargestSide",
         .make = [] { return writers::EncodeLargeJpeg(65500, 8, Blocks, JpegOptions{.quality = 80}); },
         .width = 65500,
         .height = 8,
         .colour = Blocks,
         .tolerance = 12},
        {.name = "ProgressiveCmykJpeg10000x9000",
         .make =
             [] {
                 return writers::EncodeLargeJpeg(
                     10000, 9000, Blocks,
                     JpegOptions{.quality = 80, .color = writers::JpegColor::Cmyk, .progressive = true});
             },
         .width = 10000,
         .height = 9000,
         .colour = Blocks,
         .tolerance = 12},
        // Each scan is a pass over all 1.56 million blocks: at the pixel count 50 scans are allowed
        // (the slowest file the limits let through), this file has 64.
        {.name = "GrayJpegWith64ScansAtThePixelCount",
         .make =
             [] {
                 return writers::EncodeLargeJpeg(
                     10000, 10000, Grey,
                     JpegOptions{.quality = 50, .color = writers::JpegColor::Gray, .manyScans = 64});
             },
         .width = -1},
        {.name = "PngJustUnderThePixelCount",
         .make = [] { return writers::EncodeLargePng(10000, 9999, 8, Blocks); },
         .width = 10000,
         .height = 9999,
         .colour = Blocks},
        {.name = "PngJustOverThePixelCount",
         .make = [] { return writers::WithPngSize(EncodeQt(Pattern(8, 8), "png"), 10000, 10001); },
         .thrownWidth = 10000,
         .thrownHeight = 10001},
        {.name = "PngAtTheSide",
         .make = [] { return writers::EncodeLargePng(65535, 2, 8, Blocks); },
         .width = 65535,
         .height = 2,
         .colour = Blocks},
        {.name = "PngJustOverTheSide",
         .make = [] { return writers::WithPngSize(EncodeQt(Pattern(8, 2), "png"), 65536, 2); },
         .thrownWidth = 65536,
         .thrownHeight = 2},
        {.name = "Bmp1BitAtThePixelCount",
         .make = [] { return LargeOneBitBmp(10000, 10000); },
         .width = 10000,
         .height = 10000,
         .colour = OneBitBlocks},
        {.name = "Bmp1BitAtTheSide",
         .make = [] { return LargeOneBitBmp(65535, 3); },
         .width = 65535,
         .height = 3,
         .colour = OneBitBlocks},
        {.name = "Bmp8BitAtTheSide",
         .make = [] { return WideEightBitBmp(65535, 3); },
         .width = 65535,
         .height = 3,
         .colour = ColumnBlocks},
        {.name = "BmpJustOverThePixelCount",
         .make = [] { return WithBmpField(WithBmpField(Bmp(GoodBmp(24)), 18, 10000), 22, 10001); },
         .thrownWidth = 10000,
         .thrownHeight = 10001},
        {.name = "BmpJustOverTheSide",
         .make = [] { return WithBmpField(Bmp(GoodBmp(24)), 18, 65536); },
         .thrownWidth = 65536,
         .thrownHeight = 5},
        {.name = "Png16Bit9000x9000",
         .make = [] { return writers::EncodeLargePng(9000, 9000, 16, Blocks); },
         .width = 9000,
         .height = 9000,
         .colour = Blocks},
        // The side limit in height, and the GIF screen's size checked like any other.
        {.name = "PngAtTheSideInHeight",
         .make = [] { return writers::EncodeLargePng(2, 65535, 8, Blocks); },
         .width = 2,
         .height = 65535,
         .colour = Blocks},
        {.name = "PngJustOverTheSideInHeight",
         .make = [] { return writers::WithPngSize(EncodeQt(Pattern(2, 8), "png"), 2, 65536); },
         .thrownWidth = 2,
         .thrownHeight = 65536},
        {.name = "BmpJustOverTheSideInHeight",
         .make = [] { return WithBmpField(Bmp(GoodBmp(24)), 22, 65536); },
         .thrownWidth = 7,
         .thrownHeight = 65536},
        {.name = "GifJustOverThePixelCount",
         .make = [] { return writers::GifWithData(10000, 10001, 0, 0, 1, 1, kGifPalette, 2, writers::GifLzw({0}, 2)); },
         .thrownWidth = 10000,
         .thrownHeight = 10001},
    };
    return rows;
}

class Limits : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(Limits, LoadsOrSaysTooLarge)
{
    const LimitRow& row = LimitRows()[std::get<0>(GetParam())];
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QStringLiteral("timg.jpg"), row.make()));
    Before before(std::get<1>(GetParam()));
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();
    bool loaded = false;
    QString message;
    try {
        loaded = doc.IO()->LoadFromFile(QStringLiteral("timg.jpg"), true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }
    if (row.width <= 0) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(message, row.width == 0 ? TooLarge(row.thrownWidth, row.thrownHeight) : QString());
        EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
        EXPECT_EQ(doc.Selection(), selection);
    } else {
        ASSERT_TRUE(loaded) << message.toStdString();
        const TImgBitmap& got = doc.ImgBitmap();
        ASSERT_EQ(got.Width(), row.width);
        ASSERT_EQ(got.Height(), row.height);
        // Pixels inside the blocks, away from their edges, and the corners.
        for (int y : {0, 300, row.height / 2 + 100, row.height - 1})
            for (int x : {0, 1000, row.width / 2 + 100, row.width - 1}) {
                if (y >= row.height || x >= row.width)
                    continue;
                unsigned char bgr[3];
                row.colour(x, y, bgr);
                const std::uint8_t* p = got.ScanLine(y) + 3 * x;
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(std::abs(int(p[c]) - int(bgr[c])), row.tolerance) << x << "," << y << " channel " << c;
            }
    }
    ExpectGoodFileStillLoads(doc);
}

INSTANTIATE_TEST_SUITE_P(Limits, Limits,
                         ::testing::Combine(::testing::Range<std::size_t>(0, LimitRows().size()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(LimitRows()[std::get<0>(info.param)].name)
                                 + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
                         });

} // namespace
