// Alpha laid over the background, row by row: each version of the kernel against the formula on
// every alpha and colour value, at every width up to past a few vector blocks, from any start;
// then the decoders that go through it (BMP and ICO 32-bit rows, PNG) under every instruction set
// here, the scalar one forced among them, against the same formula pixel by pixel.

#include "isatest.h"

#include "imaging/core/imagedecode.h"
#include "imaging/core/kernels/isa.h"
#include "imaging/core/kernels/layover.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kernels::Isa;
using kernels::LayOverBackground;

unsigned Over(unsigned colour, unsigned a, unsigned background)
{
    return (colour * a + background * (255 - a) + 127) / 255;
}

// The division the vector versions use instead of x / 255, for every sum the formula can give and
// beyond: 255 · 255 + 127 is the largest, well inside 16 bits.
TEST(LayOverArithmetic, DivisionBy255IsTheShiftForEverySixteenBitSum)
{
    ASSERT_LE(255u * 255u + 127u, 65534u);
    for (unsigned x = 0; x <= 65534; ++x)
        ASSERT_EQ((x + 1 + (x >> 8)) >> 8, x / 255) << "x = " << x;
}

const LayOverBackground kBackgrounds[] = {{0, 0, 0}, {255, 255, 255}, {240, 240, 240}, {1, 128, 254}, {93, 200, 17}};

class LayOverVersion : public ::testing::TestWithParam<Isa> {};

// Every alpha with every colour value, in each channel, over each background: 65536 pixels a row,
// each channel a different value, so a channel taken from the wrong byte shows.
TEST_P(LayOverVersion, EveryAlphaAndColourGivesTheFormula)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    std::vector<std::uint8_t> bgra(4 * 65536), bgr(3 * 65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned c = i & 255, a = i >> 8;
        bgra[4 * i] = std::uint8_t(c);
        bgra[4 * i + 1] = std::uint8_t(255 - c);
        bgra[4 * i + 2] = std::uint8_t(c * 97 + a);
        bgra[4 * i + 3] = std::uint8_t(a);
    }
    for (const LayOverBackground& bg : kBackgrounds) {
        SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", background " << int(bg.b) << " " << int(bg.g) << " "
                                        << int(bg.r));
        kernels::LayOverRow(isa, bgra.data(), bgr.data(), 65536, bg);
        for (unsigned i = 0; i < 65536; ++i) {
            const std::uint8_t* s = &bgra[4 * i];
            const std::uint8_t* d = &bgr[3 * i];
            ASSERT_EQ(int(d[0]), int(Over(s[0], s[3], bg.b))) << "pixel " << i << ", blue";
            ASSERT_EQ(int(d[1]), int(Over(s[1], s[3], bg.g))) << "pixel " << i << ", green";
            ASSERT_EQ(int(d[2]), int(Over(s[2], s[3], bg.r))) << "pixel " << i << ", red";
        }
    }
}

// Opaque pixels are copied without the arithmetic, a block at a time: one pixel that is not opaque,
// at any place in a row of opaque ones, must still be laid over, and its neighbours kept.
TEST_P(LayOverVersion, OnePixelNotOpaqueAmongOpaqueOnesIsLaidOver)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const LayOverBackground bg = {1, 128, 254};
    constexpr std::size_t kWidth = 64;
    for (const std::uint8_t alpha : {std::uint8_t(0), std::uint8_t(127), std::uint8_t(254)})
        for (std::size_t at = 0; at < kWidth; ++at) {
            SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", alpha " << int(alpha) << " at pixel " << at);
            std::vector<std::uint8_t> bgra(4 * kWidth), bgr(3 * kWidth);
            for (std::size_t i = 0; i < bgra.size(); ++i)
                bgra[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 37 + 11);
            bgra[4 * at + 3] = alpha;
            kernels::LayOverRow(isa, bgra.data(), bgr.data(), kWidth, bg);
            for (std::size_t x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = &bgra[4 * x];
                ASSERT_EQ(bgr[3 * x], Over(p[0], p[3], bg.b)) << "pixel " << x;
                ASSERT_EQ(bgr[3 * x + 1], Over(p[1], p[3], bg.g)) << "pixel " << x;
                ASSERT_EQ(bgr[3 * x + 2], Over(p[2], p[3], bg.r)) << "pixel " << x;
            }
        }
}

// Widths 0 to 70 and a long row, the source and target each starting off any alignment. The source
// ends where its row does (a read past it shows under the address sanitizer); the target has guard
// bytes on both sides that must stay as they were.
TEST_P(LayOverVersion, EveryWidthFromAnyStartWritesExactlyItsRow)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const LayOverBackground bg = {1, 128, 254};
    std::vector<std::size_t> widths;
    for (std::size_t w = 0; w <= 70; ++w)
        widths.push_back(w);
    widths.push_back(4099);
    constexpr std::size_t kGuard = 40;
    for (std::size_t width : widths)
        for (std::size_t srcAt = 0; srcAt < 8; ++srcAt) {
            const std::size_t dstAt = (srcAt * 5 + width) % 32;
            SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", width " << width << ", source +" << srcAt
                                            << ", target +" << dstAt);
            std::vector<std::uint8_t> src(srcAt + 4 * width);
            for (std::size_t i = 0; i < src.size(); ++i)
                src[i] = std::uint8_t(i * 151 + width * 31 + 7);
            std::vector<std::uint8_t> dst(kGuard + dstAt + 3 * width + kGuard, 0x5A);
            std::vector<std::uint8_t> want = dst;
            for (std::size_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    want[kGuard + dstAt + 3 * x + std::size_t(c)] =
                        std::uint8_t(Over(src[srcAt + 4 * x + std::size_t(c)], src[srcAt + 4 * x + 3],
                                          c == 0       ? bg.b
                                              : c == 1 ? bg.g
                                                       : bg.r));
            kernels::LayOverRow(isa, src.data() + srcAt, dst.data() + kGuard + dstAt, width, bg);
            ASSERT_EQ(dst, want);
        }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LayOverVersion, ::testing::ValuesIn(isatest::Versions(kernels::LayOverIsa)),
                         isatest::ParamName);

// ---- the decoders on top of it ----------------------------------------------------------------

const QColor kBackground(93, 200, 17);

// Stored B, G, R, A of pixel (x, y): every alpha from 0 to 255 across the rows, the ends among them.
std::array<std::uint8_t, 4> Stored(int x, int y)
{
    return {std::uint8_t(x * 7 + y), std::uint8_t(255 - x * 3), std::uint8_t(x * y + 11),
            std::uint8_t(x * 13 + y * 37)};
}

// What the file's pixel (x, y) shows: its B, G, R and A taken from the stored bytes `order` names,
// laid over the background where the alpha counts.
TImgBitmap Expected(int width, int height, bool alpha, std::array<int, 4> order)
{
    TImgBitmap out(width, height);
    const unsigned bg[3] = {unsigned(kBackground.blue()), unsigned(kBackground.green()), unsigned(kBackground.red())};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto s = Stored(x, y);
            for (int c = 0; c < 3; ++c)
                out.ScanLine(y)[3 * x + c] =
                    std::uint8_t(alpha ? Over(s[std::size_t(order[std::size_t(c)])], s[std::size_t(order[3])], bg[c])
                                       : s[std::size_t(order[std::size_t(c)])]);
        }
    return out;
}

void ExpectSamePixels(const TImgBitmap& got, const TImgBitmap& want)
{
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    for (int y = 0; y < want.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(got.ScanLine(y), want.ScanLine(y), std::size_t(3 * want.Width()))) << "row " << y;
}

// A 32-bit BMP of the stored pixels.
testimages::BmpFile Bmp32(int header, int compression, std::array<std::uint32_t, 4> masks, int width, int height,
                          bool topDown)
{
    testimages::BmpFile f;
    f.header = header;
    f.bits = 32;
    f.compression = compression;
    f.masks = masks;
    f.width = width;
    f.height = height;
    f.topDown = topDown;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto s = Stored(x, y);
            f.pixels.push_back(qFromLittleEndian<std::uint32_t>(s.data()));
        }
    return f;
}

// An icon of one entry: the BMP's header and rows without the file header, its height doubled, then
// an AND mask with every bit set (shown where the entry has no alpha).
QByteArray IcoOf(const testimages::BmpFile& entry)
{
    const QByteArray bmp = testimages::EncodeBmp(entry);
    QByteArray dib = bmp.mid(14);
    qToLittleEndian<qint32>(2 * entry.height, dib.data() + 8);
    const int maskRow = (entry.width + 31) / 32 * 4;
    dib.append(QByteArray(maskRow * entry.height, char(0xFF)));
    QByteArray ico(6 + 16, '\0');
    qToLittleEndian<quint16>(1, ico.data() + 2);
    qToLittleEndian<quint16>(1, ico.data() + 4);
    ico[6] = char(entry.width);
    ico[7] = char(entry.height);
    qToLittleEndian<quint16>(1, ico.data() + 10);
    qToLittleEndian<quint16>(32, ico.data() + 12);
    qToLittleEndian<quint32>(quint32(dib.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    return ico + dib;
}

using Masks = std::array<std::uint32_t, 4>; // red, green, blue, alpha
constexpr Masks kBgra = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr Masks kBgrx = {0xFF0000, 0xFF00, 0xFF, 0};
constexpr Masks kRgba = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}; // red and blue swapped: not the row path
constexpr Masks kArgb = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}; // alpha in the low byte: not the row path

struct Case {
    const char* name;
    bool ico;
    int header, compression;
    Masks masks;
    bool topDown;
    bool alpha;               // what the picture shows: laid over, or the colours as stored
    std::array<int, 4> order; // the stored byte each of B, G, R, A comes from
};

const Case kCases[] = {
    {"Uncompressed", false, 40, 0, {}, false, false, {0, 1, 2, 3}},
    {"UncompressedTopDown", false, 40, 0, {}, true, false, {0, 1, 2, 3}},
    {"BitFieldsWithoutAlpha", false, 40, 3, kBgrx, false, false, {0, 1, 2, 3}},
    {"AlphaBitFields", false, 40, 6, kBgra, false, true, {0, 1, 2, 3}},
    {"AlphaBitFieldsTopDown", false, 40, 6, kBgra, true, true, {0, 1, 2, 3}},
    {"V3BitFieldsWithAlpha", false, 56, 3, kBgra, false, true, {0, 1, 2, 3}},
    {"V5BitFieldsWithAlpha", false, 124, 3, kBgra, true, true, {0, 1, 2, 3}},
    {"V5UncompressedAlphaUnused", false, 124, 0, kBgra, false, false, {0, 1, 2, 3}},
    {"RedAndBlueSwapped", false, 40, 6, kRgba, false, true, {2, 1, 0, 3}},
    {"AlphaInTheLowByte", false, 124, 3, kArgb, false, true, {1, 2, 3, 0}},
    {"IconWithAlpha", true, 40, 0, {}, false, true, {0, 1, 2, 3}},
};

class LayOverDecoders : public ::testing::TestWithParam<Isa> {};

TEST_P(LayOverDecoders, BmpAndIconRowsAreTheFormulaUnderEverySet)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const kernels::ForcedIsa forced(isa);
    for (const Case& c : kCases)
        for (int width : {1, 3, 4, 7, 8, 9, 17, 33, 70})
            for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
                SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", " << c.name << ", width " << width
                                                << (storage == TStorage::Legacy ? ", legacy" : ", modern"));
                const int height = 9;
                const testimages::BmpFile file = Bmp32(c.header, c.compression, c.masks, width, height, c.topDown);
                TImgBitmap got(storage);
                ASSERT_TRUE(c.ico ? decode::Decode(IcoOf(file), "ico", got, kBackground)
                                  : decode::Decode(testimages::EncodeBmp(file), "bmp", got, kBackground));
                ExpectSamePixels(got, Expected(width, height, c.alpha, c.order));
            }
}

// An icon whose alpha bytes are all 0 has no alpha channel: its mask (all set here) shows the
// background everywhere, and the colours never go through the formula.
TEST_P(LayOverDecoders, IconWithoutAlphaKeepsItsMask)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const kernels::ForcedIsa forced(isa);
    testimages::BmpFile file = Bmp32(40, 0, {}, 19, 5, false);
    for (std::uint32_t& p : file.pixels)
        p &= 0xFFFFFFu;
    TImgBitmap got;
    ASSERT_TRUE(decode::Decode(IcoOf(file), "ico", got, kBackground));
    TImgBitmap want(19, 5);
    want.Fill(std::uint8_t(kBackground.blue()), std::uint8_t(kBackground.green()), std::uint8_t(kBackground.red()));
    ExpectSamePixels(got, want);
}

// PNG's alpha rows go through the same kernel.
TEST_P(LayOverDecoders, PngAlphaRowsAreTheFormulaUnderEverySet)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const kernels::ForcedIsa forced(isa);
    const int width = 37, height = 8;
    QImage im(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto s = Stored(x, y);
            im.setPixel(x, y, qRgba(s[2], s[1], s[0], s[3]));
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(im.save(&buffer, "png"));
    TImgBitmap got;
    ASSERT_TRUE(decode::Decode(png, "png", got, kBackground));
    ExpectSamePixels(got, Expected(width, height, true, {0, 1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Kernels, LayOverDecoders, ::testing::ValuesIn(kernels::IsasHere()), isatest::ParamName);

} // namespace
