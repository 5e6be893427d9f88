// Hostile and unusual files through TImageIO::LoadFromFile, in both storages. Every row states its
// outcome: the image it loads, a refusal that leaves image and selection byte for byte as they
// were, or the exact message raised. After each row a good file must still load.

#include "hostile/hostilefiles.h"
#include "hostile/loadertable.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <turbojpeg.h>
#include <zlib.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testimages;
using namespace loadertable;

namespace {

// The same bytes decoded by TurboJPEG, a second decoder over the same library: the loader must agree
// with it to the byte.
TImgBitmap TurboDecode(const QByteArray& jpeg)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    TImgBitmap out;
    if (tjDecompressHeader3(tj, bytes, jpeg.size(), &w, &h, &ss, &cs) == 0) {
        TImgBitmap decoded(w, h);
        if (tjDecompress2(tj, bytes, jpeg.size(), decoded.ScanLine(0), w, int(decoded.RowBytes()), h, TJPF_BGR, 0) == 0)
            out = std::move(decoded);
    }
    tjDestroy(tj);
    return out;
}

Reference SameAsTurbo(std::function<QByteArray()> make)
{
    return [make](QColor) { return TurboDecode(make()); };
}

// A smooth picture: JPEG keeps it close, so colour mistakes (inverted inks, swapped channels) show.
TImgBitmap Smooth(int width, int height)
{
    TImgBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(40 + 4 * x);
            p[1] = std::uint8_t(200 - 3 * y);
            p[2] = std::uint8_t(90 + 2 * (x + y));
        }
    return bitmap;
}

QByteArray Jpeg(int w, int h, hostile::JpegOptions o = {})
{
    return hostile::EncodeJpeg(Pattern(w, h), o);
}

QByteArray Baseline()
{
    return Jpeg(48, 40);
}

QByteArray CutAt(const QByteArray& data, qsizetype at)
{
    return data.left(at);
}

// Four colours, the last one transparent when asked; pixel (x, y) has index (x + 2 * y) % 4.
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
            const QColor c = i == transparent ? background : kGifPalette[std::size_t(i)];
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c.blue());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.red());
        }
    return out;
}

// Left half opaque pattern, right half fully transparent.
QImage HalfTransparent(int w, int h)
{
    QImage image = ToQImage(Pattern(w, h)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixel(x, y, qRgba(9, 99, 199, 0));
    return image;
}

QByteArray EncodeQImage(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

TImgBitmap HalfTransparentReference(int w, int h, QColor background)
{
    TImgBitmap out = Pattern(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(background.blue());
            p[1] = std::uint8_t(background.green());
            p[2] = std::uint8_t(background.red());
        }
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
    out[0] = 'Z';
    return out;
}

QString TooLarge(qint64 w, qint64 h)
{
    return QStringLiteral("Image too large: %1 x %2 pixels; the limit is 100000000 pixels and 65535 "
                          "pixels a side")
        .arg(w)
        .arg(h);
}

// Palette and pictures for the run-length BMPs: pixel (x, y) from the top has index (x + y) % 4.
const std::vector<QColor> kRlePalette = {QColor(200, 10, 10), QColor(10, 200, 10), QColor(10, 10, 200),
                                         QColor(240, 240, 20)};

// One run-length row stored as single-pixel runs (RLE8) or pairs (RLE4), so that every pixel of
// the row is written; rows go bottom-up.
QByteArray RleRow(int bits, int width, int yFromTop)
{
    QByteArray out;
    if (bits == 8) {
        for (int x = 0; x < width; ++x) {
            out.append(char(1));
            out.append(char((x + yFromTop) % 4));
        }
    } else {
        for (int x = 0; x < width; x += 2) {
            const int n = std::min(2, width - x);
            out.append(char(n));
            out.append(char((((x + yFromTop) % 4) << 4) | ((x + 1 + yFromTop) % 4)));
        }
    }
    return out;
}

const QByteArray kEndOfLine("\0\0", 2);
const QByteArray kEndOfBitmap("\0\1", 2);

// Every row written in full; ends with `end` (the end-of-bitmap code unless told otherwise).
QByteArray RleStream(int bits, int width, int height, const QByteArray& end = kEndOfBitmap)
{
    QByteArray out;
    for (int y = height - 1; y >= 0; --y) {
        out += RleRow(bits, width, y);
        if (y > 0)
            out += kEndOfLine;
    }
    return out + end;
}

void PutColour(TImgBitmap& b, int x, int y, QColor c)
{
    std::uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(c.blue());
    p[1] = std::uint8_t(c.green());
    p[2] = std::uint8_t(c.red());
}

// skipped(x, y) true: the pixel shows the background.
TImgBitmap RleReference(int width, int height, QColor background, std::function<bool(int, int)> skipped)
{
    TImgBitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            PutColour(out, x, y, skipped(x, y) ? background : kRlePalette[std::size_t((x + y) % 4)]);
    return out;
}

// A picture with runs, so that LZW codes grow to 12 bits and the table fills and is cleared.
std::vector<unsigned char> GifRuns(int w, int h)
{
    std::vector<unsigned char> indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.push_back(std::uint8_t(((x / 7) + (y / 5) * 3 + (x * y) % 3) % 4));
    return indices;
}

TImgBitmap IndexReference(int w, int h, const std::vector<unsigned char>& indices, const std::vector<QColor>& palette)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            PutColour(out, x, y, palette[indices[std::size_t(y * w + x)]]);
    return out;
}

// A progressive JPEG of exactly `scans` scans: one of 570 scans, cut before its next scan and
// ended there, which leaves the later refinements out and a valid file.
QByteArray JpegOfScans(int scans)
{
    const QByteArray many = Jpeg(24, 16, hostile::JpegOptions{.manyScans = 501});
    qsizetype at = -1;
    for (int i = 0; i <= scans; ++i)
        at = many.indexOf("\xFF\xDA", at + 1);
    return many.left(at) + QByteArray("\xFF\xD9", 2);
}

// A baseline JPEG with `bytes` inserted in the middle of its entropy-coded data.
QByteArray JpegWithBytesInScan(const QByteArray& jpeg, const QByteArray& bytes, double at = 0.5)
{
    const int sos = hostile::FindMarker(jpeg, 0xDA);
    const int data = sos + 2 + ((quint8(jpeg[sos + 2]) << 8) | quint8(jpeg[sos + 3]));
    QByteArray j = jpeg;
    return j.insert(data + qsizetype((j.size() - 2 - data) * at), bytes);
}

// Every quantisation table of a JPEG zeroed (8-bit tables).
QByteArray WithZeroQuantTables(QByteArray jpeg)
{
    for (int dqt = hostile::FindMarker(jpeg, 0xDB); dqt >= 0;) {
        const int length = (quint8(jpeg[dqt + 2]) << 8) | quint8(jpeg[dqt + 3]);
        for (int i = dqt + 4; i < dqt + 2 + length; i += 65)
            for (int k = 1; k <= 64; ++k)
                jpeg[i + k] = '\0';
        const int nextAt = jpeg.indexOf("\xFF\xDB", dqt + 2 + length);
        dqt = nextAt >= 0 && nextAt < hostile::FindMarker(jpeg, 0xDA) ? nextAt : -1;
    }
    return jpeg;
}

// A picture in a format the loader does not accept, as Qt writes it.
QByteArray InQtFormat(const char* format)
{
    return EncodeQt(Pattern(16, 12), format);
}

// The pixels of BmpHeader(w, h, ...) as Qt reads them with the pixel data right after the header.
TImgBitmap BmpHeaderReference(int w, int h)
{
    const int rowBytes = int(TImgBitmap::RowBytesFor(w));
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i)
            out.ScanLine(h - 1 - y)[i] = std::uint8_t(char((y * rowBytes + i) * 37));
    return out;
}

// A valid 7 x 5 BMP of the given kind that a row then damages: palette indices within the palette,
// 16- and 32-bit pixels under 5-6-5 and 8-8-8 masks.
testimages::BmpFile GoodBmp(int bits, int compression = 0, int header = 40)
{
    testimages::BmpFile f;
    f.header = header;
    f.bits = bits;
    f.compression = compression;
    f.width = 7;
    f.height = 5;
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

// The picture of a BMP of palette indices, as its palette colours them.
TImgBitmap BmpIndexReference(const testimages::BmpFile& f)
{
    TImgBitmap out(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const auto& e = f.palette[f.pixels[std::size_t(y * f.width + x)]];
            PutColour(out, x, y, QColor(e[2], e[1], e[0]));
        }
    return out;
}

// A field of a BMP overwritten, little-endian.
QByteArray WithBmpField(QByteArray bmp, int at, quint32 value, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        bmp[at + i] = char((value >> (8 * i)) & 0xFF);
    return bmp;
}

// PNGs made chunk by chunk: the filtered rows (a filter byte, then the pixels) are ours, so that
// the compressed stream can be damaged or padded in any way.

// RGB, 8 bits, filter none: pixel (x, y) = (x * 9, y * 13, x + y).
QByteArray RgbRows(int w, int h)
{
    QByteArray raw;
    for (int y = 0; y < h; ++y) {
        raw.append('\0');
        for (int x = 0; x < w; ++x)
            raw.append(char(x * 9)).append(char(y * 13)).append(char(x + y));
    }
    return raw;
}

TImgBitmap RgbRowsReference(int w, int h)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x + y);
            p[1] = std::uint8_t(y * 13);
            p[2] = std::uint8_t(x * 9);
        }
    return out;
}

// raw compressed and flushed, then `emptyBlocks` empty stored blocks, a final empty block and the
// Adler-32: a valid stream that inflates to raw.
QByteArray ZlibPadded(const QByteArray& raw, int emptyBlocks)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    for (int i = 0; i < emptyBlocks; ++i)
        out.append("\x00\x00\x00\xFF\xFF", 5);
    out.append("\x03\x00", 2);
    QByteArray adler(4, '\0');
    qToBigEndian(quint32(adler32(1, reinterpret_cast<const Bytef*>(raw.constData()), uInt(raw.size()))), adler.data());
    return out + adler;
}

// raw followed by `zeros` zero bytes more than the rows hold, compressed as one stream.
QByteArray ZlibWithZeros(const QByteArray& raw, qint64 zeros)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    std::vector<char> buffer(1 << 16);
    const QByteArray block(1 << 20, '\0');
    auto run = [&](const char* data, qsizetype n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), qsizetype(buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    run(raw.constData(), raw.size(), Z_NO_FLUSH);
    for (qint64 left = zeros; left > 0; left -= block.size())
        run(block.constData(), qsizetype(std::min<qint64>(left, block.size())), Z_NO_FLUSH);
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

unsigned char Adam7Pixel(int x, int y, int k)
{
    return std::uint8_t(x * 23 + y * 11 + k * 80);
}

QByteArray RgbPng(int w, int h)
{
    return hostile::PngOf(hostile::PngIhdr(w, h, 8, 2), hostile::Zlib(RgbRows(w, h)));
}

// One bit of the CRC of the first (or the last) chunk of `type` flipped.
QByteArray WithBadCrc(QByteArray png, const char* type, bool last = false)
{
    const qsizetype at = (last ? png.lastIndexOf(QByteArray(type, 4)) : png.indexOf(QByteArray(type, 4))) - 4;
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
    png[at + 8 + length] = char(png[at + 8 + length] ^ 0x01);
    return png;
}

// The same PNG cut `keep` bytes into its first IDAT's data.
QByteArray CutInIdat(const QByteArray& png, double fraction)
{
    const qsizetype at = png.indexOf("IDAT") + 4;
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + at - 8);
    return png.left(at + qsizetype(length * fraction));
}

// Palette of two colours; 4 x 2 pixels of indices 0..3 in 2 bits.
QByteArray PalettePng(const QByteArray& plte, const QByteArray& rows = QByteArray("\0\x1B\0\x1B", 4))
{
    return hostile::PngOf(hostile::PngIhdr(4, 2, 2, 3), hostile::Zlib(rows),
                          plte.isEmpty() ? QByteArray() : hostile::PngChunk("PLTE", plte));
}

// A GIF of 60 x 40 whose LZW data spans several sub-blocks.
QByteArray GifOfSubBlocks()
{
    return hostile::GifWithData(60, 40, 0, 0, 60, 40, kGifPalette, 2, hostile::GifLzw(GifRuns(60, 40), 2));
}

// Where the image data starts in a GifWithData file of a 4-colour global table.
constexpr int kGifDataAt = 13 + 12 + 10 + 1;

// The file cut after `blocks` of its LZW sub-blocks.
QByteArray GifCutAfterSubBlocks(const QByteArray& gif, int blocks)
{
    qsizetype at = kGifDataAt;
    for (int i = 0; i < blocks; ++i)
        at += 1 + quint8(gif[at]);
    return gif.left(at);
}

int GifSubBlocks(const QByteArray& gif)
{
    int n = 0;
    for (qsizetype at = kGifDataAt; quint8(gif[at]) != 0; at += 1 + quint8(gif[at]))
        ++n;
    return n;
}

// A frame of GifIndices(width, height) at (left, top) on a screen of its own size.
QByteArray GifFrameOn(QSize screen, QRect frame)
{
    return hostile::GifWithData(screen.width(), screen.height(), frame.x(), frame.y(), frame.width(), frame.height(),
                                kGifPalette, 2, hostile::GifLzw(GifIndices(frame.width(), frame.height()), 2));
}

// An 8 x 5 GIF of code size 3 whose global table holds 1 << tableBits colours: every pixel index
// 0 but one, which has `index`.
std::vector<unsigned char> GifOneIndex(int index)
{
    std::vector<unsigned char> px(40, 0);
    px[17] = std::uint8_t(index);
    return px;
}
QByteArray GifTableOf(int tableBits, int index)
{
    QByteArray g = hostile::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, hostile::GifLzw(GifOneIndex(index), 3));
    g[10] = char((quint8(g[10]) & 0xF8) | (tableBits - 1));
    return g.remove(13 + 3 * (1 << tableBits), 3 * (8 - (1 << tableBits)));
}

// That frame's pixels, and the background on the rest of the screen.
TImgBitmap GifFrameReference(QSize screen, QRect frame, QColor background)
{
    TImgBitmap out(screen.width(), screen.height());
    const TImgBitmap pixels = GifReference(frame.width(), frame.height(), -1, background);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const std::uint8_t* p =
                frame.contains(x, y) ? pixels.ScanLine(y - frame.y()) + 3 * (x - frame.x()) : nullptr;
            PutColour(out, x, y, p ? QColor(p[2], p[1], p[0]) : background);
        }
    return out;
}

// BMP palettes at their edge: a palette of `count` colours, and a 5 x 2 picture of index 0 but for
// one pixel of the top row, which has `index`: where the index equals the count the file is refused,
// one below it loads. Run-length files put it in an encoded run or an absolute one, for RLE4 in a
// byte's high nibble (column 2) or its low one (column 3).
enum class BmpRun { None, Encoded, EncodedLowNibble, Absolute, AbsoluteLowNibble };
struct PaletteEdge {
    const char* name;
    int bits;
    BmpRun run;
    int count;
    int header = 40;
};

int PaletteEdgeColumn(const PaletteEdge& e)
{
    return e.bits == 4 && (e.run == BmpRun::Encoded || e.run == BmpRun::Absolute) ? 2 : 3;
}

QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

std::array<std::uint8_t, 3> PaletteEdgeEntry(int i)
{
    return {std::uint8_t(i * 7 + 1), std::uint8_t(250 - i), std::uint8_t(i * 3 + 2)};
}

QByteArray PaletteEdgeBmp(const PaletteEdge& e, int index)
{
    testimages::BmpFile f;
    f.header = e.header;
    f.bits = e.bits;
    f.width = 5;
    f.height = 2;
    for (int i = 0; i < e.count; ++i)
        f.palette.push_back(PaletteEdgeEntry(i));
    const int at = PaletteEdgeColumn(e);
    if (e.run == BmpRun::None) {
        f.pixels.assign(10, 0);
        f.pixels[std::size_t(at)] = std::uint32_t(index);
        return testimages::EncodeBmp(f);
    }
    f.compression = e.bits == 8 ? 1 : 2;
    const int i = index, hi = index << 4;
    QByteArray top;
    switch (e.run) {
    case BmpRun::Encoded:
        top = e.bits == 8 ? B({3, 0, 1, i, 1, 0}) : B({2, 0, 2, hi, 1, 0});
        break;
    case BmpRun::EncodedLowNibble:
        top = B({2, 0, 2, i, 1, 0});
        break;
    case BmpRun::Absolute: // five pixels, padded to a whole word
        top = e.bits == 8 ? B({0, 5, 0, 0, 0, i, 0, 0}) : B({0, 5, 0, hi, 0, 0});
        break;
    case BmpRun::AbsoluteLowNibble:
        top = B({0, 5, 0, i, 0, 0});
        break;
    case BmpRun::None:
        break;
    }
    f.rle = B({5, 0, 0, 0}) + top + kEndOfBitmap;
    return testimages::EncodeBmp(f);
}

TImgBitmap PaletteEdgeReference(const PaletteEdge& e, int index)
{
    TImgBitmap out(5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            const auto entry = PaletteEdgeEntry(y == 0 && x == PaletteEdgeColumn(e) ? index : 0);
            PutColour(out, x, y, QColor(entry[2], entry[1], entry[0]));
        }
    return out;
}

const PaletteEdge kPaletteEdges[] = {
    {"Bmp1BitOneColour", 1, BmpRun::None, 1},
    {"Bmp2BitThreeColours", 2, BmpRun::None, 3},
    {"Bmp4BitNineColours", 4, BmpRun::None, 9},
    {"Bmp8BitTwoColours", 8, BmpRun::None, 2},
    {"Bmp8Bit255Colours", 8, BmpRun::None, 255},
    {"BmpCore4BitSixColours", 4, BmpRun::None, 6, 12},
    {"BmpCore8BitTwoColours", 8, BmpRun::None, 2, 12},
    {"BmpRle8EncodedTwoColours", 8, BmpRun::Encoded, 2},
    {"BmpRle8AbsoluteTwoColours", 8, BmpRun::Absolute, 2},
    {"BmpRle8Encoded255Colours", 8, BmpRun::Encoded, 255},
    {"BmpRle4EncodedHighNibbleNineColours", 4, BmpRun::Encoded, 9},
    {"BmpRle4EncodedLowNibbleNineColours", 4, BmpRun::EncodedLowNibble, 9},
    {"BmpRle4AbsoluteHighNibbleNineColours", 4, BmpRun::Absolute, 9},
    {"BmpRle4AbsoluteLowNibbleNineColours", 4, BmpRun::AbsoluteLowNibble, 9},
};

const std::vector<Row>& Rows()
{
    using hostile::JpegColor;
    using hostile::JpegOptions;
    static const std::vector<Row> rows = [] {
        const QByteArray huge = QByteArray(TooLarge(65500, 65500).toUtf8());
        std::vector<Row> r;
        r.push_back({"EmptyFile", [] { return QByteArray(); }, Expect::Refused});
        r.push_back({"GarbageBytes", [] { return Garbage(4096); }, Expect::Refused});
        r.push_back({"TextFile", [] { return QByteArray("timg.jpg\nThis is not a picture.\n"); }, Expect::Refused});
        r.push_back({"JpegCutAtSoi", [] { return CutAt(Baseline(), 2); }, Expect::Refused});
        r.push_back({"JpegCutInsideTables",
                     [] { return CutAt(Baseline(), hostile::FindMarker(Baseline(), 0xDB) + 30); }, Expect::Refused});
        r.push_back({"JpegCutBeforeFirstScan", [] { return CutAt(Baseline(), hostile::FindMarker(Baseline(), 0xDA)); },
                     Expect::Refused});
        r.push_back({"JpegCutMidScan",
                     [] {
                         const QByteArray j = Baseline();
                         const int sos = hostile::FindMarker(j, 0xDA);
                         return CutAt(j, sos + (j.size() - sos) / 2);
                     },
                     Expect::Refused});
        r.push_back({"ProgressiveJpegCutMidScans",
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         return CutAt(j, j.size() * 2 / 3);
                     },
                     Expect::Refused});
        // A progressive file that stops between two scans would decode with no error at all.
        r.push_back({"ProgressiveJpegCutBetweenScans",
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         qsizetype at = 0;
                         for (int scan = 0; scan < 5; ++scan)
                             at = j.indexOf("\xFF\xDA", at + 1);
                         return CutAt(j, at);
                     },
                     Expect::Refused});
        // Every pixel is there; only the end marker is missing.
        r.push_back({"JpegWithoutEndMarker", [] { return CutAt(Baseline(), Baseline().size() - 2); }, Expect::Loads, 48,
                     40, SameAsTurbo(Baseline)});
        // Stray bytes between two segments: a warning the pixels don't suffer from.
        r.push_back({"JpegWithStrayBytesBeforeMarker",
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(hostile::FindFrame(j), QByteArray("\x01\x02\x03", 3));
                     },
                     Expect::Loads, 48, 40, SameAsTurbo(Baseline)});
        r.push_back({"JpegClaims65500x65500",
                     [] { return hostile::WithJpegSize(Baseline(), 65500, 65500); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 65500 x 65500 pixels; the limit is "
                     "100000000 pixels and 65535 pixels a side"});
        // Allowed by the limit, but the data runs out at once: refused without decoding to the end.
        r.push_back({"JpegClaims10000x10000",
                     [] { return CutAt(hostile::WithJpegSize(Baseline(), 10000, 10000), 700); }, Expect::Refused});
        r.push_back({"ProgressiveJpegWith570Scans", [] { return Jpeg(24, 16, JpegOptions{.manyScans = 501}); },
                     Expect::Refused});
        // The most scans a file of this size may have, and one more.
        r.push_back({"ProgressiveJpegWith500Scans", [] { return JpegOfScans(500); }, Expect::Loads, 24, 16,
                     SameAsTurbo([] { return JpegOfScans(500); })});
        r.push_back({"ProgressiveJpegWith501Scans", [] { return JpegOfScans(501); }, Expect::Refused});
        r.push_back({"ProgressiveJpegWith190Scans", [] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); },
                     Expect::Loads, 24, 16, SameAsTurbo([] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); })});
        r.push_back(
            {"CmykJpeg",
             [] { return hostile::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Cmyk}); },
             Expect::Loads, 40, 32, [](QColor) { return Smooth(40, 32); }, 6});
        r.push_back(
            {"YcckJpeg",
             [] { return hostile::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Ycck}); },
             Expect::Loads, 40, 32, [](QColor) { return Smooth(40, 32); }, 8});
        r.push_back({"GrayscaleJpeg", [] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); }, Expect::Loads,
                     33, 17, SameAsTurbo([] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); })});
        r.push_back({"ProgressiveJpeg",
                     [] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); }, Expect::Loads,
                     45, 31,
                     SameAsTurbo([] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); })});
        r.push_back({"ArithmeticJpeg", [] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); }, Expect::Loads, 37,
                     29, SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); })});
        r.push_back({"ArithmeticProgressiveJpeg",
                     [] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); }, Expect::Loads,
                     37, 29,
                     SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); })});
        r.push_back({"RestartMarkerJpeg",
                     [] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); }, Expect::Loads,
                     50, 50,
                     SameAsTurbo([] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); })});
        r.push_back({"TwelveBitJpeg", [] { return hostile::WithPrecision(Baseline(), 12); }, Expect::Refused});
        for (int w : {1, 2, 3, 5}) {
            static const char* names[] = {"", "Width1Jpeg", "Width2Jpeg", "Width3Jpeg", "", "Width5Jpeg"};
            auto make = [w] { return Jpeg(w, 7, JpegOptions{.subsample420 = true}); };
            r.push_back({names[w], make, Expect::Loads, w, 7, SameAsTurbo(make)});
        }
        r.push_back(
            {"OnePixelJpeg", [] { return Jpeg(1, 1); }, Expect::Loads, 1, 1, SameAsTurbo([] { return Jpeg(1, 1); })});
        r.push_back({"PngNamedJpg", [] { return EncodeQt(Pattern(13, 11), "png"); }, Expect::Loads, 13, 11,
                     [](QColor) { return Pattern(13, 11); }});
        r.push_back({"BmpNamedJpg", [] { return EncodeQt(Pattern(7, 9), "bmp"); }, Expect::Loads, 7, 9,
                     [](QColor) { return Pattern(7, 9); }});
        r.push_back({"GifNamedJpg", [] { return hostile::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6)); },
                     Expect::Loads, 9, 6, [](QColor bg) { return GifReference(9, 6, -1, bg); }});
        r.push_back({"GifWithTransparency", [] { return hostile::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6), 3); },
                     Expect::Loads, 9, 6, [](QColor bg) { return GifReference(9, 6, 3, bg); }});
        r.push_back({"PngWithAlpha", [] { return EncodeQImage(HalfTransparent(10, 4), "png"); }, Expect::Loads, 10, 4,
                     [](QColor bg) { return HalfTransparentReference(10, 4, bg); }});
        r.push_back({"JpegNamedPng", Baseline, Expect::Loads, 48, 40, SameAsTurbo(Baseline), 0, "", "timg.png"});
        r.push_back({"PngCutInHalf",
                     [] {
                         const QByteArray png = EncodeQt(Pattern(64, 64), "png");
                         return CutAt(png, png.size() / 2);
                     },
                     Expect::Refused});
        r.push_back({"PngClaims60000x60000",
                     [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 8), "png"), 60000, 60000); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 60000 x 60000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"PngClaims70000x1",
                     [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 1), "png"), 70000, 1); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"BmpClaims15000x15000",
                     [] { return hostile::BmpHeader(15000, 15000, 64); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 15000 x 15000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"BmpClaims30000x30000",
                     [] { return hostile::BmpHeader(30000, 30000, 64); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 30000 x 30000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        // fuzz_loader: header fields whose product overflowed the length check.
        r.push_back({"BmpWithAbsurdHeaderFields",
                     [] {
                         QByteArray bmp = hostile::BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 16);
                         bmp[28] = bmp[29] = char(0xFF);
                         return bmp;
                     },
                     Expect::Refused});
        r.push_back({"GifCutShort",
                     [] {
                         const QByteArray gif = hostile::EncodeGif(40, 30, kGifPalette, GifIndices(40, 30));
                         return CutAt(gif, gif.size() / 2);
                     },
                     Expect::Refused});
        r.push_back({"BmpCutShort", [] { return hostile::BmpHeader(1000, 1000, 300); }, Expect::Refused});

        // Formats left out of the accepted list, whole and valid, by content and by their own name.
        for (const char* format : {"xbm", "xpm", "wbmp"}) {
            static std::deque<std::string> names;
            names.push_back(std::string("NotAccepted_") + format);
            r.push_back({names.back().c_str(), [format] { return InQtFormat(format); }, Expect::Refused});
        }
        // An icon holding a PNG (made by hand: Qt's icon writer leaves bytes of its file unset):
        // icons are accepted, the PNG entry shows.
        r.push_back({"IcoOfAPngByHand",
                     [] {
                         const QByteArray png = EncodeQt(Pattern(16, 12), "png");
                         QByteArray ico("\0\0\1\0\1\0\x10\x0C\0\0\1\0\x20\0", 14);
                         for (quint32 v : {quint32(png.size()), 22u})
                             for (int i = 0; i < 4; ++i)
                                 ico.append(char((v >> (8 * i)) & 0xFF));
                         return ico + png;
                     },
                     Expect::Loads, 16, 12, [](QColor) { return Pattern(16, 12); }});
        // Qt's own TIFF writer, by content and by the file's name.
        r.push_back({"TiffFromQt", [] { return InQtFormat("tiff"); }, Expect::Loads, 16, 12,
                     [](QColor) { return Pattern(16, 12); }});
        r.push_back({"TiffByItsName", [] { return InQtFormat("tiff"); }, Expect::Loads, 16, 12,
                     [](QColor) { return Pattern(16, 12); }, 0, "", "timg.tif"});
        // The MNG reader loops as often as the file asks: 2^31 times here, around nothing.
        r.push_back({"MngEndlessLoop", [] { return hostile::MngLoop(0x7FFFFFFF); }, Expect::Refused});
        r.push_back({"MngEndlessLoopByItsName",
                     [] { return hostile::MngLoop(0x7FFFFFFF); },
                     Expect::Refused,
                     0,
                     0,
                     {},
                     0,
                     "",
                     "timg.mng"});
        r.push_back({"Xbm4000x4000With300Bytes",
                     [] {
                         QByteArray x("#define t_width 4000\n#define t_height 4000\nstatic char t_bits[] = {\n");
                         for (int i = 0; i < 300; ++i)
                             x += "0x5a, ";
                         return x + "};\n";
                     },
                     Expect::Refused});

        // JPEG damage found after decoding began.
        r.push_back({"JpegFf00RunInsideScan",
                     [] {
                         QByteArray run;
                         for (int i = 0; i < 20; ++i)
                             run.append(char(0xFF)).append('\0');
                         return JpegWithBytesInScan(Jpeg(64, 64), run);
                     },
                     Expect::Refused});
        r.push_back({"JpegGarbageInsideScan",
                     [] { return JpegWithBytesInScan(Jpeg(64, 64), Garbage(24).replace('\xFF', '\x01')); },
                     Expect::Refused});
        // Left-over data after the last scan is the same damage seen from the other end. The few
        // bytes the entropy decoder reads ahead before it knows the scan is done pass unseen.
        r.push_back({"JpegGarbageAfterScanData",
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(j.size() - 2, Garbage(64).replace('\xFF', '\x01'));
                     },
                     Expect::Refused});
        r.push_back({"JpegThreeBytesAfterScanData",
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(j.size() - 2, QByteArray("\x12\x34\x56", 3));
                     },
                     Expect::Loads, 48, 40, SameAsTurbo(Baseline)});
        r.push_back({"JpegStrayBytesBeforeTables",
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(hostile::FindMarker(j, 0xDB), QByteArray("\x00\x7F", 2));
                     },
                     Expect::Loads, 48, 40, SameAsTurbo(Baseline)});
        r.push_back({"JpegZeroQuantTables", [] { return WithZeroQuantTables(Baseline()); }, Expect::Refused});
        r.push_back({"ProgressiveJpegZeroQuantTables",
                     [] { return WithZeroQuantTables(Jpeg(48, 40, JpegOptions{.progressive = true})); },
                     Expect::Refused});

        // Run-length BMPs: every pixel from the file, skipped pixels as the background, or refused.
        for (int bits : {8, 4}) {
            const std::string b = bits == 8 ? "Rle8" : "Rle4";
            static std::deque<std::string> names;
            auto name = [&](const char* what) {
                names.push_back("Bmp" + b + what);
                return names.back().c_str();
            };
            r.push_back({name("Complete"),
                         [bits] { return hostile::BmpRle(bits, 9, 5, kRlePalette, RleStream(bits, 9, 5)); },
                         Expect::Loads, 9, 5,
                         [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
            r.push_back({name("OnlyEndOfBitmap"),
                         [bits] { return hostile::BmpRle(bits, 9, 5, kRlePalette, kEndOfBitmap); }, Expect::Loads, 9, 5,
                         [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return true; }); }});
            // Rows end early (x >= 4 skipped), and a delta jumps over the two lowest rows.
            r.push_back(
                {name("Skips"),
                 [bits] {
                     QByteArray s("\0\2\0\2", 4);
                     for (int y = 2; y >= 0; --y) {
                         s += RleRow(bits, 4, y);
                         s += y > 0 ? kEndOfLine : kEndOfBitmap;
                     }
                     return hostile::BmpRle(bits, 9, 5, kRlePalette, s);
                 },
                 Expect::Loads, 9, 5,
                 [](QColor bg) { return RleReference(9, 5, bg, [](int x, int y) { return x >= 4 || y >= 3; }); }});
            r.push_back({name("StopsEarly"),
                         [bits] {
                             return hostile::BmpRle(bits, 9, 5, kRlePalette,
                                                    RleStream(bits, 9, 5, QByteArray()).left(20));
                         },
                         Expect::Refused});
            r.push_back(
                {name("WithoutEndOfBitmap"),
                 [bits] { return hostile::BmpRle(bits, 9, 5, kRlePalette, RleStream(bits, 9, 5, QByteArray())); },
                 Expect::Refused});
            // Encoders that pad rows to a whole word write the padding as pixels: a run that goes
            // on past its row's end draws the row and nothing more.
            r.push_back({name("RunsPastTheirRowsEnd"),
                         [bits] {
                             QByteArray s;
                             for (int y = 4; y >= 0; --y)
                                 s += RleRow(bits, 9, y) + QByteArray("\x03\x33", 2)
                                     + (y > 0 ? kEndOfLine : kEndOfBitmap);
                             return hostile::BmpRle(bits, 9, 5, kRlePalette, s);
                         },
                         Expect::Loads, 9, 5,
                         [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
            r.push_back(
                {name("OneRunPastTheRow"),
                 [bits] { return hostile::BmpRle(bits, 9, 5, kRlePalette, QByteArray("\x0A\x01", 2) + kEndOfBitmap); },
                 Expect::Loads, 9, 5,
                 [bits](QColor bg) {
                     // The bottom row: index 1 (RLE8), or 0 and 1 by turns (RLE4).
                     TImgBitmap out = RleReference(9, 5, bg, [](int, int y) { return y < 4; });
                     for (int x = 0; x < 9; ++x)
                         PutColour(out, x, 4, kRlePalette[bits == 8 || x % 2 ? 1 : 0]);
                     return out;
                 }});
            r.push_back({name("RowsAboveTheTop"),
                         [bits] { return hostile::BmpRle(bits, 9, 2, kRlePalette, RleStream(bits, 9, 4)); },
                         Expect::Refused});
            r.push_back(
                {name("IndexBeyondPalette"),
                 [bits] { return hostile::BmpRle(bits, 9, 1, kRlePalette, QByteArray("\x02\x07", 2) + kEndOfBitmap); },
                 Expect::Refused});
        }
        r.push_back({"BmpRle8AbsoluteRuns",
                     [] {
                         QByteArray s;
                         for (int y = 4; y >= 0; --y) {
                             s += QByteArray("\0\x09", 2);
                             for (int x = 0; x < 9; ++x)
                                 s += char((x + y) % 4);
                             s += '\0'; // pads the run to a whole word
                             s += y > 0 ? kEndOfLine : kEndOfBitmap;
                         }
                         return hostile::BmpRle(8, 9, 5, kRlePalette, s);
                     },
                     Expect::Loads, 9, 5,
                     [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
        // The pixels then follow the header: offset 0 is no excuse for a shorter file.
        r.push_back({"BmpOffsetZeroCutShort",
                     [] {
                         const int full = int(TImgBitmap::RowBytesFor(100)) * 100;
                         return hostile::WithBmpOffset(hostile::BmpHeader(100, 100, full - 1000), 0);
                     },
                     Expect::Refused});
        r.push_back(
            {"BmpOffsetZeroComplete",
             [] { return hostile::WithBmpOffset(hostile::BmpHeader(10, 6, int(TImgBitmap::RowBytesFor(10)) * 6), 0); },
             Expect::Loads, 10, 6, [](QColor) { return BmpHeaderReference(10, 6); }});

        // BMP damage and headers the decoder does not take: each refused, nothing changed.
        struct BmpDamage {
            const char* name;
            QByteArray (*make)();
        };
        static const BmpDamage bmpDamage[] = {
            {"BmpCutInTheFileHeader", [] { return Bmp(GoodBmp(24)).left(12); }},
            {"BmpCutInTheInfoHeader", [] { return Bmp(GoodBmp(8, 0, 124)).left(14 + 60); }},
            {"BmpCutInTheMasks", [] { return Bmp(GoodBmp(16, 3)).left(14 + 40 + 6); }},
            {"BmpCutInThePalette", [] { return Bmp(GoodBmp(8)).left(14 + 40 + 4 * 100); }},
            {"BmpCutInTheCorePalette",
             [] {
                 auto f = GoodBmp(4, 0, 12);
                 return Bmp(f).left(14 + 12 + 3 * 8);
             }},
            {"BmpCutInTheFirstRow",
             [] {
                 auto f = GoodBmp(24);
                 return Bmp(f).left(14 + 40 + 10);
             }},
            {"BmpOneByteShortOfTheLastRow",
             [] {
                 const QByteArray b = Bmp(GoodBmp(1));
                 return b.left(b.size() - 1);
             }},
            {"BmpTopDownCutShort",
             [] {
                 auto f = GoodBmp(32);
                 f.topDown = true;
                 const QByteArray b = Bmp(f);
                 return b.left(b.size() - 30);
             }},
            {"BmpOffsetPastTheFile",
             [] {
                 auto f = GoodBmp(24);
                 f.offset = 100000;
                 return Bmp(f);
             }},
            {"BmpMasksOverlap",
             [] {
                 auto f = GoodBmp(16, 3);
                 f.masks = {0xF800, 0x0FE0, 0x001F, 0};
                 return Bmp(f);
             }},
            {"BmpAlphaMaskOverlapsRed",
             [] {
                 auto f = GoodBmp(32, 6);
                 f.masks[3] = 0xFF800000;
                 return Bmp(f);
             }},
            {"BmpMaskNotContiguous",
             [] {
                 auto f = GoodBmp(32, 3);
                 f.masks[1] = 0x0000F700;
                 return Bmp(f);
             }},
            {"BmpMaskZero",
             [] {
                 auto f = GoodBmp(16, 3);
                 f.masks[2] = 0;
                 return Bmp(f);
             }},
            {"BmpMaskPastThePixel",
             [] {
                 auto f = GoodBmp(16, 3);
                 f.masks[0] = 0x1F800;
                 return Bmp(f);
             }},
            {"BmpBitFieldsWith24Bits",
             [] {
                 auto f = GoodBmp(24);
                 return WithBmpField(Bmp(f), 30, 3);
             }},
            {"BmpAlphaFieldsInAv2Header",
             [] {
                 auto f = GoodBmp(32, 6, 52);
                 return Bmp(f);
             }},
            {"BmpTopDownRle8",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.rle = QByteArray("\x07\x01\0\1", 4);
                 f.topDown = true;
                 return Bmp(f);
             }},
            {"BmpTopDownRle4",
             [] {
                 auto f = GoodBmp(4, 2);
                 f.rle = QByteArray("\x07\x12\0\1", 4);
                 f.topDown = true;
                 return Bmp(f);
             }},
            {"BmpRle8WithFourBits",
             [] {
                 auto f = GoodBmp(4, 1);
                 f.rle = QByteArray("\x07\x01\0\1", 4);
                 return Bmp(f);
             }},
            // A delta may end on the top edge, but nothing is drawn there.
            {"BmpRle8RunOnTheTopEdge",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.rle = QByteArray("\0\2\0\x05\x01\x01\0\1", 8);
                 return Bmp(f);
             }},
            {"BmpRle4DeltaPastTheTop",
             [] {
                 auto f = GoodBmp(4, 2);
                 f.rle = QByteArray("\0\2\0\x06\0\1", 6);
                 return Bmp(f);
             }},
            {"BmpRle8DeltaPastTheRow",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.rle = QByteArray("\0\2\x08\0\0\1", 6);
                 return Bmp(f);
             }},
            {"BmpRle8EndOfLinePastTheTop",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.height = 1;
                 f.rle = QByteArray("\0\0\0\0\0\1", 6);
                 return Bmp(f);
             }},
            {"BmpRle8StreamStopsInADelta",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.rle = QByteArray("\0\2\1", 3);
                 return Bmp(f);
             }},
            {"BmpRle4AbsoluteRunCutShort",
             [] {
                 auto f = GoodBmp(4, 2);
                 f.rle = QByteArray("\0\x07\x12\x34", 4);
                 return Bmp(f);
             }},
            {"BmpRleOffsetAtTheEnd",
             [] {
                 auto f = GoodBmp(8, 1);
                 f.rle = QByteArray("\0\1", 2);
                 f.offset = 14 + 40 + 1024 + 2;
                 return Bmp(f);
             }},
            {"BmpZeroBits", [] { return WithBmpField(Bmp(GoodBmp(24)), 28, 0, 2); }},
            {"BmpThreeBits", [] { return WithBmpField(Bmp(GoodBmp(24)), 28, 3, 2); }},
            {"Bmp64Bits", [] { return WithBmpField(Bmp(GoodBmp(24)), 28, 64, 2); }},
            {"BmpCore16Bits",
             [] {
                 auto f = GoodBmp(24, 0, 12);
                 return WithBmpField(Bmp(f), 24, 16, 2);
             }},
            {"BmpWidthZero",
             [] {
                 auto f = GoodBmp(24);
                 return WithBmpField(Bmp(f), 18, 0);
             }},
            {"BmpHeightZero",
             [] {
                 auto f = GoodBmp(24);
                 return WithBmpField(Bmp(f), 22, 0);
             }},
            {"BmpNegativeWidth",
             [] {
                 auto f = GoodBmp(24);
                 return WithBmpField(Bmp(f), 18, quint32(-7));
             }},
            {"BmpMostNegativeHeight",
             [] {
                 auto f = GoodBmp(24);
                 return WithBmpField(Bmp(f), 22, 0x80000000u);
             }},
            {"BmpTwoPlanes",
             [] {
                 auto f = GoodBmp(24);
                 f.planes = 2;
                 return Bmp(f);
             }},
            // Without an offset the pixels follow the palette, which would end past the file.
            {"BmpPaletteCountPastTheFile",
             [] {
                 auto f = GoodBmp(24);
                 f.colourCount = 60000;
                 f.offset = 0;
                 return Bmp(f);
             }},
            {"BmpPaletteCountAboveTheBits",
             [] {
                 auto f = GoodBmp(4);
                 f.colourCount = 17;
                 return Bmp(f);
             }},
            {"BmpIndexPastAShortPalette",
             [] {
                 auto f = GoodBmp(8);
                 f.palette.resize(3);
                 return Bmp(f);
             }},
            {"BmpIndexPastAShortCorePalette",
             [] {
                 auto f = GoodBmp(4, 0, 12);
                 f.palette.resize(6);
                 return Bmp(f);
             }},
            {"BmpJpegCompression", [] { return WithBmpField(Bmp(GoodBmp(24)), 30, 4); }},
            {"BmpHeaderOf44Bytes",
             [] {
                 auto f = GoodBmp(24);
                 f.header = 44;
                 return Bmp(f);
             }},
            {"BmpHeaderOf200Bytes",
             [] {
                 auto f = GoodBmp(24);
                 f.header = 200;
                 return Bmp(f);
             }},
            {"BmpOs2HuffmanCompression", [] { return WithBmpField(Bmp(GoodBmp(1, 0, 64)), 30, 3); }},
            {"BmpOs2TopDown",
             [] {
                 auto f = GoodBmp(8, 0, 64);
                 f.topDown = true;
                 return Bmp(f);
             }},
            {"BmpOs2RowsFromTheTop", [] { return WithBmpField(Bmp(GoodBmp(8, 0, 64)), 58, 1, 2); }},
        };
        // The files the rows above damage, whole.
        r.push_back({"BmpGood24Bit", [] { return Bmp(GoodBmp(24)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood1Bit", [] { return Bmp(GoodBmp(1)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood8BitV5", [] { return Bmp(GoodBmp(8, 0, 124)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood4BitCore", [] { return Bmp(GoodBmp(4, 0, 12)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood8BitOs2", [] { return Bmp(GoodBmp(8, 0, 64)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood16BitFields", [] { return Bmp(GoodBmp(16, 3)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood32BitAlphaFields", [] { return Bmp(GoodBmp(32, 6)); }, Expect::Loads, 7, 5});
        r.push_back({"BmpGood32BitTopDown",
                     [] {
                         auto f = GoodBmp(32);
                         f.topDown = true;
                         return Bmp(f);
                     },
                     Expect::Loads, 7, 5});
        for (const BmpDamage& d : bmpDamage)
            r.push_back({d.name, d.make, Expect::Refused});
        // Each palette at its edge: the first index past it refused, the last one in it loaded.
        for (const PaletteEdge& e : kPaletteEdges) {
            static std::deque<std::string> names;
            names.push_back(std::string(e.name) + "IndexAtTheCount");
            r.push_back({names.back().c_str(), [e] { return PaletteEdgeBmp(e, e.count); }, Expect::Refused});
            names.push_back(std::string(e.name) + "LastIndex");
            r.push_back({names.back().c_str(), [e] { return PaletteEdgeBmp(e, e.count - 1); }, Expect::Loads, 5, 2,
                         [e](QColor) { return PaletteEdgeReference(e, e.count - 1); }});
        }
        // Up to 8 bits a pixel the rows follow the palette wherever an offset short of its end
        // points: into the palette, or one byte before its end.
        for (const int offset : {14 + 40, 14 + 40 + 4 * 256 - 1}) {
            static std::deque<std::string> names;
            names.push_back(offset == 54 ? "Bmp8BitOffsetAtTheHeadersEnd" : "Bmp8BitOffsetOneShortOfThePaletteEnd");
            r.push_back({names.back().c_str(), [offset] { return WithBmpField(Bmp(GoodBmp(8)), 10, quint32(offset)); },
                         Expect::Loads, 7, 5, [](QColor) { return BmpIndexReference(GoodBmp(8)); }});
        }
        // The core header, whose palette is as long as the offset leaves room for: an offset at the
        // header's end leaves none, so the palette is whole and the rows follow it.
        r.push_back({"BmpCore4BitOffsetAtTheHeadersEnd",
                     [] { return WithBmpField(Bmp(GoodBmp(4, 0, 12)), 10, 14 + 12); }, Expect::Loads, 7, 5,
                     [](QColor) { return BmpIndexReference(GoodBmp(4, 0, 12)); }});
        // The whole OS/2 2.x header names resolution units and a colour encoding of its own: only
        // their one defined value is taken.
        r.push_back(
            {"BmpOs2ResolutionUnits", [] { return WithBmpField(Bmp(GoodBmp(8, 0, 64)), 54, 1, 2); }, Expect::Refused});
        r.push_back(
            {"BmpOs2ColourEncoding", [] { return WithBmpField(Bmp(GoodBmp(8, 0, 64)), 70, 1); }, Expect::Refused});
        r.push_back({"BmpClaims70000x1",
                     [] {
                         auto f = GoodBmp(24);
                         f.width = 70000;
                         f.height = 1;
                         f.pixels.assign(70000, 0);
                         return Bmp(f);
                     },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"BmpTopDownClaims20000x20000",
                     [] {
                         auto f = GoodBmp(8);
                         f.topDown = true;
                         return WithBmpField(WithBmpField(Bmp(f), 18, 20000), 22, quint32(-20000));
                     },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 20000 x 20000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});

        // GIF: the LZW data must yield every pixel of a frame that lies on the logical screen.
        r.push_back({"GifLzwWithFullTable",
                     [] {
                         return hostile::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(300, 200), 2));
                     },
                     Expect::Loads, 300, 200,
                     [](QColor) { return IndexReference(300, 200, GifRuns(300, 200), kGifPalette); }});
        r.push_back({"GifLzwEndsAfterATenth",
                     [] {
                         return hostile::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(300, 200), 2, 300 * 20));
                     },
                     Expect::Refused});
        // fuzz_loader: asked for PNG, Qt's reader took a GIF with its own GIF reader, past every
        // check of ours.
        for (const char* name : {"timg.png", "timg.bmp"})
            r.push_back({name[5] == 'p' ? "GifCutShortNamedPng" : "GifCutShortNamedBmp",
                         [] {
                             return hostile::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                         hostile::GifLzw(GifRuns(300, 200), 2, 300 * 20));
                         },
                         Expect::Refused,
                         0,
                         0,
                         {},
                         0,
                         "",
                         name});
        r.push_back({"GifNamedPng", [] { return hostile::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6)); },
                     Expect::Loads, 9, 6, [](QColor bg) { return GifReference(9, 6, -1, bg); }, 0, "", "timg.png"});
        r.push_back({"GifFrameLargerThanScreenWithAlmostNoData",
                     [] {
                         return hostile::GifWithData(16, 16, 0, 0, 4000, 4000, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(16, 16), 2));
                     },
                     Expect::Refused});
        r.push_back({"GifFrameOffTheScreen",
                     [] {
                         return hostile::GifWithData(20, 20, 10, 10, 20, 20, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(20, 20), 2));
                     },
                     Expect::Refused});
        r.push_back({"GifFrameInsideLargerScreen",
                     [] {
                         return hostile::GifWithData(30, 20, 5, 4, 10, 10, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(10, 10), 2));
                     },
                     Expect::Loads, 30, 20});
        r.push_back({"GifCodeBeyondTable",
                     [] {
                         // Clear, a literal, then code 30 while the table's next code is 6.
                         return hostile::GifWithData(4, 4, 0, 0, 4, 4, kGifPalette, 2, QByteArray("\xC4\x01", 2));
                     },
                     Expect::Refused});
        r.push_back({"GifEmptyFrame",
                     [] { return hostile::GifWithData(4, 4, 0, 0, 0, 0, kGifPalette, 2, hostile::GifLzw({}, 2)); },
                     Expect::Refused});
        // Frames smaller than the screen in one direction only, frames on the far edges, and one
        // pixel past them: the screen around a frame shows the background.
        struct GifFrameEdge {
            const char* name;
            QSize screen;
            QRect frame;
            bool loads;
        };
        static const GifFrameEdge gifFrameEdges[] = {
            {"GifFrameFullWidthTopHalf", {2, 4}, {0, 0, 2, 2}, true},
            {"GifFrameFullWidthBottomHalf", {2, 4}, {0, 2, 2, 2}, true},
            {"GifFrameFullHeightLeftHalf", {4, 2}, {0, 0, 2, 2}, true},
            {"GifFrameFullHeightRightHalf", {4, 2}, {2, 0, 2, 2}, true},
            {"GifFrameFullWidthMiddleRows", {5, 7}, {0, 3, 5, 2}, true},
            {"GifFrameFullHeightMiddleColumns", {7, 5}, {2, 0, 3, 5}, true},
            {"GifFrameInTheFarCorner", {5, 4}, {3, 2, 2, 2}, true},
            {"GifFrameOnePastTheRightEdge", {4, 2}, {3, 0, 2, 2}, false},
            {"GifFrameOnePastTheBottomEdge", {2, 4}, {0, 3, 2, 2}, false},
            {"GifFrameOneTallerThanTheScreen", {16, 16}, {0, 0, 16, 17}, false},
            {"GifFrameOfNoRows", {4, 4}, {0, 0, 4, 0}, false},
            {"GifFrameOfNoColumns", {4, 4}, {0, 0, 0, 4}, false},
        };
        for (const GifFrameEdge& e : gifFrameEdges) {
            if (e.loads)
                r.push_back({e.name, [e] { return GifFrameOn(e.screen, e.frame); }, Expect::Loads, e.screen.width(),
                             e.screen.height(), [e](QColor bg) { return GifFrameReference(e.screen, e.frame, bg); }});
            else
                r.push_back({e.name, [e] { return GifFrameOn(e.screen, e.frame); }, Expect::Refused});
        }
        // The colour table at its edge: the first index past it refused, the last one loaded.
        for (const int tableBits : {1, 2}) {
            static std::deque<std::string> names;
            const int count = 1 << tableBits;
            names.push_back("GifTableOf" + std::to_string(count) + "IndexAtTheCount");
            r.push_back({names.back().c_str(), [=] { return GifTableOf(tableBits, count); }, Expect::Refused});
            names.push_back("GifTableOf" + std::to_string(count) + "LastIndex");
            r.push_back({names.back().c_str(), [=] { return GifTableOf(tableBits, count - 1); }, Expect::Loads, 8, 5,
                         [=](QColor) { return IndexReference(8, 5, GifOneIndex(count - 1), kGifPalette); }});
        }

        // PNG: damage caught by the chunk CRC; 16-bit colour.
        r.push_back({"PngDamagedPixelData",
                     [] {
                         QByteArray png = EncodeQt(Pattern(32, 32), "png");
                         const int idat = int(png.indexOf("IDAT"));
                         png[idat + 20] = char(png[idat + 20] ^ 0x55);
                         return png;
                     },
                     Expect::Refused});
        // One bit flipped inside the compressed pixels and the chunk's CRC made right again: the
        // first such place that Qt's reader alone loads as a (wrong) picture.
        r.push_back({"PngDamagedBehindAMatchingCrc",
                     [] {
                         const QByteArray png = EncodeQt(Pattern(64, 64), "png");
                         const int idat = int(png.indexOf("IDAT"));
                         const int length = int(qFromBigEndian<quint32>(png.constData() + idat - 4));
                         for (int at = 10; at < length - 4; ++at) {
                             QByteArray p = png;
                             p[idat + 4 + at] = char(p[idat + 4 + at] ^ 0x10);
                             const QByteArray body = p.mid(idat, 4 + length);
                             const quint32 crc =
                                 quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
                             qToBigEndian(crc, p.data() + idat + 4 + length);
                             QBuffer buffer(&p);
                             buffer.open(QIODevice::ReadOnly);
                             if (!QImageReader(&buffer, "png").read().isNull())
                                 return p;
                         }
                         return QByteArray();
                     },
                     Expect::Refused});
        r.push_back({"PngStreamShortOfRows",
                     [] {
                         return hostile::WithPngSize(hostile::EncodeLargePng(32, 16, 8,
                                                                             [](int x, int y, unsigned char* p) {
                                                                                 p[0] = p[1] = p[2] =
                                                                                     std::uint8_t(x + y);
                                                                             }),
                                                     32, 32);
                     },
                     Expect::Refused});
        r.push_back(
            {"Png16Bit",
             [] { return EncodeQImage(ToQImage(Pattern(21, 13)).convertToFormat(QImage::Format_RGBX64), "png"); },
             Expect::Loads, 21, 13, [](QColor) { return Pattern(21, 13); }});

        // PNG through libpng: a bad CRC on any chunk, damage anywhere in the compressed stream or
        // data past it, a cut file, and header combinations the format has not.
        r.push_back({"PngOfOurOwnRows", [] { return RgbPng(21, 9); }, Expect::Loads, 21, 9,
                     [](QColor) { return RgbRowsReference(21, 9); }});
        // Adam7 written pass by pass here, not by libpng's writer.
        r.push_back({"PngAdam7OfOurOwnPasses",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(11, 9, 8, 2, 1),
                                               hostile::Zlib(hostile::Adam7Rows(11, 9, 3, Adam7Pixel)));
                     },
                     Expect::Loads, 11, 9,
                     [](QColor) {
                         TImgBitmap b(11, 9);
                         for (int y = 0; y < 9; ++y)
                             for (int x = 0; x < 11; ++x)
                                 for (int k = 0; k < 3; ++k)
                                     b.ScanLine(y)[3 * x + k] = Adam7Pixel(x, y, 2 - k);
                         return b;
                     }});
        // A private chunk of 80 MB is skipped in one pass: handed to libpng piece by piece, it would
        // gather the chunk in a buffer grown by each piece, minutes for this one.
        r.push_back({"PngPrivateChunkOf80MB",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)),
                                               hostile::PngChunk("prVt", QByteArray(80 << 20, 'm')));
                     },
                     Expect::Loads, 21, 9, [](QColor) { return RgbRowsReference(21, 9); }});
        r.push_back({"PngBadCrcInIhdr", [] { return WithBadCrc(RgbPng(21, 9), "IHDR"); }, Expect::Refused});
        r.push_back({"PngBadCrcInIdat", [] { return WithBadCrc(RgbPng(21, 9), "IDAT"); }, Expect::Refused});
        // Each chunk's CRC is checked outside libpng: the palette, the end, and the last of several
        // IDATs too.
        r.push_back({"PngBadCrcInPlte",
                     [] {
                         return WithBadCrc(
                             PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)), "PLTE");
                     },
                     Expect::Refused});
        r.push_back({"PngBadCrcInIend", [] { return WithBadCrc(RgbPng(21, 9), "IEND"); }, Expect::Refused});
        r.push_back({"PngBadCrcInTheLastOfSeveralIdats",
                     [] {
                         return WithBadCrc(
                             hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)), {}, {}, 64),
                             "IDAT", true);
                     },
                     Expect::Refused});
        r.push_back({"PngBadCrcInAncillaryChunkBeforeIdat",
                     [] {
                         return WithBadCrc(hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)),
                                                          hostile::PngChunk("tEXt", QByteArray("Title\0x", 7))),
                                           "tEXt");
                     },
                     Expect::Refused});
        r.push_back({"PngBadCrcInAncillaryChunkAfterIdat",
                     [] {
                         return WithBadCrc(hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)),
                                                          {}, hostile::PngChunk("teSt", "private")),
                                           "teSt");
                     },
                     Expect::Refused});
        r.push_back({"PngBadCrcInUnknownChunkBeforeIdat",
                     [] {
                         return WithBadCrc(hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)),
                                                          hostile::PngChunk("prVt", "x")),
                                           "prVt");
                     },
                     Expect::Refused});
        r.push_back({"PngBadAdler32",
                     [] {
                         QByteArray z = hostile::Zlib(RgbRows(21, 9));
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), z);
                     },
                     Expect::Refused});
        r.push_back({"PngBadAdler32InItsOwnIdat",
                     [] {
                         QByteArray z = hostile::Zlib(RgbRows(21, 9));
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), z.left(z.size() - 4), {},
                                               hostile::PngChunk("IDAT", z.right(4)));
                     },
                     Expect::Refused});
        r.push_back({"PngBadAdler32BehindTheFinalBlock",
                     [] {
                         QByteArray z = ZlibPadded(RgbRows(21, 9), 0);
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), z.left(z.size() - 5), {},
                                               hostile::PngChunk("IDAT", z.right(5)));
                     },
                     Expect::Refused});
        r.push_back({"PngExtraCompressedData",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2),
                                               hostile::Zlib(RgbRows(21, 9)) + QByteArray("\x12\x34\x56", 3));
                     },
                     Expect::Refused});
        r.push_back({"PngExtraIdatAfterTheStream",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(RgbRows(21, 9)), {},
                                               hostile::PngChunk("IDAT", QByteArray("\x12\x34\x56", 3)));
                     },
                     Expect::Refused});
        r.push_back({"PngTooMuchImageData",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2),
                                               hostile::Zlib(RgbRows(21, 9) + QByteArray(1000, '\0')));
                     },
                     Expect::Refused});
        // The short form of a gigabyte of zeros past the rows: 70 MB, which compress to more than
        // the 64 KiB read after the last row.
        r.push_back({"PngExcessZerosPastTheCap",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), ZlibWithZeros(RgbRows(21, 9), 70'000'000),
                                               {}, {}, 8192);
                     },
                     Expect::Refused});
        // A valid stream padded with empty blocks after the rows: loads under the cap, refused over it.
        r.push_back({"PngEmptyBlocksAfterRowsUnderTheCap",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), ZlibPadded(RgbRows(21, 9), 10'000), {},
                                               {}, 8192);
                     },
                     Expect::Loads, 21, 9, [](QColor) { return RgbRowsReference(21, 9); }});
        r.push_back({"PngBadAdler32AfterEmptyBlocks",
                     [] {
                         QByteArray z = ZlibPadded(RgbRows(21, 9), 10'000);
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), z, {}, {}, 8192);
                     },
                     Expect::Refused});
        r.push_back({"PngEmptyBlocksAfterRowsOverTheCap",
                     [] {
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), ZlibPadded(RgbRows(21, 9), 20'000), {},
                                               {}, 8192);
                     },
                     Expect::Refused});
        for (double cut : {0.02, 0.5, 0.9, 0.999}) {
            static std::deque<std::string> names;
            names.push_back("PngIdatCutAt" + std::to_string(int(cut * 1000)) + "Permille");
            r.push_back({names.back().c_str(), [cut] { return CutInIdat(RgbPng(40, 30), cut); }, Expect::Refused});
        }
        r.push_back({"PngCutBeforeIend",
                     [] {
                         const QByteArray p = RgbPng(21, 9);
                         return p.left(p.size() - 12);
                     },
                     Expect::Refused});
        r.push_back({"PngCutInsideIend",
                     [] {
                         const QByteArray p = RgbPng(21, 9);
                         return p.left(p.size() - 3);
                     },
                     Expect::Refused});
        r.push_back({"PngBadFilterByte",
                     [] {
                         QByteArray raw = RgbRows(21, 9);
                         raw[4 * (1 + 21 * 3)] = char(5);
                         return hostile::PngOf(hostile::PngIhdr(21, 9, 8, 2), hostile::Zlib(raw));
                     },
                     Expect::Refused});
        for (std::pair<int, int> combination : {std::pair{4, 2}, std::pair{16, 3}, std::pair{1, 6}, std::pair{8, 1},
                                                std::pair{8, 5}, std::pair{8, 7}, std::pair{3, 0}, std::pair{32, 2}}) {
            const int depth = combination.first, colour = combination.second;
            static std::deque<std::string> names;
            names.push_back("PngColourType" + std::to_string(colour) + "Depth" + std::to_string(depth));
            r.push_back({names.back().c_str(),
                         [depth, colour] {
                             return hostile::PngOf(hostile::PngIhdr(4, 2, depth, colour),
                                                   hostile::Zlib(QByteArray(64, '\0')));
                         },
                         Expect::Refused});
        }
        // The widest row the format allows: refused before libpng sizes a row buffer for it.
        r.push_back({"PngClaims2147483647x1",
                     [] { return hostile::WithPngSize(RgbPng(8, 1), 0x7fffffff, 1); },
                     Expect::Throws,
                     0,
                     0,
                     {},
                     0,
                     "Image too large: 2147483647 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"PngPaletteMissing", [] { return PalettePng({}); }, Expect::Refused});
        r.push_back({"PngPaletteOfFour",
                     [] { return PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)); },
                     Expect::Loads, 4, 2,
                     [](QColor) {
                         TImgBitmap b(4, 2);
                         for (int y = 0; y < 2; ++y)
                             for (int x = 0; x < 4; ++x)
                                 for (int k = 0; k < 3; ++k)
                                     b.ScanLine(y)[3 * x + k] = std::uint8_t(0x10 * (3 * x + 3 - k));
                         return b;
                     }});
        // Indices 2 and 3 with two colours: libpng's check for an index past the palette, an error here.
        r.push_back({"PngIndexPastThePalette", [] { return PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60", 6)); },
                     Expect::Refused});
        r.push_back({"PngNamedGif", [] { return RgbPng(21, 9); }, Expect::Loads, 21, 9,
                     [](QColor) { return RgbRowsReference(21, 9); }, 0, "", "timg.gif"});

        // GIF through giflib: cut anywhere, no colour table, an index past the table.
        r.push_back({"GifOfSubBlocks", GifOfSubBlocks, Expect::Loads, 60, 40,
                     [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
        r.push_back({"Gif87aNamedJpg",
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         g[4] = '7';
                         return g;
                     },
                     Expect::Loads, 60, 40,
                     [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
        r.push_back({"Gif88aMagic",
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         g[4] = '8';
                         return g;
                     },
                     Expect::Refused});
        r.push_back({"GifCutInHeader", [] { return GifOfSubBlocks().left(8); }, Expect::Refused});
        r.push_back({"GifCutInColourTable", [] { return GifOfSubBlocks().left(13 + 5); }, Expect::Refused});
        r.push_back({"GifCutInImageDescriptor", [] { return GifOfSubBlocks().left(13 + 12 + 6); }, Expect::Refused});
        r.push_back(
            {"GifCutAfterFirstSubBlock", [] { return GifCutAfterSubBlocks(GifOfSubBlocks(), 1); }, Expect::Refused});
        r.push_back({"GifCutAfterHalfTheSubBlocks",
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         return GifCutAfterSubBlocks(g, GifSubBlocks(g) / 2);
                     },
                     Expect::Refused});
        r.push_back({"GifCutAt60Percent",
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         return g.left(g.size() * 6 / 10);
                     },
                     Expect::Refused});
        r.push_back({"GifCutBeforeBlockTerminator",
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         return GifCutAfterSubBlocks(g, GifSubBlocks(g));
                     },
                     Expect::Refused});
        // Every pixel and the terminator are there; only the trailer is missing.
        r.push_back({"GifWithoutTrailer",
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         return g.left(g.size() - 1);
                     },
                     Expect::Loads, 60, 40,
                     [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
        r.push_back({"GifWithoutColourTable",
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         g[10] = char(quint8(g[10]) & 0x7F);
                         return g.remove(13, 12);
                     },
                     Expect::Refused});
        r.push_back({"GifIndexPastTheTable",
                     [] {
                         std::vector<unsigned char> px(40, 1);
                         px[17] = 6; // a code size of 3 with a table of 4 colours
                         QByteArray g = hostile::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, hostile::GifLzw(px, 3));
                         // GifWithData sizes the table from the code size: shrink it to 4 colours.
                         g[10] = char((quint8(g[10]) & 0xF8) | 1);
                         return g.remove(13 + 12, 12);
                     },
                     Expect::Refused});
        // The same index, when the control extension names it transparent: it needs no colour.
        r.push_back({"GifTransparentIndexPastTheTable",
                     [] {
                         std::vector<unsigned char> px(40, 1);
                         px[17] = 6;
                         QByteArray g = hostile::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, hostile::GifLzw(px, 3));
                         g[10] = char((quint8(g[10]) & 0xF8) | 1);
                         return g.remove(13 + 12, 12).insert(13 + 12, QByteArray("\x21\xF9\x04\x01\0\0\x06\0", 8));
                     },
                     Expect::Loads, 8, 5,
                     [](QColor bg) {
                         TImgBitmap out = IndexReference(8, 5, std::vector<unsigned char>(40, 1), kGifPalette);
                         PutColour(out, 1, 2, bg);
                         return out;
                     }});
        r.push_back({"GifFrameLargerThanTheScreen",
                     [] {
                         return hostile::GifWithData(16, 16, 0, 0, 17, 16, kGifPalette, 2,
                                                     hostile::GifLzw(GifRuns(17, 16), 2));
                     },
                     Expect::Refused});
        r.push_back({"GifCodeSizeTwelve",
                     [] { return hostile::GifWithData(4, 4, 0, 0, 4, 4, kGifPalette, 12, QByteArray("\0\0\0\0", 4)); },
                     Expect::Refused});
        // The formats whose rows have a file of their own.
        for (auto* more : std::initializer_list<std::vector<Row> (*)()>{GifLzwRows, TiffRows, WebpRows, AvifRows,
                                                                        HeifRows, IcoRows, PnmRows, TgaRows})
            for (Row& row : more())
                r.push_back(std::move(row));
        return r;
    }();
    return rows;
}

bool PaddingIsZero(const TImgBitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::ptrdiff_t i = std::ptrdiff_t(bitmap.Width()) * 3; i < bitmap.RowBytes(); ++i)
            if (bitmap.ScanLine(y)[i] != 0)
                return false;
    return true;
}

// Branches on every byte, so that memcheck reports a pixel made of memory no decoder wrote.
bool EveryByteRead(const TImgBitmap& bitmap)
{
    std::uint64_t sum = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::ptrdiff_t i = 0; i < bitmap.RowBytes(); ++i)
            sum = sum * 31 + bitmap.ScanLine(y)[i];
    return sum != 0x5EED5EED5EED5EEDull;
}

int MaxDifference(const TImgBitmap& a, const TImgBitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i])));
    return worst;
}

// A view-less document with an image and a selection that a refusal must leave alone.
struct Before {
    TImageDoc doc;
    explicit Before(bool legacy)
    {
        doc.SetLegacyBitmap(legacy);
        doc.SetImage(Pattern(31, 23));
        doc.SetSelection(QRegion(3, 4, 10, 6) + QRegion(12, 12, 5, 5));
    }
};

void ExpectGoodFileStillLoads(TImageDoc& doc)
{
    const QByteArray good = EncodeJpeg(Pattern(26, 14));
    ASSERT_TRUE(WriteFile(QStringLiteral("good.jpg"), good));
    ASSERT_TRUE(doc.IO()->LoadFromFile(QStringLiteral("good.jpg"), true));
    EXPECT_EQ(doc.ImgBitmap().Width(), 26);
    EXPECT_EQ(doc.ImgBitmap().Height(), 14);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(TurboDecode(good)));
}

class LoaderTable : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(LoaderTable, OutcomeAsStated)
{
    const Row& row = Rows()[std::get<0>(GetParam())];
    const bool legacy = std::get<1>(GetParam());
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QString::fromLatin1(row.fileName), row.make()));

    Before before(legacy);
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    bool loaded = false;
    QString message;
    try {
        loaded = doc.IO()->LoadFromFile(QString::fromLatin1(row.fileName), true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }

    EXPECT_EQ(doc.LegacyBitmap(), legacy);
    switch (row.expect) {
    case Expect::Loads: {
        ASSERT_TRUE(loaded) << message.toStdString();
        const TImgBitmap& got = doc.ImgBitmap();
        ASSERT_EQ(got.Width(), row.width);
        ASSERT_EQ(got.Height(), row.height);
        EXPECT_TRUE(PaddingIsZero(got));
        EXPECT_TRUE(EveryByteRead(got));
        if (row.reference) {
            const TImgBitmap expected = row.reference(doc.Background());
            ASSERT_EQ(expected.Width(), row.width);
            if (row.tolerance == 0)
                EXPECT_TRUE(got.SameRows(expected));
            else
                EXPECT_LE(MaxDifference(got, expected), row.tolerance);
        }
        break;
    }
    case Expect::Refused:
    case Expect::Throws:
        EXPECT_FALSE(loaded);
        EXPECT_EQ(message, QString::fromUtf8(row.message));
        EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
        EXPECT_EQ(doc.Selection(), selection);
        break;
    }
    ExpectGoodFileStillLoads(doc);
}

std::string RowName(const ::testing::TestParamInfo<LoaderTable::ParamType>& info)
{
    return std::string(Rows()[std::get<0>(info.param)].name) + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
}

std::vector<std::size_t> RowIndices()
{
    std::vector<std::size_t> v(Rows().size());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderTable, ::testing::Combine(::testing::ValuesIn(RowIndices()), ::testing::Bool()),
                         RowName);

// Whatever the memory held before a decoder wrote it, the loaded picture is the same: each row
// loads with every buffer a decoder is to overwrite filled with 0x00, then with 0xFF.
TEST_P(LoaderTable, SameWhateverTheMemoryHeld)
{
    const Row& row = Rows()[std::get<0>(GetParam())];
    const bool legacy = std::get<1>(GetParam());
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QString::fromLatin1(row.fileName), row.make()));
    TImgBitmap got[2];
    bool loaded[2] = {false, false};
    for (int fill : {0x00, 0xFF}) {
        Before before(legacy);
        testhooks::UnwrittenFill = fill;
        try {
            loaded[fill & 1] = before.doc.IO()->LoadFromFile(QString::fromLatin1(row.fileName), true);
        } catch (const rtl::Exception&) {
        }
        testhooks::UnwrittenFill = -1;
        got[fill & 1] = before.doc.ImgBitmap();
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_TRUE(got[0].SameRows(got[1]));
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
    hostile::PixelColour colour = nullptr; // checked at a few pixels when set
    int tolerance = 0;
    qint64 thrownWidth = 0, thrownHeight = 0;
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
    using hostile::JpegOptions;
    static const std::vector<LimitRow> rows = {
        {"JpegJustUnderThePixelCount",
         [] { return hostile::EncodeLargeJpeg(10000, 9999, Blocks, JpegOptions{.quality = 80}); }, 10000, 9999, Blocks,
         12},
        {"JpegAtThePixelCount", [] { return hostile::EncodeLargeJpeg(10000, 10000, Grey, JpegOptions{.quality = 50}); },
         10000, 10000, Grey, 2},
        {"JpegJustOverThePixelCount", [] { return hostile::WithJpegSize(Jpeg(16, 16), 10000, 10001); }, 0, 0, nullptr,
         0, 10000, 10001},
        {"JpegAtTheLargestSide", [] { return hostile::EncodeLargeJpeg(65500, 8, Blocks, JpegOptions{.quality = 80}); },
         65500, 8, Blocks, 12},
        {"ProgressiveCmykJpeg10000x9000",
         [] {
             return hostile::EncodeLargeJpeg(
                 10000, 9000, Blocks,
                 JpegOptions{.quality = 80, .color = hostile::JpegColor::Cmyk, .progressive = true});
         },
         10000, 9000, Blocks, 12},
        // Each scan is a pass over all 1.56 million blocks: at the pixel count 50 scans are allowed
        // (the slowest file the limits let through), this file has 64.
        {"GrayJpegWith64ScansAtThePixelCount",
         [] {
             return hostile::EncodeLargeJpeg(
                 10000, 10000, Grey, JpegOptions{.quality = 50, .color = hostile::JpegColor::Gray, .manyScans = 64});
         },
         -1, 0},
        {"PngJustUnderThePixelCount", [] { return hostile::EncodeLargePng(10000, 9999, 8, Blocks); }, 10000, 9999,
         Blocks},
        {"PngJustOverThePixelCount", [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 8), "png"), 10000, 10001); },
         0, 0, nullptr, 0, 10000, 10001},
        {"PngAtTheSide", [] { return hostile::EncodeLargePng(65535, 2, 8, Blocks); }, 65535, 2, Blocks},
        {"PngJustOverTheSide", [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 2), "png"), 65536, 2); }, 0, 0,
         nullptr, 0, 65536, 2},
        {"Bmp1BitAtThePixelCount", [] { return LargeOneBitBmp(10000, 10000); }, 10000, 10000, OneBitBlocks},
        {"Bmp1BitAtTheSide", [] { return LargeOneBitBmp(65535, 3); }, 65535, 3, OneBitBlocks},
        {"Bmp8BitAtTheSide", [] { return WideEightBitBmp(65535, 3); }, 65535, 3, ColumnBlocks},
        {"BmpJustOverThePixelCount", [] { return WithBmpField(WithBmpField(Bmp(GoodBmp(24)), 18, 10000), 22, 10001); },
         0, 0, nullptr, 0, 10000, 10001},
        {"BmpJustOverTheSide", [] { return WithBmpField(Bmp(GoodBmp(24)), 18, 65536); }, 0, 0, nullptr, 0, 65536, 5},
        {"Png16Bit9000x9000", [] { return hostile::EncodeLargePng(9000, 9000, 16, Blocks); }, 9000, 9000, Blocks},
        // The side limit in height, and the GIF screen's size checked like any other.
        {"PngAtTheSideInHeight", [] { return hostile::EncodeLargePng(2, 65535, 8, Blocks); }, 2, 65535, Blocks},
        {"PngJustOverTheSideInHeight", [] { return hostile::WithPngSize(EncodeQt(Pattern(2, 8), "png"), 2, 65536); }, 0,
         0, nullptr, 0, 2, 65536},
        {"BmpJustOverTheSideInHeight", [] { return WithBmpField(Bmp(GoodBmp(24)), 22, 65536); }, 0, 0, nullptr, 0, 7,
         65536},
        {"GifJustOverThePixelCount",
         [] { return hostile::GifWithData(10000, 10001, 0, 0, 1, 1, kGifPalette, 2, hostile::GifLzw({0}, 2)); }, 0, 0,
         nullptr, 0, 10000, 10001},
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

// Names the system can't open, even for root: each raises the exact "Cannot open file" message.
struct OpenFailure {
    const char* name;
    std::function<QString()> make; // creates the obstacle, returns the name to load
    const char* systemText;
};

class CannotOpen : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

const std::vector<OpenFailure>& OpenFailures()
{
    static const std::vector<OpenFailure> rows = {
        {"Missing", [] { return QStringLiteral("timg.jpg"); }, "No such file or directory"},
        {"Directory",
         [] {
             QDir().mkdir(QStringLiteral("timg.jpg"));
             return QStringLiteral("timg.jpg");
         },
         "Is a directory"},
        {"DanglingSymlink",
         [] {
             QFile::link(QStringLiteral("nowhere.jpg"), QStringLiteral("timg.jpg"));
             return QStringLiteral("timg.jpg");
         },
         "No such file or directory"},
        {"SymlinkLoop",
         [] {
             (void)::symlink("timg.jpg", "timg.jpg");
             return QStringLiteral("timg.jpg");
         },
         "Too many levels of symbolic links"},
        {"NameTooLong", [] { return QString(300, QLatin1Char('x')) + QStringLiteral(".jpg"); }, "File name too long"},
        {"Fifo",
         [] {
             (void)::mkfifo("timg.jpg", 0600);
             return QStringLiteral("timg.jpg");
         },
         "No such device or address"},
        {"NotADirectoryOnTheWay",
         [] {
             WriteFile(QStringLiteral("plain"), "x");
             return QStringLiteral("plain/timg.jpg");
         },
         "Not a directory"},
    };
    return rows;
}

TEST_P(CannotOpen, RaisesTheMessageAndKeepsTheImage)
{
    const OpenFailure& row = OpenFailures()[std::get<0>(GetParam())];
    ScopedWorkingDir dir;
    const QString name = row.make();
    Before before(std::get<1>(GetParam()));
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    QString message;
    try {
        doc.IO()->LoadFromFile(name, true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }
    const QString path = QDir::currentPath() + QLatin1Char('/') + name;
    EXPECT_EQ(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLatin1(row.systemText)));
    EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
    EXPECT_EQ(doc.Selection(), selection);
    ExpectGoodFileStillLoads(doc);
}

INSTANTIATE_TEST_SUITE_P(Names, CannotOpen,
                         ::testing::Combine(::testing::Range<std::size_t>(0, OpenFailures().size()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(OpenFailures()[std::get<0>(info.param)].name)
                                 + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
                         });

} // namespace
