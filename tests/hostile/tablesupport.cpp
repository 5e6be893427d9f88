/*
 * Builds inputs and expected pixels for table rows: small JPEG, GIF, BMP and pseudo-random byte
 * arrays made in memory, helpers that cut or overwrite them, and bitmaps to compare a load with.
 * GifReference computes its pixels from GifIndices and kGifPalette, so that expectation needs no
 * GIF decoder. Before prepares a document ahead of a load, and ExpectGoodFileStillLoads loads into
 * a document that has already been used.
 */
#include "hostile/tablesupport.h"

#include "imaging/core/imageio.h"
#include "support/writers/turbojpeg.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegion>

using namespace testimages;

namespace loadertable {

Reference SameAsTurbo(std::function<QByteArray()> make)
{
    // The bytes are made only when the reference is called; the colour is ignored because a JPEG
    // has no transparency to fill.
    return [make](QColor) { return TurboBgr(make()); };
}

QByteArray Jpeg(int w, int h, writers::JpegOptions o)
{
    return writers::EncodeJpeg(Pattern(w, h), o);
}

QByteArray Baseline()
{
    return Jpeg(48, 40);
}

QByteArray CutAt(const QByteArray& data, qsizetype at)
{
    return data.left(at);
}

std::vector<unsigned char> GifIndices(int w, int h)
{
    std::vector<unsigned char> indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.push_back(std::uint8_t((x + 2 * y) % 4));
    return indices;
}

const std::vector<QColor> kGifPalette = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(250, 250, 10)};

TImgBitmap GifReference(int w, int h, int transparent, QColor background)
{
    TImgBitmap out(w, h);
    const auto indices = GifIndices(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = indices[std::size_t(y * w + x)];
            // A transparent value outside 0 to 3, such as -1, matches no index and keeps all four
            // palette colours.
            const QColor c = i == transparent ? background : kGifPalette[std::size_t(i)];
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c.blue());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.red());
        }
    return out;
}

QByteArray EncodeQImage(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

QByteArray Garbage(int size)
{
    QByteArray out;
    quint32 s = 12345;
    for (int i = 0; i < size; ++i) {
        s = s * 1103515245u + 12345u;
        out.append(char(s >> 24));
    }
    // The fixed seed repeats the same bytes on every run; only the first is overwritten, so size
    // must be at least 1.
    out[0] = 'Z';
    return out;
}

void PutColour(TImgBitmap& b, int x, int y, QColor c)
{
    std::uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(c.blue());
    p[1] = std::uint8_t(c.green());
    p[2] = std::uint8_t(c.red());
}

testimages::BmpFile GoodBmp(int bits, int compression, int header)
{
    testimages::BmpFile f;
    f.header = header;
    f.bits = bits;
    f.compression = compression;
    f.width = 7;
    f.height = 5;
    // Components wrap modulo 256 in an 8-bit palette: entry 52 starts with 260 - 256 = 4.
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            f.palette.push_back({std::uint8_t(i * 5), std::uint8_t(200 - i), std::uint8_t(i * 3)});
    if (compression == 3 || compression == 6)
        f.masks = bits == 16
            ? std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}
            : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, compression == 6 ? 0xFF000000u : 0u};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.pixels.push_back(bits <= 8 ? std::uint32_t((x + y) % (1 << bits))
                                         : std::uint32_t(x * 0x1234567 + y * 0x89ABC));
    return f;
}

QByteArray Bmp(const testimages::BmpFile& f)
{
    return testimages::EncodeBmp(f);
}

QByteArray WithBmpField(QByteArray bmp, int at, quint32 value, int bytes)
{
    // Value 0x0102 over 2 bytes puts 02 at offset at and 01 right after it.
    for (int i = 0; i < bytes; ++i)
        bmp[at + i] = char((value >> (8 * i)) & 0xFF);
    return bmp;
}

Before::Before(bool legacy)
{
    doc.SetLegacyBitmap(legacy);
    doc.SetImage(Pattern(31, 23));
    // Two rectangles that do not touch, so the selection differs from its bounding box.
    doc.SetSelection(QRegion(3, 4, 10, 6) + QRegion(12, 12, 5, 5));
}

void ExpectGoodFileStillLoads(TImageDoc& doc)
{
    // The size differs from the 31 x 23 image in Before, so that image left in place would fail
    // the checks below.
    const QByteArray good = EncodeJpeg(Pattern(26, 14));
    ASSERT_TRUE(WriteFile(QStringLiteral("good.jpg"), good));
    ASSERT_TRUE(doc.IO()->LoadFromFile(QStringLiteral("good.jpg"), true));
    EXPECT_EQ(doc.ImgBitmap().Width(), 26);
    EXPECT_EQ(doc.ImgBitmap().Height(), 14);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(TurboBgr(good)));
}

} // namespace loadertable
