// Valid BMP files of every kind the decoder takes, each decoded in both storages and compared pixel
// for pixel with the picture the test itself stored in the file: header kinds by bit depth, short
// palettes, bit-field masks of odd widths and places, row padding, top-down rows, run-length
// streams with every code, and files written by two other encoders (Qt's BMP writer, ppmtobmp).

#include "imaging/core/imagedecode.h"
#include "support/pixeldiff.h"
#include "support/testimages.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testimages::BmpFile;
using Masks = std::array<std::uint32_t, 4>; // red, green, blue, alpha
using Entry = std::array<std::uint8_t, 3>;  // B, G, R

const QColor kBackground(30, 60, 90);

const Masks k555 = {0x7C00, 0x03E0, 0x001F, 0};
const Masks k565 = {0xF800, 0x07E0, 0x001F, 0};
const Masks k1555 = {0x7C00, 0x03E0, 0x001F, 0x8000};
const Masks k4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
const Masks k332 = {0x00E0, 0x001C, 0x0003, 0}; // the top byte unused
const Masks k111 = {0x0004, 0x0002, 0x0001, 0}; // one bit a channel
const Masks k888 = {0xFF0000, 0xFF00, 0xFF, 0};
const Masks k8888 = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
const Masks kOdd888 = {0x7F800000, 0x000FF000, 0x000001FE, 0}; // 8 bits each, none on a byte
const Masks k101010 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
const Masks k1010102 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
const Masks kWide = {0xFFFFF000, 0x00000FC0, 0x0000003F, 0};  // a 20-bit red
const Masks kRed16 = {0xFFFF0000, 0x0000FF00, 0x000000FF, 0}; // a 16-bit red
const Masks kBgra = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};

struct Case {
    const char* name;
    int header;
    int bits;
    int compression;
    int width;
    int height;
    Masks masks = {}; // listed in the header; the pixels' own when the compression is bit fields
    int colours = -1; // palette entries; -1: as many as the bits allow (none above 8 bits)
    bool countInHeader = true;
    bool topDown = false;
    int gap = 0;
    bool offsetZero = false;
    bool paletteMissing = false; // above 8 bits: the header counts `colours`, the file holds none
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // OS/2 1.x core header: 3-byte entries, no colour count.
        {"Core1Bit", 12, 1, 0, 13, 3},
        {"Core4Bit", 12, 4, 0, 9, 4},
        {"Core8Bit", 12, 8, 0, 5, 3},
        {"Core24Bit", 12, 24, 0, 3, 5},
        {"Core1x1", 12, 24, 0, 1, 1},
        {"Core8BitPaletteShortAsTheOffsetSays", 12, 8, 0, 7, 2, {}, 5},
        // OS/2 2.x, the short and the whole header.
        {"Os2Short1Bit", 16, 1, 0, 11, 2},
        {"Os2Short4Bit", 16, 4, 0, 5, 3},
        {"Os2Short8Bit", 16, 8, 0, 3, 3},
        {"Os2Short24Bit", 16, 24, 0, 5, 2},
        {"Os2Full1Bit", 64, 1, 0, 9, 3},
        {"Os2Full4Bit", 64, 4, 0, 3, 3},
        {"Os2Full8BitShortPalette", 64, 8, 0, 6, 4, {}, 20},
        {"Os2Full24Bit", 64, 24, 0, 7, 3},
        // The 40-byte header: every depth, widths that leave row padding, short palettes.
        {"Info1Bit", 40, 1, 0, 13, 3},
        {"Info1BitWidth1", 40, 1, 0, 1, 5},
        {"Info1BitOneEntry", 40, 1, 0, 9, 2, {}, 1},
        {"Info2Bit", 40, 2, 0, 7, 3},
        {"Info2BitShortPalette", 40, 2, 0, 5, 2, {}, 3},
        {"Info4Bit", 40, 4, 0, 9, 2},
        {"Info4BitShortPalette", 40, 4, 0, 5, 3, {}, 3},
        {"Info8Bit", 40, 8, 0, 5, 3},
        {"Info8BitShortPalette", 40, 8, 0, 3, 4, {}, 5},
        {"Info8BitCountZero", 40, 8, 0, 3, 2, {}, 256, false},
        {"Info16Bit", 40, 16, 0, 5, 3},
        {"Info24Bit", 40, 24, 0, 3, 5},
        {"Info24Bit1x1", 40, 24, 0, 1, 1},
        {"Info24Bit5x1", 40, 24, 0, 5, 1},
        {"Info24Bit1x4", 40, 24, 0, 1, 4},
        {"Info32Bit", 40, 32, 0, 3, 3},
        {"Info16Bit565", 40, 16, 3, 5, 3, k565},
        {"Info16Bit555Fields", 40, 16, 3, 3, 2, k555},
        {"Info16Bit332", 40, 16, 3, 4, 3, k332},
        {"Info16Bit111", 40, 16, 3, 3, 3, k111},
        {"Info32Bit101010", 40, 32, 3, 5, 2, k101010},
        {"Info32BitOddPlaces888", 40, 32, 3, 3, 3, kOdd888},
        {"Info32BitWideRed", 40, 32, 3, 4, 4, kWide},
        {"Info32Bit16BitRed", 40, 32, 3, 3, 2, kRed16},
        {"Info32BitOneMaskOf32Bits", 40, 32, 3, 2, 2, {0x00000001, 0x00000002, 0xFFFFFFFC, 0}},
        {"Info16BitAlphaFields4444", 40, 16, 6, 5, 3, k4444},
        {"Info32BitAlphaFields8888", 40, 32, 6, 5, 3, k8888},
        // A palette beside direct colours, a gap before the pixels, an offset of 0.
        {"Info24BitWithPalette", 40, 24, 0, 3, 2, {}, 4},
        {"Info8BitGapBeforePixels", 40, 8, 0, 3, 3, {}, 6, true, false, 10},
        {"Info24BitOffsetZero", 40, 24, 0, 5, 2, {}, -1, true, false, 0, true},
        {"Info8BitOffsetZero", 40, 8, 0, 5, 2, {}, 7, true, false, 0, true},
        // A colour count for a palette the file leaves out: the offset, right after the header,
        // says where the pixels are.
        {"Info24BitCountsAPaletteItLacks", 40, 24, 0, 3, 2, {}, 16, true, false, 0, false, true},
        {"V5_32BitCountsAPaletteItLacks", 124, 32, 3, 3, 2, k8888, 256, true, false, 0, false, true},
        {"Info16BitCountsAPaletteItLacks", 40, 16, 3, 5, 3, k565, 2, true, false, 0, false, true},
        // Top-down rows.
        {"Info1BitTopDown", 40, 1, 0, 10, 3, {}, -1, true, true},
        {"Info4BitTopDown", 40, 4, 0, 3, 3, {}, -1, true, true},
        {"Info8BitTopDown", 40, 8, 0, 5, 4, {}, -1, true, true},
        {"Info24BitTopDown", 40, 24, 0, 3, 4, {}, -1, true, true},
        {"Info16Bit565TopDown", 40, 16, 3, 5, 3, k565, -1, true, true},
        {"Info32BitTopDown", 40, 32, 0, 3, 2, {}, -1, true, true},
        // Masks inside the header: v2 (52), v3 (56, with alpha), v4 (108), v5 (124).
        {"V2_8Bit", 52, 8, 0, 5, 2},
        {"V2_16Bit565", 52, 16, 3, 3, 3, k565},
        {"V2_32Bit101010", 52, 32, 3, 3, 2, k101010},
        {"V3_24Bit", 56, 24, 0, 3, 3},
        {"V3_32Bit8888", 56, 32, 3, 5, 3, k8888},
        {"V3_16Bit1555", 56, 16, 3, 5, 2, k1555},
        {"V3_16BitAlphaFields4444", 56, 16, 6, 3, 3, k4444},
        {"V3_32BitNoAlphaMask", 56, 32, 3, 3, 2, kOdd888},
        {"V4_1Bit", 108, 1, 0, 13, 2},
        {"V4_4Bit", 108, 4, 0, 5, 3},
        {"V4_8Bit", 108, 8, 0, 3, 3},
        {"V4_24Bit", 108, 24, 0, 5, 3},
        {"V4_16Bit", 108, 16, 0, 3, 2, k565}, // uncompressed: 5-5-5 whatever the header lists
        {"V4_16Bit565", 108, 16, 3, 5, 3, k565},
        {"V4_32Bit8888", 108, 32, 3, 5, 3, k8888},
        {"V4_32Bit1010102", 108, 32, 3, 3, 3, k1010102},
        {"V4_32BitAlphaMaskUnusedUncompressed", 108, 32, 0, 3, 3, k8888},
        {"V4_32Bit8888TopDown", 108, 32, 3, 3, 4, k8888, -1, true, true},
        {"V5_1Bit", 124, 1, 0, 7, 3},
        {"V5_2Bit", 124, 2, 0, 6, 2},
        {"V5_4BitShortPalette", 124, 4, 0, 7, 2, {}, 9},
        {"V5_8Bit", 124, 8, 0, 5, 3},
        {"V5_24Bit", 124, 24, 0, 3, 3},
        {"V5_16Bit", 124, 16, 0, 5, 3},
        {"V5_16Bit4444", 124, 16, 3, 3, 3, k4444},
        {"V5_32Bit", 124, 32, 0, 3, 3},
        {"V5_32BitBgra", 124, 32, 3, 3, 3, kBgra},
        {"V5_32BitAlphaMaskUnusedUncompressed", 124, 32, 0, 5, 2, k8888},
        {"V5_32Bit8888TopDown", 124, 32, 3, 5, 3, k8888, -1, true, true},
        {"V5_32BitAlphaFields1010102", 124, 32, 6, 3, 2, k1010102},
    };
    return cases;
}

Entry PaletteEntry(int i)
{
    return {std::uint8_t(i * 37 + 11), std::uint8_t(255 - i * 19), std::uint8_t(i * 73 + 5)};
}

std::vector<Entry> MakePalette(int n)
{
    std::vector<Entry> palette;
    for (int i = 0; i < n; ++i)
        palette.push_back(PaletteEntry(i));
    return palette;
}

void Put(TImgBitmap& bitmap, int x, int y, int blue, int green, int red)
{
    std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(blue);
    p[1] = std::uint8_t(green);
    p[2] = std::uint8_t(red);
}

// A channel's stored value at (x, y), spread over its whole range: the top-left pixel at the
// largest value, the bottom-right one at 0.
std::uint32_t ChannelValue(std::uint32_t max, int x, int y, int c, int w, int h)
{
    if (x == 0 && y == 0)
        return max;
    if (x == w - 1 && y == h - 1)
        return 0;
    return std::uint32_t((std::uint64_t(x * 7 + y * 13 + c * 5 + x * y * 3) * 2654435761ull)
                         % (std::uint64_t(max) + 1));
}

int Scaled(std::uint32_t value, std::uint32_t max)
{
    return int(std::lround(double(value) * 255.0 / double(max)));
}

struct Made {
    QByteArray bytes;
    TImgBitmap expected;
};

// The file the case describes and the picture stored in it.
Made Make(const Case& c)
{
    BmpFile f;
    f.header = c.header;
    f.bits = c.bits;
    f.compression = c.compression;
    f.width = c.width;
    f.height = c.height;
    f.topDown = c.topDown;
    f.masks = c.masks;
    f.gap = c.gap;
    if (c.offsetZero)
        f.offset = 0;
    const int colours = c.colours >= 0 ? c.colours : c.bits <= 8 ? 1 << c.bits : 0;
    f.palette = c.paletteMissing ? testimages::BmpFile{}.palette : MakePalette(colours);
    f.colourCount = c.countInHeader ? colours : 0;

    const int w = c.width, h = c.height;
    TImgBitmap expected(w, h);
    const bool fields = c.compression == 3 || c.compression == 6;
    const Masks masks = fields ? c.masks : c.bits == 16 ? k555 : k888;
    const bool alpha = (c.compression == 6 || (c.compression == 3 && c.header >= 56)) && masks[3] != 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            if (c.bits <= 8) {
                v = x == 0 && y == 0 ? colours - 1 : std::uint32_t(x + 3 * y + x * y) % colours;
                const Entry e = PaletteEntry(int(v));
                Put(expected, x, y, e[0], e[1], e[2]);
            } else if (c.bits == 24) {
                const int b = (x * 40 + y * 3) & 255, g = (y * 50 + x) & 255, r = ((x ^ y) * 29 + 7) & 255;
                v = std::uint32_t(r << 16 | g << 8 | b);
                Put(expected, x, y, b, g, r);
            } else {
                int channel[4] = {0, 0, 0, 255};
                std::uint32_t used = 0;
                for (int k = 0; k < 4; ++k) {
                    const std::uint32_t m = masks[std::size_t(k)];
                    if (m == 0)
                        continue;
                    const int shift = std::countr_zero(m);
                    const std::uint32_t value = ChannelValue(m >> shift, x, y, k, w, h);
                    v |= value << shift;
                    used |= m;
                    channel[k] = Scaled(value, m >> shift);
                }
                // Bits no mask claims carry junk, which must not show.
                const std::uint32_t pixelMask = c.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
                v |=
                    (std::uint32_t(x) * 0x9E3779B9u ^ std::uint32_t(y) * 0x85EBCA6Bu ^ 0x5A5A5A5Au) & ~used & pixelMask;
                int bgr[3] = {channel[2], channel[1], channel[0]};
                if (alpha) {
                    const double a = channel[3] / 255.0;
                    const int bg[3] = {kBackground.blue(), kBackground.green(), kBackground.red()};
                    for (int k = 0; k < 3; ++k)
                        bgr[k] = int(std::lround(bgr[k] * a + bg[k] * (1 - a)));
                }
                Put(expected, x, y, bgr[0], bgr[1], bgr[2]);
            }
            f.pixels.push_back(v);
        }
    return {testimages::EncodeBmp(f), std::move(expected)};
}

// Decodes in the given storage and compares with the expected picture, padding included.
void ExpectDecodesTo(const QByteArray& bytes, const TImgBitmap& expected, TStorage storage)
{
    TImgBitmap got(storage);
    ASSERT_TRUE(decode::Decode(bytes, "bmp", got, kBackground));
    EXPECT_EQ(got.Storage(), storage);
    ASSERT_EQ(got.Width(), expected.Width());
    ASSERT_EQ(got.Height(), expected.Height());
    EXPECT_TRUE(got.SameRows(expected)) << pixeldiff::PixelDiff(got, expected);
    EXPECT_EQ(decode::DeclaredSize(bytes, "bmp"), QSize(expected.Width(), expected.Height()));
}

std::string StorageName(TStorage s)
{
    return s == TStorage::Legacy ? "Legacy" : "Modern";
}

class BmpConformance : public ::testing::TestWithParam<std::tuple<std::size_t, TStorage>> {};

TEST_P(BmpConformance, DecodesThePixelsStored)
{
    const Made made = Make(Cases()[std::get<0>(GetParam())]);
    ExpectDecodesTo(made.bytes, made.expected, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpConformance,
                         ::testing::Combine(::testing::Range<std::size_t>(0, Cases().size()),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)),
                         [](const auto& info) {
                             return std::string(Cases()[std::get<0>(info.param)].name) + "_"
                                 + StorageName(std::get<1>(info.param));
                         });

// Run-length files with streams written by hand, and the picture they make drawn by hand: one
// string a row, top row first, a hex digit a palette index, '.' a pixel the stream skips.
struct RleCase {
    const char* name;
    int bits;
    QByteArray stream;
    std::vector<const char*> picture;
};

QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

const std::vector<RleCase>& RleCases()
{
    static const std::vector<RleCase> cases = {
        // Encoded runs, an absolute run of odd length and its pad byte, an end-of-line after the
        // top row before the end of the bitmap (what most encoders write).
        {"Rle8RunsAndAbsoluteThenEndOfLineOnTheLastRow",
         8,
         B({3, 1, 2, 2, 0, 0, /**/ 0, 5, 3, 4, 5, 6, 7, 0, 0, 0, /**/ 3, 8, 1, 9, 1, 10, 0, 0, 0, 1}),
         {"8889a", "34567", "11122"}},
        {"Rle8WithoutEndOfLineOnTheLastRow", 8, B({3, 1, 2, 2, 0, 0, 5, 4, 0, 1}), {"44444", "11122"}},
        // A delta across a row end; an end-of-bitmap in the middle of the top row.
        {"Rle8DeltaAndEarlyEnd",
         8,
         B({6, 1, 0, 0, /**/ 2, 2, 0, 2, 2, 1, 2, 3, 0, 0, /**/ 0, 3, 4, 5, 6, 0, 0, 1}),
         {"456...", "....33", "22....", "111111"}},
        {"Rle8EndOfLineEndsRowsEarly", 8, B({2, 5, 0, 0, 1, 6, 0, 0, 0, 1}), {"....", "6...", "55.."}},
        {"Rle8AbsoluteRunOfEvenLength", 8, B({0, 4, 15, 14, 13, 12, 0, 1}), {"fedc"}},
        {"Rle8OnePixel", 8, B({1, 7, 0, 1}), {"7"}},
        {"Rle8OneColumn", 8, B({1, 3, 0, 0, 1, 4, 0, 0, 1, 5, 0, 0, 0, 1}), {"5", "4", "3"}},
        // Runs alternate their two indices; absolute runs of 5 and 3 nibbles take 4 and 2 bytes.
        {"Rle4RunsAbsoluteAndDeltaOnOneRow",
         4,
         B({5, 0x12, 2,      0x33, 0, 0, /**/ 0, 5, 0x45, 0x67, 0x80, 0, 2, 0x9A,
            0, 0,    /**/ 0, 2,    3, 0, 0,      3, 0xBC, 0xD0, 0,    0, 0, 1}),
         {"...bcd.", "456789a", "1212133"}},
        {"Rle4AbsoluteRunsOfEachPadding",
         4,
         B({0, 3, 0x12, 0x30, 0, 4, 0x45, 0x67, 0, 0, /**/ 0, 6, 0xFE, 0xDC, 0xBA, 0, 0, 1}),
         {"fedcba.", "1234567"}},
        {"Rle4OnePixel", 4, B({1, 0x90, 0, 0, 0, 1}), {"9"}},
        {"Rle4OneColumn", 4, B({1, 0x50, 0, 0, 1, 0x60, 0, 0, 1, 0x70, 0, 0, 0, 1}), {"7", "6", "5"}},
        {"Rle4EndOfBitmapAtOnce", 4, B({0, 1}), {"...", "..."}},
        // Rows padded to a whole word with pixels, as some encoders write them: the runs go on past
        // the row's end, and those pixels are not drawn.
        {"Rle8EncodedAndAbsoluteRunsPastTheRowEnd",
         8,
         B({4, 1, 0, 0, /**/ 0, 4, 1, 2, 3, 4, 0, 0, /**/ 1, 5, 1, 6, 1, 7, 1, 0, 0, 0, 0, 1}),
         {"567", "123", "111"}},
        {"Rle8OnePixelPaddedToFour", 8, B({4, 0, 0, 0, 0, 1}), {"0"}},
        {"Rle4EncodedAndAbsoluteRunsPastTheRowEnd",
         4,
         B({8, 0x12, 0, 0, /**/ 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 1}),
         {"345", "121"}},
        // A delta that ends on the top edge, after the last row is full.
        {"Rle8DeltaToTheTopEdge", 8, B({4, 1, 0, 2, 0, 2, 0, 1}), {"....", "1111"}},
    };
    return cases;
}

Made MakeRle(const RleCase& c)
{
    BmpFile f;
    f.bits = c.bits;
    f.compression = c.bits == 8 ? 1 : 2;
    f.width = int(std::strlen(c.picture[0]));
    f.height = int(c.picture.size());
    f.palette = MakePalette(16);
    f.rle = c.stream;
    TImgBitmap expected(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const char ch = c.picture[std::size_t(y)][x];
            if (ch == '.') {
                Put(expected, x, y, kBackground.blue(), kBackground.green(), kBackground.red());
            } else {
                const Entry e = PaletteEntry(ch <= '9' ? ch - '0' : ch - 'a' + 10);
                Put(expected, x, y, e[0], e[1], e[2]);
            }
        }
    return {testimages::EncodeBmp(f), std::move(expected)};
}

class BmpRleConformance : public ::testing::TestWithParam<std::tuple<std::size_t, TStorage>> {};

TEST_P(BmpRleConformance, DecodesThePixelsStored)
{
    const Made made = MakeRle(RleCases()[std::get<0>(GetParam())]);
    ExpectDecodesTo(made.bytes, made.expected, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpRleConformance,
                         ::testing::Combine(::testing::Range<std::size_t>(0, RleCases().size()),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)),
                         [](const auto& info) {
                             return std::string(RleCases()[std::get<0>(info.param)].name) + "_"
                                 + StorageName(std::get<1>(info.param));
                         });

// Files from encoders of other hands, compared with the pixels they were made from.
enum class Encoder { Qt, PpmToBmp };

struct ForeignCase {
    const char* name;
    Encoder encoder;
    int colours;         // 0: a picture of many colours
    const char* options; // ppmtobmp's
    int header;          // the header kind the encoder is known to write
    int bits;            // and its bits a pixel
};

const std::vector<ForeignCase>& ForeignCases()
{
    static const std::vector<ForeignCase> cases = {
        {"Qt24Bit", Encoder::Qt, 0, "", 40, 24},
        {"QtTwoColours", Encoder::Qt, 2, "", 40, 1},
        {"QtThreeColours", Encoder::Qt, 3, "", 40, 4},
        {"QtTwelveColours", Encoder::Qt, 12, "", 40, 4},
        {"Qt200Colours", Encoder::Qt, 200, "", 40, 8},
        {"PpmToBmpWindows1Bit", Encoder::PpmToBmp, 2, "-windows -bpp 1", 40, 1},
        {"PpmToBmpWindows4Bit", Encoder::PpmToBmp, 11, "-windows -bpp 4", 40, 4},
        {"PpmToBmpWindows8Bit", Encoder::PpmToBmp, 90, "-windows -bpp 8", 40, 8},
        {"PpmToBmpWindows24Bit", Encoder::PpmToBmp, 0, "-windows -bpp 24", 40, 24},
        {"PpmToBmpOs2_1Bit", Encoder::PpmToBmp, 2, "-os2 -bpp 1", 12, 1},
        {"PpmToBmpOs2_4Bit", Encoder::PpmToBmp, 7, "-os2 -bpp 4", 12, 4},
        {"PpmToBmpOs2_8Bit", Encoder::PpmToBmp, 90, "-os2 -bpp 8", 12, 8},
        {"PpmToBmpOs2_24Bit", Encoder::PpmToBmp, 0, "-os2 -bpp 24", 12, 24},
    };
    return cases;
}

// 13 x 7 (every depth leaves row padding); with `colours` > 0 only that many distinct colours.
QImage ForeignPicture(int colours)
{
    const int w = 13, h = 7;
    if (colours == 0)
        return testimages::ToQImage(testimages::Pattern(w, h));
    QImage image(w, h, colours == 2 ? QImage::Format_Mono : QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i) {
        const Entry e = PaletteEntry(i);
        table.append(qRgb(e[2], e[1], e[0]));
    }
    image.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, uint((x + 3 * y + x * y) % colours));
    return image;
}

QByteArray Ppm(const QImage& image)
{
    QByteArray ppm =
        QByteArray("P6\n") + QByteArray::number(image.width()) + " " + QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            ppm.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    return ppm;
}

class BmpFromOtherEncoders : public ::testing::TestWithParam<std::tuple<std::size_t, TStorage>> {};

TEST_P(BmpFromOtherEncoders, DecodesThePixelsTheyWereMadeFrom)
{
    const ForeignCase& c = ForeignCases()[std::get<0>(GetParam())];
    const QImage picture = ForeignPicture(c.colours);
    QByteArray bytes;
    if (c.encoder == Encoder::Qt) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "BMP"));
    } else {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("ppmtobmp"));
        if (tool.isEmpty())
            GTEST_SKIP() << "ppmtobmp (package netpbm) is not installed";
        bytes = toolrun::Tool(tool, QString::fromLatin1(c.options).split(QLatin1Char(' ')), Ppm(picture));
    }
    ASSERT_GE(bytes.size(), 30);
    // The file is of the kind the row is about.
    EXPECT_EQ(quint8(bytes[14]), c.header);
    EXPECT_EQ(quint8(bytes[c.header == 12 ? 24 : 28]), c.bits);

    TImgBitmap expected(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            Put(expected, x, y, qBlue(p), qGreen(p), qRed(p));
        }
    ExpectDecodesTo(bytes, expected, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpFromOtherEncoders,
                         ::testing::Combine(::testing::Range<std::size_t>(0, ForeignCases().size()),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)),
                         [](const auto& info) {
                             return std::string(ForeignCases()[std::get<0>(info.param)].name) + "_"
                                 + StorageName(std::get<1>(info.param));
                         });

} // namespace
