// TGA: the valid file loading by its content alone, cuts at every part of it, bytes over, header
// fields out of range, lying run-length packets, indices outside the map, footers whose areas lie,
// a run-length bomb inside the limits and one over them. And the content rule against every other
// format's files and against short garbage: TGA has no magic bytes, so nothing else may pass it.

#include "hostile/loadertable.h"
#include "imaging/core/imagedecode.h"
#include "support/testimages.h"
#include "support/writers/gif.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>

using namespace testimages;

namespace loadertable {

namespace {

QByteArray Le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}
QByteArray Le32(quint32 v)
{
    return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16));
}

QByteArray Header(int type, int depth, int w, int h, int descriptor = 0, int mapLength = 0, int mapBits = 0,
                  int mapFirst = 0, int idLength = 0)
{
    QByteArray f;
    f.append(char(idLength)).append(char(mapLength ? 1 : 0)).append(char(type));
    f += Le16(mapFirst) + Le16(mapLength);
    f.append(char(mapBits));
    f += Le16(0) + Le16(0) + Le16(w) + Le16(h);
    return f.append(char(depth)).append(char(descriptor));
}

// An uncompressed 24-bit TGA of Pattern(w, h), rows from the bottom, with an ID field.
QByteArray Tga24(int w, int h)
{
    const TImgBitmap p = Pattern(w, h);
    QByteArray f = Header(2, 24, w, h, 0, 0, 0, 0, 5) + "id-ok";
    for (int y = h - 1; y >= 0; --y)
        f.append(reinterpret_cast<const char*>(p.ScanLine(y)), 3 * w);
    return f;
}

// A run-length grey TGA, top row first: each row a run of (y * 9) and a raw packet of x * 7.
QByteArray TgaRle(int w, int h)
{
    QByteArray f = Header(11, 8, w, h, 0x20);
    for (int y = 0; y < h; ++y) {
        f.append(char(0x80 | (w / 2 - 1))).append(char(y * 9));
        f.append(char(w - w / 2 - 1));
        for (int x = w / 2; x < w; ++x)
            f.append(char(x * 7));
    }
    return f;
}
TImgBitmap TgaRleReference(int w, int h)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::fill_n(out.ScanLine(y) + 3 * x, 3, std::uint8_t(x < w / 2 ? y * 9 : x * 7));
    return out;
}

QByteArray Footer(quint32 extension = 0, quint32 directory = 0)
{
    return Le32(extension) + Le32(directory) + QByteArray("TRUEVISION-XFILE.\0", 18);
}
// An extension area: its size field, then filler up to the three table offsets and the attribute type.
QByteArray Extension(int attributes, int size = 495, quint32 stamp = 0)
{
    return Le16(size) + QByteArray(480, ' ') + Le32(0) + Le32(stamp) + Le32(0) + char(attributes);
}

// A colour-mapped TGA of 4 x 2 with a map of `length` 24-bit entries from `first`, and these indices.
QByteArray Mapped(int first, int length, const QByteArray& indices)
{
    QByteArray f = Header(1, 8, 4, 2, 0x20, length, 24, first);
    for (int i = 0; i < length; ++i)
        f.append(char(i * 10)).append(char(i * 20)).append(char(i * 30));
    return f + indices;
}

QByteArray Set(QByteArray f, int at, int value)
{
    f[at] = char(value);
    return f;
}

Reference Of(TImgBitmap b)
{
    return [b](QColor) { return b; };
}

} // namespace

std::vector<Row> TgaRows()
{
    std::vector<Row> r;
    const QByteArray good = Tga24(9, 5), rle = TgaRle(10, 6);
    const int pixels = 18 + 5; // header and ID field
    // Found by its content, whatever the name says.
    r.push_back({.name = "TgaNamedJpg",
                 .make = [good] { return good; },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = Of(Pattern(9, 5))});
    r.push_back({.name = "TgaByItsName",
                 .make = [good] { return good; },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = Of(Pattern(9, 5)),
                 .fileName = "timg.tga"});
    r.push_back({.name = "TgaRleNamedJpg",
                 .make = [rle] { return rle; },
                 .expect = Expect::Loads,
                 .width = 10,
                 .height = 6,
                 .reference = Of(TgaRleReference(10, 6))});
    r.push_back({.name = "TgaWithFooter",
                 .make = [good] { return good + Footer(); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = Of(Pattern(9, 5))});
    r.push_back({.name = "TgaRleWithExtensionArea",
                 .make = [rle] { return rle + Extension(0) + Footer(quint32(rle.size())); },
                 .expect = Expect::Loads,
                 .width = 10,
                 .height = 6,
                 .reference = Of(TgaRleReference(10, 6))});
    r.push_back({.name = "JpegNamedTga",
                 .make = [] { return EncodeJpeg(Pattern(16, 8)); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 8,
                 .fileName = "timg.tga"});
    r.push_back({.name = "PngNamedTga",
                 .make = [] { return EncodeQt(Pattern(6, 4), "png"); },
                 .expect = Expect::Loads,
                 .width = 6,
                 .height = 4,
                 .reference = Of(Pattern(6, 4)),
                 .fileName = "timg.tga"});

    // Cut at every part, or a byte over: the pixel data must be exactly accounted for.
    struct Cut {
        const char* name;
        qsizetype at;
    };
    for (const Cut& c : std::initializer_list<Cut>{{"TgaCutInHeader", 17},
                                                   {"TgaCutInId", 20},
                                                   {"TgaCutAfterId", pixels},
                                                   {"TgaCutMidRow", pixels + 3 * 9 + 4},
                                                   {"TgaCutLastByte", good.size() - 1}})
        r.push_back({.name = c.name, .make = [good, c] { return good.left(c.at); }, .expect = Expect::Refused});
    r.push_back({.name = "TgaByteOver", .make = [good] { return good + 'x'; }, .expect = Expect::Refused});
    r.push_back({.name = "TgaRleCutInLastPacket",
                 .make = [rle] { return rle.left(rle.size() - 1); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaRleCutBeforeLastPacket",
                 .make = [rle] { return rle.left(rle.size() - 1 - 5); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaRleByteOver", .make = [rle] { return rle + '\0'; }, .expect = Expect::Refused});
    r.push_back(
        {.name = "TgaRleFooterByteOver", .make = [rle] { return rle + '\0' + Footer(); }, .expect = Expect::Refused});
    r.push_back({.name = "TgaMappedCutInMap",
                 .make = [] { return Mapped(0, 4, QByteArray(8, '\1')).left(18 + 7); },
                 .expect = Expect::Refused});
    // A packet that runs past the last pixel, and packets short of it.
    r.push_back({.name = "TgaRlePastTheLastPixel",
                 .make = [] { return Header(11, 8, 4, 2) + QByteArray("\x88\x10", 2); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaRleShortOfTheLastPixel",
                 .make = [] { return Header(11, 8, 4, 2) + QByteArray("\x86\x10", 2); },
                 .expect = Expect::Refused});

    // Header fields out of range.
    for (const auto& [name, at, value] : std::initializer_list<std::tuple<const char*, int, int>>{
             {"TgaImageType0", 2, 0},
             {"TgaImageType4", 2, 4},
             {"TgaImageType32", 2, 32},
             {"TgaColourMapType2", 1, 2},
             {"TgaWidthZero", 12, 0},
             {"TgaDepth7", 16, 7},
             {"TgaDepthThatLiesAboutTheData", 16, 16},
             {"TgaAlphaBits4", 17, 4},
             {"TgaInterleaved", 17, 0x40},
         }) {
        const QByteArray f = Set(good, at, value);
        r.push_back({.name = name, .make = [f] { return f; }, .expect = Expect::Refused});
    }
    r.push_back({.name = "TgaMappedWithoutMap",
                 .make = [] { return Header(1, 8, 2, 1) + QByteArray(2, '\0'); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaMapEntryOf8Bits",
                 .make = [] { return Set(Mapped(0, 4, QByteArray(8, '\1')), 7, 8); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaTrueColourWithMapLengthButNoMap",
                 .make = [good] { return Set(good, 5, 3); },
                 .expect = Expect::Refused});
    // Indices below the map's first entry, or past its last.
    r.push_back({.name = "TgaIndexBeforeTheMap",
                 .make = [] { return Mapped(5, 4, QByteArray("\5\6\7\x08\5\6\7\4", 8)); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaIndexPastTheMap",
                 .make = [] { return Mapped(5, 4, QByteArray("\5\6\7\x08\5\6\7\x09", 8)); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaIndicesInTheMap",
                 .make = [] { return Mapped(5, 4, QByteArray("\5\6\7\x08\x08\7\6\5", 8)); },
                 .expect = Expect::Loads,
                 .width = 4,
                 .height = 2,
                 .reference =
                     [](QColor) {
                         TImgBitmap out(4, 2);
                         for (int x = 0; x < 4; ++x)
                             for (int y = 0; y < 2; ++y) {
                                 const int i = y == 0 ? x : 3 - x;
                                 std::uint8_t* p = out.ScanLine(y) + 3 * x;
                                 p[0] = std::uint8_t(i * 10), p[1] = std::uint8_t(i * 20), p[2] = std::uint8_t(i * 30);
                             }
                         return out;
                     }});

    // Footers whose areas lie.
    r.push_back({.name = "TgaExtensionPastTheEnd",
                 .make = [good] { return good + Footer(100000); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaExtensionInsideThePixels",
                 .make = [good] { return good + Extension(0) + Footer(30); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaExtensionOfTheWrongSize",
                 .make = [good] { return good + Extension(0, 494) + Footer(quint32(good.size())); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaExtensionPremultipliedAlpha",
                 .make = [good] { return good + Extension(4) + Footer(quint32(good.size())); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaPostageStampPastTheEnd",
                 .make = [good] { return good + Extension(3, 495, 90000) + Footer(quint32(good.size())); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaDirectoryPastTheEnd",
                 .make = [good] { return good + Footer(0, 70000); },
                 .expect = Expect::Refused});
    r.push_back({.name = "TgaDirectoryWithTooManyTags",
                 .make = [good] { return good + Le16(1000) + Footer(0, quint32(good.size())); },
                 .expect = Expect::Refused});
    r.push_back(
        {.name = "TgaDeveloperFieldInsideThePixels",
         .make = [good] { return good + Le16(1) + Le16(1) + Le32(30) + Le32(4) + Footer(0, quint32(good.size())); },
         .expect = Expect::Refused});
    // Extension area with the attribute type 0: the alpha bytes mean nothing.
    r.push_back({.name = "TgaAlphaDeclaredUnused",
                 .make =
                     [] {
                         QByteArray f = Header(2, 32, 2, 1, 8) + QByteArray("\1\2\3\0\4\5\6\x80", 8);
                         return f + Extension(0) + Footer(quint32(f.size()));
                     },
                 .expect = Expect::Loads,
                 .width = 2,
                 .height = 1,
                 .reference =
                     [](QColor) {
                         TImgBitmap out(2, 1);
                         std::uint8_t* p = out.ScanLine(0);
                         p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4, p[4] = 5, p[5] = 6;
                         return out;
                     }});

    // Run-length bombs: one inside the limits loads (12 megapixels from 190 KB), one over them throws
    // before any pixel memory is taken (400 megapixels from 6 MB).
    auto bomb = [](int w, int h) {
        const qint64 packets = qint64(w) * h / 128;
        QByteArray f = Header(11, 8, w, h);
        f.reserve(f.size() + 2 * packets);
        for (qint64 i = 0; i < packets; ++i)
            f.append(char(0xFF)).append(char(0x7B));
        return f;
    };
    r.push_back({.name = "TgaRleBomb4000x3000",
                 .make = [bomb] { return bomb(4000, 3072); },
                 .expect = Expect::Loads,
                 .width = 4000,
                 .height = 3072,
                 .reference =
                     [](QColor) {
                         TImgBitmap out(4000, 3072);
                         out.Fill(QColor(0x7B, 0x7B, 0x7B));
                         return out;
                     }});
    r.push_back(
        {.name = "TgaRleClaims20000x20000",
         .make = [bomb] { return bomb(20000, 20000); },
         .expect = Expect::Throws,
         .message = "Image too large: 20000 x 20000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    return r;
}

namespace {

// Every other format's files, and short garbage, are no TGA: by the content rule, whatever their
// name, so that a file with magic bytes is never taken for one.
TEST(TgaContentRule, TakesNoOtherFormatsFile)
{
    const TImgBitmap p = Pattern(21, 13);
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"jpeg", EncodeJpeg(p)},
        {"grey jpeg", EncodeGrayJpeg(p)},
        {"png", EncodeQt(p, "png")},
        {"bmp", EncodeQt(p, "bmp")},
        {"gif", writers::EncodeGif(4, 3, {Qt::red, Qt::green}, std::vector<unsigned char>(12, 1))},
        {"ppm", EncodeQt(p, "ppm")},
        {"pgm", EncodeQt(p, "pgm")},
        {"pbm", EncodeQt(p, "pbm")},
        {"pam", QByteArray("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\na")},
        {"plain pbm", QByteArray("P1\n1 1\n1\n")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.isEmpty());
        TImgBitmap out;
        EXPECT_FALSE(decode::Decode(bytes, "tga", out, Qt::white));
        EXPECT_FALSE(decode::DeclaredSize(bytes, "tga").isValid());
        EXPECT_NE(decode::FormatFromContent(bytes), QByteArray("tga"));
        EXPECT_NE(decode::FormatFromContent(bytes), QByteArray());
    }
}

// Random bytes of every short length, and a valid header over random pixel bytes of a length that
// does not add up: none passes.
TEST(TgaContentRule, TakesNoShortGarbage)
{
    quint32 s = 99;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return char(s >> 24);
    };
    for (int size = 0; size <= 80; ++size)
        for (int round = 0; round < 2000; ++round) {
            QByteArray g;
            for (int i = 0; i < size; ++i)
                g.append(next());
            ASSERT_NE(decode::FormatFromContent(g), QByteArray("tga")) << g.toHex().toStdString();
        }
    for (int size : {0, 1, 17, 18, 44})
        for (char fill : {'\0', '\xFF', ' '})
            EXPECT_NE(decode::FormatFromContent(QByteArray(size, fill)), QByteArray("tga")) << size << int(fill);
    // A valid header of 3 x 2 at 24 bits needs 18 bytes of pixels, no more and no fewer.
    const QByteArray header = Header(2, 24, 3, 2);
    for (int more = 0; more <= 40; ++more)
        EXPECT_EQ(decode::FormatFromContent(header + QByteArray(more, '\x11')) == "tga", more == 18) << more;
}

} // namespace

} // namespace loadertable
