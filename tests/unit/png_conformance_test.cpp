// Valid PNGs of every kind, written here with libpng's own writer (and, where installed, netpbm's
// pnmtopng), loaded in both storages and compared pixel for pixel with what the test itself wrote:
// 16-bit samples rounded to 8 bits, alpha and colour keys laid over the background colour.

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"
#include "support/writers/png.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

enum class Key { None, Colour, Palette }; // tRNS: none, a colour key, alpha for palette entries

struct PngCase {
    const char* name;
    int colour; // PNG_COLOR_TYPE_*
    int depth;
    int width, height;
    bool interlaced = false;
    int filter = PNG_ALL_FILTERS;
    Key key = Key::None;
    int paletteSize = 0;          // palette images: entries (indices stay below it)
    int idatPieces = 0;           // > 0: the compressed data re-split into IDATs of this many bytes
    bool emptyIdats = false;      // zero-length IDATs between the pieces
    bool chunksAfterIdat = false; // tEXt and an unknown ancillary chunk between IDAT and IEND
    // Metadata of megabytes before the first IDAT: a chunk of this type and size.
    const char* bigChunk = nullptr;
    int bigChunkBytes = 0;
    int storedBlocks = 0; // > 0: the rows re-compressed as stored blocks of this many bytes, one IDAT
};

int Channels(int colour)
{
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// What the test writes: every sample of every pixel, and the tables.
struct Picture {
    std::vector<unsigned> samples; // row-major, Channels() a pixel, at the file's depth
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    png_color_16 key{};
};

Picture MakePicture(const PngCase& c)
{
    Picture p;
    Lcg r{quint32(c.width * 7919 + c.height * 31 + c.depth * 3 + c.colour)};
    const unsigned top = c.colour == PNG_COLOR_TYPE_PALETTE ? unsigned(c.paletteSize) : 1u << c.depth;
    const int channels = Channels(c.colour);
    for (int i = 0; i < c.width * c.height * channels; ++i)
        p.samples.push_back(r.Next(top));
    if (c.colour == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < c.paletteSize; ++i)
            p.palette.push_back({png_byte(r.Next(256)), png_byte(r.Next(256)), png_byte(r.Next(256))});
        if (c.key == Key::Palette) // shorter than the palette: the rest is opaque
            for (int i = 0; i < std::max(1, c.paletteSize / 2); ++i)
                p.paletteAlpha.push_back(png_byte(i == 0 ? 0 : r.Next(256)));
    }
    if (c.key == Key::Colour) {
        // The key is the first pixel's colour, and a few pixels on repeat it.
        const unsigned mask = (1u << c.depth) - 1;
        p.key.gray = png_uint_16(p.samples[0] & mask);
        p.key.red = png_uint_16(p.samples[0]);
        p.key.green = png_uint_16(channels > 1 ? p.samples[1] : 0);
        p.key.blue = png_uint_16(channels > 2 ? p.samples[2] : 0);
        for (int i = 5; i < c.width * c.height; i += 7)
            for (int k = 0; k < channels; ++k)
                p.samples[std::size_t(i * channels + k)] = p.samples[std::size_t(k)];
        // In 16 bits, one that differs only in the low byte: opaque, though both round alike.
        if (c.depth == 16 && c.width * c.height > 3)
            p.samples[std::size_t(3 * channels)] = p.samples[0] ^ 1u;
    }
    return p;
}

// libpng's writer, into memory.
struct Sink {
    QByteArray bytes;
};
void WriteFn(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<Sink*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), qsizetype(n));
}
void FlushFn(png_structp) {}
[[noreturn]] void WriteError(png_structp png, png_const_charp message)
{
    ADD_FAILURE() << "libpng writer: " << message;
    png_longjmp(png, 1);
}

std::vector<png_byte> PackRows(const PngCase& c, const Picture& p)
{
    const int channels = Channels(c.colour);
    const std::size_t rowBytes = (std::size_t(c.width) * channels * c.depth + 7) / 8;
    std::vector<png_byte> rows(rowBytes * c.height, 0);
    for (int y = 0; y < c.height; ++y) {
        png_byte* row = rows.data() + rowBytes * y;
        for (int i = 0; i < c.width * channels; ++i) {
            const unsigned v = p.samples[std::size_t(y * c.width * channels + i)];
            if (c.depth == 16) {
                row[2 * i] = png_byte(v >> 8);
                row[2 * i + 1] = png_byte(v);
            } else if (c.depth == 8) {
                row[i] = png_byte(v);
            } else {
                const int bit = i * c.depth;
                row[bit / 8] |= png_byte(v << (8 - c.depth - bit % 8));
            }
        }
    }
    return rows;
}

bool Write(const PngCase& c, const Picture& p, std::vector<png_byte>& packed, png_bytepp rows, Sink& sink)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, WriteFn, FlushFn);
    png_set_IHDR(png, info, png_uint_32(c.width), png_uint_32(c.height), c.depth, c.colour,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (c.key == Key::Palette)
        png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), nullptr);
    if (c.key == Key::Colour)
        png_set_tRNS(png, info, nullptr, 0, &p.key);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, c.filter);
    png_write_info(png, info);
    if (c.interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    (void)packed;
    return true;
}

// A zlib stream of the same bytes in stored (uncompressed) blocks of `block` bytes, which make it
// longer than the bytes themselves.
QByteArray Stored(const QByteArray& compressed, int block)
{
    QByteArray raw(1 << 26, '\0');
    uLongf size = uLongf(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(compressed.constData()),
                   uLong(compressed.size()))
        != Z_OK)
        return {};
    raw.truncate(qsizetype(size));
    QByteArray out("\x78\x01", 2);
    for (qsizetype at = 0; at < raw.size(); at += block) {
        const auto n = quint16(std::min<qsizetype>(block, raw.size() - at));
        out += char(at + n >= raw.size() ? 1 : 0);
        out += char(n & 0xFF);
        out += char(n >> 8);
        out += char(~n & 0xFF);
        out += char((~n >> 8) & 0xFF);
        out += raw.mid(at, n);
    }
    QByteArray adler(4, '\0');
    qToBigEndian(quint32(adler32(1, reinterpret_cast<const Bytef*>(raw.constData()), uInt(raw.size()))), adler.data());
    return out + adler;
}

// The same file with its compressed data in other IDAT pieces, and chunks after it as asked.
QByteArray Rechunk(const QByteArray& png, const PngCase& c)
{
    QByteArray before, data, after;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray whole = png.mid(at, 12 + length);
        if (type == "IDAT")
            data += png.mid(at + 8, length);
        else if (data.isEmpty())
            before += whole;
        else if (type != "IEND")
            after += whole;
        at += 12 + length;
    }
    QByteArray out = png.left(8) + before;
    if (c.bigChunk) {
        // Text chunks start with a keyword; an XMP packet's, uncompressed, no language.
        QByteArray body = std::strcmp(c.bigChunk, "iTXt") == 0 ? QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) : "";
        out += writers::PngChunk(c.bigChunk, body + QByteArray(c.bigChunkBytes - body.size(), 'm'));
    }
    if (c.storedBlocks)
        data = Stored(data, c.storedBlocks);
    const int piece = c.idatPieces > 0 ? c.idatPieces : int(data.size());
    if (c.emptyIdats)
        out += writers::PngChunk("IDAT", {});
    for (qsizetype at = 0; at < data.size(); at += piece) {
        out += writers::PngChunk("IDAT", data.mid(at, piece));
        if (c.emptyIdats)
            out += writers::PngChunk("IDAT", {});
    }
    if (c.chunksAfterIdat)
        out += writers::PngChunk("tEXt", QByteArray("Comment\0written after the pixels", 32))
            + writers::PngChunk("teSt", "private data");
    return out + after + writers::PngChunk("IEND", {});
}

QByteArray EncodePng(const PngCase& c, const Picture& p)
{
    std::vector<png_byte> packed = PackRows(c, p);
    const std::size_t rowBytes = packed.size() / std::size_t(c.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < c.height; ++y)
        rows.push_back(packed.data() + rowBytes * y);
    Sink sink;
    if (!Write(c, p, packed, rows.data(), sink))
        return {};
    return c.idatPieces || c.emptyIdats || c.chunksAfterIdat || c.bigChunk || c.storedBlocks ? Rechunk(sink.bytes, c)
                                                                                             : sink.bytes;
}

// 16 bits to 8: v * 255 / 65535, rounded.
unsigned To8(unsigned v, int depth)
{
    return depth == 16 ? (v * 255 + 32767) / 65535 : depth == 8 ? v : v * 255 / ((1u << depth) - 1);
}

std::uint8_t Over(unsigned colour, unsigned alpha, int background)
{
    return std::uint8_t((colour * alpha + unsigned(background) * (255 - alpha) + 127) / 255);
}

// The pixels as the test wrote them, laid over the background.
TImgBitmap Expected(const PngCase& c, const Picture& p)
{
    TImgBitmap out(c.width, c.height);
    const int channels = Channels(c.colour);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const unsigned* s = p.samples.data() + std::size_t(y * c.width + x) * channels;
            unsigned r, g, b, a = 255;
            switch (c.colour) {
            case PNG_COLOR_TYPE_PALETTE: {
                const png_color& e = p.palette[s[0]];
                r = e.red, g = e.green, b = e.blue;
                if (s[0] < p.paletteAlpha.size())
                    a = p.paletteAlpha[s[0]];
                break;
            }
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                r = g = b = To8(s[0], c.depth);
                if (channels == 2)
                    a = To8(s[1], c.depth);
                if (c.key == Key::Colour && s[0] == p.key.gray)
                    a = 0;
                break;
            default:
                r = To8(s[0], c.depth), g = To8(s[1], c.depth), b = To8(s[2], c.depth);
                if (channels == 4)
                    a = To8(s[3], c.depth);
                if (c.key == Key::Colour && s[0] == p.key.red && s[1] == p.key.green && s[2] == p.key.blue)
                    a = 0;
                break;
            }
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            px[0] = Over(b, a, kBackground.blue());
            px[1] = Over(g, a, kBackground.green());
            px[2] = Over(r, a, kBackground.red());
        }
    return out;
}

void ExpectLoadsAs(const QByteArray& png, const TImgBitmap& want)
{
    conformance::ExpectLoadsAs(png, "png", want, kBackground);
}

std::vector<PngCase> Cases()
{
    std::vector<PngCase> v;
    static std::vector<std::string> names;
    names.reserve(1000);
    auto add = [&](std::string name, PngCase c) {
        names.push_back(std::move(name));
        c.name = names.back().c_str();
        v.push_back(c);
    };
    struct Type {
        const char* name;
        int colour, depth;
    };
    const Type types[] = {
        {"Grey1", PNG_COLOR_TYPE_GRAY, 1},
        {"Grey2", PNG_COLOR_TYPE_GRAY, 2},
        {"Grey4", PNG_COLOR_TYPE_GRAY, 4},
        {"Grey8", PNG_COLOR_TYPE_GRAY, 8},
        {"Grey16", PNG_COLOR_TYPE_GRAY, 16},
        {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"Rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"Rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"Palette1", PNG_COLOR_TYPE_PALETTE, 1},
        {"Palette2", PNG_COLOR_TYPE_PALETTE, 2},
        {"Palette4", PNG_COLOR_TYPE_PALETTE, 4},
        {"Palette8", PNG_COLOR_TYPE_PALETTE, 8},
    };
    auto full = [](const Type& t) { return t.colour == PNG_COLOR_TYPE_PALETTE ? 1 << t.depth : 0; };
    // Every colour type and depth at odd widths.
    for (const Type& t : types)
        for (int w : {1, 3, 5, 17})
            add(std::string(t.name) + "_" + std::to_string(w) + "x5",
                {nullptr, t.colour, t.depth, w, 5, false, PNG_ALL_FILTERS, Key::None, full(t)});
    // Wide rows.
    for (const Type& t : types)
        add(std::string(t.name) + "_301x4",
            {nullptr, t.colour, t.depth, 301, 4, false, PNG_ALL_FILTERS, Key::None, full(t)});
    // Every filter alone, on one and on eight bytes a pixel, and below a byte a pixel.
    const std::pair<const char*, int> filters[] = {{"None", PNG_FILTER_NONE},
                                                   {"Sub", PNG_FILTER_SUB},
                                                   {"Up", PNG_FILTER_UP},
                                                   {"Avg", PNG_FILTER_AVG},
                                                   {"Paeth", PNG_FILTER_PAETH}};
    for (const auto& [fname, filter] : filters)
        for (const Type& t : {types[2], types[3], types[7], types[10]})
            add(std::string("Filter") + fname + "_" + t.name,
                {nullptr, t.colour, t.depth, 23, 9, false, filter, Key::None, full(t)});
    // Adam7, from 1 x 1 up, where whole passes are empty.
    for (const Type& t : {types[0], types[4], types[7], types[10], types[12]}) {
        for (int s = 1; s <= 9; ++s)
            add(std::string("Adam7_") + t.name + "_" + std::to_string(s) + "x" + std::to_string(s),
                {nullptr, t.colour, t.depth, s, s, true, PNG_ALL_FILTERS, Key::None, full(t)});
        for (auto [w, h] : {std::pair{1, 11}, std::pair{11, 1}, std::pair{33, 17}})
            add(std::string("Adam7_") + t.name + "_" + std::to_string(w) + "x" + std::to_string(h),
                {nullptr, t.colour, t.depth, w, h, true, PNG_ALL_FILTERS, Key::None, full(t)});
    }
    // Colour keys in each type that takes one, 16 bits among them; alpha for a palette.
    for (const Type& t : {types[0], types[1], types[2], types[3], types[4], types[7], types[8]}) {
        add(std::string("Key_") + t.name, {nullptr, t.colour, t.depth, 19, 7, false, PNG_ALL_FILTERS, Key::Colour});
        add(std::string("KeyAdam7_") + t.name, {nullptr, t.colour, t.depth, 19, 7, true, PNG_ALL_FILTERS, Key::Colour});
    }
    for (const Type& t : {types[11], types[12], types[13], types[14]})
        add(std::string("PaletteAlpha_") + t.name,
            {nullptr, t.colour, t.depth, 19, 7, false, PNG_ALL_FILTERS, Key::Palette, full(t)});
    add("PaletteAlphaAdam7_Palette8",
        {nullptr, PNG_COLOR_TYPE_PALETTE, 8, 19, 7, true, PNG_ALL_FILTERS, Key::Palette, 200});
    // Palettes shorter than the depth allows.
    for (auto [depth, size] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{4, 5}, std::pair{8, 20}, std::pair{8, 129}})
        add("ShortPalette" + std::to_string(size) + "_Palette" + std::to_string(depth),
            {nullptr, PNG_COLOR_TYPE_PALETTE, depth, 13, 6, false, PNG_ALL_FILTERS, Key::None, size});
    // The compressed data in one-byte IDATs, with empty IDATs between them, and chunks after it.
    PngCase c{nullptr, PNG_COLOR_TYPE_RGB_ALPHA, 8, 12, 7};
    c.idatPieces = 1;
    add("OneByteIdats_Rgba8", c);
    c.emptyIdats = true;
    add("OneByteAndEmptyIdats_Rgba8", c);
    c = {nullptr, PNG_COLOR_TYPE_RGB, 16, 12, 7, true};
    c.emptyIdats = true;
    add("EmptyIdats_Rgb16Adam7", c);
    c = {nullptr, PNG_COLOR_TYPE_PALETTE, 4, 12, 7, false, PNG_ALL_FILTERS, Key::None, 16};
    c.chunksAfterIdat = true;
    add("ChunksAfterIdat_Palette4", c);
    c.idatPieces = 7;
    add("ChunksAfterSplitIdat_Palette4", c);
    // Metadata chunks longer than 8 000 000 bytes (a large profile or XMP packet), and rows in one
    // IDAT longer than their own bytes: no chunk has a length cap of its own.
    c = {nullptr, PNG_COLOR_TYPE_RGB, 8, 7, 5};
    c.bigChunk = "prVt";
    c.bigChunkBytes = 8000001;
    add("PrivateChunkOf8MBBeforeIdat_Rgb8", c);
    c.bigChunk = "iTXt";
    c.bigChunkBytes = 9 << 20;
    add("TextChunkOf9MBBeforeIdat_Rgb8", c);
    c = {nullptr, PNG_COLOR_TYPE_RGB, 8, 3000, 1000};
    c.storedBlocks = 4096;
    add("OneIdatOf9MBInStoredBlocks_Rgb8", c);
    return v;
}

class PngConformance : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngConformance, LoadsAsWritten)
{
    const PngCase& c = GetParam();
    const Picture p = MakePicture(c);
    ExpectLoadsAs(EncodePng(c, p), Expected(c, p));
}

INSTANTIATE_TEST_SUITE_P(Files, PngConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The compositing rule in numbers: out = (a * colour + (255 - a) * background + 127) / 255.
TEST(PngAlpha, LaidOverTheBackgroundExactly)
{
    const PngCase c{"alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, 6, 1};
    Picture p;
    const unsigned alphas[] = {0, 1, 127, 128, 254, 255};
    for (unsigned a : alphas)
        for (unsigned v : {200u, 100u, 0u, a})
            p.samples.push_back(v);
    // R 200, G 100, B 0 over B 201, G 142, R 37; by hand.
    const std::uint8_t want[6][3] = {{201, 142, 37},  {200, 142, 38}, {101, 121, 118},
                                     {100, 121, 119}, {1, 100, 199},  {0, 100, 200}};
    TImgBitmap expected(6, 1);
    for (int x = 0; x < 6; ++x)
        std::memcpy(expected.ScanLine(0) + 3 * x, want[x], 3);
    ExpectLoadsAs(EncodePng(c, p), expected);
}

// 16-bit samples are rounded, not cut, to 8 bits; around each rounding edge.
TEST(Png16Bit, SamplesRoundedToEightBits)
{
    const unsigned values[] = {0x0000, 0x0080, 0x0081, 0x00FF, 0x0101, 0x017F, 0x0180, 0x7F7F,
                               0x7FC0, 0x8000, 0xFE7F, 0xFE80, 0xFF00, 0xFF7F, 0xFF80, 0xFFFF};
    // By hand: 0x0081 * 255 / 65535 = 0.502, 0xFF00 = 254.008 (cutting to the high byte gives 0 and 255).
    const std::uint8_t want[] = {0, 0, 1, 1, 1, 1, 1, 127, 127, 128, 254, 254, 254, 255, 255, 255};
    const PngCase c{"grey16", PNG_COLOR_TYPE_GRAY, 16, 16, 1};
    Picture p;
    TImgBitmap expected(16, 1);
    for (int x = 0; x < 16; ++x) {
        p.samples.push_back(values[x]);
        std::memset(expected.ScanLine(0) + 3 * x, want[x], 3);
    }
    ExpectLoadsAs(EncodePng(c, p), expected);
}

// Files from another encoder: netpbm's pnmtopng, when installed.
struct PnmCase {
    const char* name;
    QStringList options;
};

class PnmToPng : public ::testing::TestWithParam<PnmCase> {};

TEST_P(PnmToPng, LoadsAsWritten)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pnmtopng"));
    if (tool.isEmpty())
        GTEST_SKIP() << "pnmtopng (netpbm) is not installed";
    const int w = 29, h = 11;
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    TImgBitmap expected(w, h);
    Lcg r{77};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char rgb[3] = {std::uint8_t(r.Next(256)), std::uint8_t(r.Next(256)), std::uint8_t(x * 8)};
            ppm.append(reinterpret_cast<const char*>(rgb), 3);
            std::uint8_t* px = expected.ScanLine(y) + 3 * x;
            px[0] = rgb[2], px[1] = rgb[1], px[2] = rgb[0];
        }
    ExpectLoadsAs(toolrun::Tool(tool, GetParam().options, ppm), expected);
}

INSTANTIATE_TEST_SUITE_P(Tools, PnmToPng,
                         ::testing::Values(PnmCase{"Plain", {}}, PnmCase{"Interlaced", {QStringLiteral("-interlace")}},
                                           PnmCase{"Compressed9", {QStringLiteral("-compression=9")}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
