// BMP: our own decoder for every variant the loader takes, uncompressed, bit fields and run-length.
//
// Headers: the OS/2 1.x core header (12 bytes; 1, 4, 8 or 24 bits; 3-byte palette entries, as many
// as the pixel offset leaves room for), the OS/2 2.x headers of 16 and 64 bytes (1, 4, 8 or 24 bits,
// uncompressed, bottom-up; the 64-byte one with its resolution, row order and colour fields at their
// only defined value), and the Windows headers of 40, 52, 56, 108 and 124 bytes with 1, 2, 4, 8,
// 16, 24 or 32 bits, uncompressed, run-length (8 and 4 bits, bottom-up only) or bit fields (16 and
// 32 bits; masks after a 40-byte header or inside a longer one; alpha bit fields with a fourth
// mask). Rows may run top-down (a negative height) unless run-length. Refused: other header sizes
// and compressions, a plane count other than 1, a width or height of 0.
//
// Complete: the file holds the palette and every row (padded to 4 bytes) after the pixel offset;
// every palette index is in the palette; a run-length stream ends with its end-of-bitmap code.
// The header, the image's size and (uncompressed) the file's length are checked before any pixel
// memory is taken; the rows are then decoded in one pass.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace decode::detail {

namespace {

constexpr qint64 kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

bool OneOf(qint64 v, std::initializer_list<qint64> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

// ---- the header -------------------------------------------------------------------------------

// The header kinds, by their size: which fields each has.
enum class Family { Core, Os2, Windows };
struct HeaderKind {
    qint64 size;
    Family family;
};
constexpr HeaderKind kHeaders[] = {
    {12, Family::Core},    {16, Family::Os2},     {64, Family::Os2},      {40, Family::Windows},
    {52, Family::Windows}, {56, Family::Windows}, {108, Family::Windows}, {124, Family::Windows},
};

// What the header says beside the layout itself.
struct HeaderRead {
    qint64 size = 0;
    qint64 planes = 0;
    qint64 maskBytes = 0;      // bit-field masks that follow a 40-byte header
    bool inferPalette = false; // the core header has no colour count
};

// The core header of OS/2 1.x: 16-bit sizes, 3-byte palette entries.
bool ReadCore(ByteReader r, BmpLayout& b, HeaderRead& h)
{
    b.width = r.Le16();
    b.height = r.Le16();
    h.planes = r.Le16();
    b.bits = r.Le16();
    b.entryBytes = 3;
    h.inferPalette = true;
    return OneOf(b.bits, {1, 4, 8, 24});
}

// OS/2 2.x: the short form, and the whole one if it asks for nothing beyond plain bottom-up rows.
bool ReadOs2(ByteReader r, BmpLayout& b, HeaderRead& h)
{
    b.width = qint32(r.Le32());
    b.height = qint32(r.Le32());
    h.planes = r.Le16();
    b.bits = r.Le16();
    if (h.size == 64) {
        b.compression = r.Le32();
        r.Skip(12);
        b.colours = r.Le32();
        r.Skip(4);
        const quint32 units = r.Le16();
        r.Skip(2);
        const quint32 recording = r.Le16();
        r.Skip(10);
        const quint32 encoding = r.Le32();
        // Resolution units, recording order (bottom-up) and colour encoding (RGB) as in Windows files.
        if (units != 0 || recording != 0 || encoding != 0)
            return false;
    }
    return b.compression == kRgb && b.height >= 0 && OneOf(b.bits, {1, 4, 8, 24});
}

bool CompressionFits(const BmpLayout& b)
{
    switch (b.compression) {
    case kRgb:
        return OneOf(b.bits, {1, 2, 4, 8, 16, 24, 32});
    case kRle8:
        return b.bits == 8 && b.height >= 0;
    case kRle4:
        return b.bits == 4 && b.height >= 0;
    case kBitFields:
    case kAlphaBitFields:
        return b.bits == 16 || b.bits == 32;
    default:
        return false;
    }
}

// Bit-field masks: after a 40-byte header (three, or four with alpha bit fields), or inside a longer
// one, which holds an alpha mask from 56 bytes on whatever the compression says.
bool ReadMasks(const QByteArray& data, qint64 at, BmpLayout& b, HeaderRead& h)
{
    if (b.compression != kBitFields && b.compression != kAlphaBitFields)
        return true;
    const int count = b.compression == kBitFields ? 3 : 4;
    if (h.size == 40)
        h.maskBytes = 4 * count;
    else if (h.size < 56 && count == 4)
        return false; // no room for the alpha mask
    ByteReader r(data, at + 40);
    for (int c = 0; c < count; ++c)
        b.masks[std::size_t(c)] = r.Le32();
    if (h.size >= 56)
        b.masks[3] = ByteReader(data, at + 52).Le32();
    return r.Ok();
}

bool ReadWindows(const QByteArray& data, qint64 at, BmpLayout& b, HeaderRead& h)
{
    ByteReader r(data, at + 4);
    b.width = qint32(r.Le32());
    b.height = qint32(r.Le32());
    h.planes = r.Le16();
    b.bits = r.Le16();
    b.compression = r.Le32();
    r.Skip(12);
    b.colours = r.Le32();
    return CompressionFits(b) && ReadMasks(data, at, b, h);
}

// A bit-field mask is one run of set bits inside the pixel; channels may not share a bit.
bool MaskIsContiguous(quint32 mask)
{
    const quint32 m = mask >> std::countr_zero(mask);
    return (m & (m + 1)) == 0;
}

bool MasksAreValid(const std::array<quint32, 4>& masks, qint64 bits)
{
    const quint64 pixel = bits == 32 ? 0xFFFFFFFFull : (quint64(1) << bits) - 1;
    quint32 seen = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        const quint32 m = masks[c];
        if (m == 0 && c < 3)
            return false; // a colour without bits; no alpha is fine
        if (m != 0 && (!MaskIsContiguous(m) || (m & ~pixel) || (m & seen)))
            return false;
        seen |= m;
    }
    return true;
}

// The channels of 16- and 32-bit pixels: 5-5-5 and 8-8-8 without bit fields (the top bits unused).
bool SetChannelMasks(BmpLayout& b)
{
    if (b.bits != 16 && b.bits != 32) {
        b.masks = {};
        return true;
    }
    if (b.compression == kRgb)
        b.masks = b.bits == 16 ? std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0}
                               : std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    b.alpha = b.masks[3] != 0;
    return MasksAreValid(b.masks, b.bits);
}

// Where the palette and the pixels are, and how many colours the palette has.
bool PlacePaletteAndPixels(BmpLayout& b, const HeaderRead& h, qint64 at, qint64 offset)
{
    b.palette = at + h.size + h.maskBytes;
    if (b.bits <= 8) {
        const qint64 full = qint64(1) << b.bits;
        if (h.inferPalette) {
            // A file may hold fewer entries than the bits allow, and then its pixel offset tells
            // how many.
            b.colours = offset > b.palette && offset < b.palette + full * 3 ? (offset - b.palette) / 3 : full;
        } else if (b.colours == 0) {
            b.colours = full;
        }
        if (b.colours > full || b.colours == 0)
            return false;
    }
    // The pixels start at the offset where that lies past the header and palette; a smaller one
    // (0 among them) means they follow the palette. Files with more than 8 bits a pixel may carry a
    // palette too, for screens of fewer colours; the pixels need none of it, so there an offset
    // right after the header counts even where the colour count names a palette the file lacks.
    const qint64 afterPalette = b.palette + b.colours * b.entryBytes;
    b.pixels = b.bits > 8 && offset >= b.palette ? offset : std::max(offset, afterPalette);
    return true;
}

// The information header at `at` (its size field first), with the pixels at `offset` from the
// start of `data` where that lies past the header and palette.
bool ReadLayoutAt(const QByteArray& data, qint64 at, qint64 offset, BmpLayout& b)
{
    HeaderRead h;
    h.size = ByteReader(data, at).Le32();
    const auto* kind =
        std::find_if(std::begin(kHeaders), std::end(kHeaders), [&](const HeaderKind& k) { return k.size == h.size; });
    if (kind == std::end(kHeaders) || data.size() < at + h.size)
        return false;
    const ByteReader fields(data, at + 4);
    const bool read = kind->family == Family::Core ? ReadCore(fields, b, h)
        : kind->family == Family::Os2              ? ReadOs2(fields, b, h)
                                                   : ReadWindows(data, at, b, h);
    if (!read || h.planes != 1 || b.width <= 0 || b.height == 0)
        return false;
    // Fields no valid file has would overflow the sums below.
    if (b.width > (1 << 24) || std::abs(b.height) > (1 << 24) || b.colours > (1 << 16))
        return false;
    b.topDown = b.height < 0;
    return SetChannelMasks(b) && PlacePaletteAndPixels(b, h, at, offset);
}

// ---- the pixels -------------------------------------------------------------------------------

// B, G, R of every palette entry; an index past the palette has no colour.
kernels::IndexColours ReadPalette(const QByteArray& data, const BmpLayout& b)
{
    kernels::IndexColours colours;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + b.palette;
    for (qint64 i = 0; i < std::min<qint64>(b.colours, 256); ++i, p += b.entryBytes)
        colours.Set(unsigned(i), p[0], p[1], p[2]);
    return colours;
}

// One channel of a 16- or 32-bit pixel, scaled from its own width to 0..255 with rounding, so that
// the largest value is 255 whatever the width: v * 255 / (2^n - 1).
class Channel {
public:
    explicit Channel(quint32 mask)
        : shift_(mask ? std::countr_zero(mask) : 0)
        , max_(mask ? mask >> shift_ : 0)
    {
        if (max_ != 0 && max_ < (1u << 16)) {
            table_.resize(std::size_t(max_) + 1);
            for (quint32 v = 0; v <= max_; ++v)
                table_[v] = Scale(v);
        }
    }
    std::uint8_t operator()(quint32 pixel) const
    {
        const quint32 v = (pixel >> shift_) & max_;
        return table_.empty() ? Scale(v) : table_[v];
    }

private:
    std::uint8_t Scale(quint32 v) const
    {
        return max_ ? std::uint8_t((quint64(v) * 510 + max_) / (quint64(max_) * 2)) : 0;
    }
    int shift_;
    quint32 max_;
    std::vector<std::uint8_t> table_;
};

// B, G, R of a 16- or 32-bit pixel through its masks; transparent parts show the background, as
// they would on screen.
class BitFields {
public:
    BitFields(const BmpLayout& b, const Bgr& background)
        : red_(b.masks[0])
        , green_(b.masks[1])
        , blue_(b.masks[2])
        , alpha_(b.masks[3])
        , hasAlpha_(b.alpha)
        , background_(background)
    {
    }
    void operator()(quint32 v, std::uint8_t* dst) const
    {
        dst[0] = blue_(v);
        dst[1] = green_(v);
        dst[2] = red_(v);
        if (hasAlpha_) {
            const unsigned a = alpha_(v);
            dst[0] = Over(dst[0], a, background_.b);
            dst[1] = Over(dst[1], a, background_.g);
            dst[2] = Over(dst[2], a, background_.r);
        }
    }

private:
    Channel red_, green_, blue_, alpha_;
    bool hasAlpha_;
    Bgr background_;
};

// One stored row to B, G, R; false when it holds an index the palette lacks.
using RowDecoder = std::function<bool(const std::uint8_t* src, std::uint8_t* dst)>;

// Rows of palette indices (1, 2, 4 or 8 bits, the leftmost pixel in the high bits), one index a
// byte and then through the palette. An index the palette lacks refuses the file rather than
// showing a colour the file never gave.
RowDecoder IndexRows(const BmpLayout& b, const kernels::IndexColours& colours)
{
    const int bits = int(b.bits);
    const std::size_t width = std::size_t(b.width);
    if (bits == 8)
        return [&colours, width](const std::uint8_t* src, std::uint8_t* dst) {
            return MapIndexRow(colours, src, dst, width);
        };
    auto indices = std::make_shared<std::vector<std::uint8_t>>(width);
    return [&colours, width, bits, indices](const std::uint8_t* src, std::uint8_t* dst) {
        const unsigned mask = (1u << bits) - 1;
        const int perByte = 8 / bits;
        std::uint8_t* index = indices->data();
        for (std::size_t x = 0; x < width; ++src)
            for (int k = 0; k < perByte && x < width; ++k, ++x)
                index[x] = std::uint8_t((*src >> (8 - bits * (k + 1))) & mask);
        return MapIndexRow(colours, index, dst, width);
    };
}

// 16-bit pixels have few enough values to look each one up, alpha and all: 4-byte stores, each
// pixel's spare byte overwritten by the next, the last one 3 bytes.
RowDecoder SixteenBitRows(const BmpLayout& b, const BitFields& fields)
{
    auto table = std::make_shared<std::vector<std::array<std::uint8_t, 4>>>(65536);
    for (quint32 v = 0; v < table->size(); ++v)
        fields(v, (*table)[v].data());
    const int width = int(b.width);
    return [table, width](const std::uint8_t* src, std::uint8_t* dst) {
        const auto& t = *table;
        for (int x = 0; x + 1 < width; ++x)
            std::memcpy(dst + 3 * x, t[src[2 * x] | src[2 * x + 1] << 8].data(), 4);
        std::memcpy(dst + 3 * (width - 1), t[src[2 * width - 2] | src[2 * width - 1] << 8].data(), 3);
        return true;
    };
}

// The row decoder for the layout, chosen once.
RowDecoder ChooseRows(const BmpLayout& b, const kernels::IndexColours& colours, const BitFields& fields,
                      const Target& target)
{
    const int width = int(b.width);
    if (b.bits <= 8)
        return IndexRows(b, colours);
    if (b.bits == 24)
        return [width](const std::uint8_t* src, std::uint8_t* dst) {
            std::memcpy(dst, src, std::size_t(width) * 3);
            return true;
        };
    if (b.bits == 16)
        return SixteenBitRows(b, fields);
    // B, G, R and a byte unused, or alpha: the rows as they are, or laid over the background a row
    // at a time.
    if (b.masks == std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0})
        return [width](const std::uint8_t* src, std::uint8_t* dst) {
            for (int x = 0; x < width; ++x)
                std::memcpy(dst + 3 * x, src + 4 * x, 3);
            return true;
        };
    if (b.alpha && b.masks == std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000})
        return [width, &target](const std::uint8_t* src, std::uint8_t* dst) {
            target.LayOver(src, dst, std::size_t(width));
            return true;
        };
    return [width, &fields](const std::uint8_t* src, std::uint8_t* dst) {
        for (int x = 0; x < width; ++x)
            fields(qFromLittleEndian<quint32>(src + 4 * x), dst + 3 * x);
        return true;
    };
}

// ---- run-length streams -----------------------------------------------------------------------

// One step of a run-length stream.
struct RleStep {
    enum Kind { Run, Literal, EndOfLine, EndOfBitmap, Delta } kind = EndOfBitmap;
    unsigned count = 0;                   // pixels of a run or a literal
    unsigned code = 0;                    // a run's index (two of 4 bits each in RLE4)
    const std::uint8_t* pixels = nullptr; // a literal's stored indices
    unsigned dx = 0, dy = 0;              // a delta's move
};

// Reads a run-length stream step by step; knows the codes, not the picture.
class RleCursor {
public:
    RleCursor(const std::uint8_t* p, const std::uint8_t* end, bool four)
        : p_(p)
        , end_(end)
        , four_(four)
    {
    }
    // False when the stream ends, or a step is cut short, before its end-of-bitmap code.
    bool Next(RleStep& s)
    {
        if (end_ - p_ < 2)
            return false;
        const unsigned count = p_[0], code = p_[1];
        p_ += 2;
        if (count > 0) {
            s = {RleStep::Run, count, code};
            return true;
        }
        if (code == 0 || code == 1) {
            s = {code == 0 ? RleStep::EndOfLine : RleStep::EndOfBitmap};
            return true;
        }
        if (code == 2) {
            if (end_ - p_ < 2)
                return false;
            s = {RleStep::Delta, 0, 0, nullptr, p_[0], p_[1]};
            p_ += 2;
            return true;
        }
        // `code` pixels stored as they are, padded to a whole word.
        const qsizetype bytes = four_ ? (code + 1) / 2 : code;
        const qsizetype padded = (bytes + 1) / 2 * 2;
        if (end_ - p_ < padded)
            return false;
        s = {RleStep::Literal, code, 0, p_};
        p_ += padded;
        return true;
    }
    // The index of pixel i of a run or a literal.
    unsigned Index(const RleStep& s, unsigned i) const
    {
        if (s.kind == RleStep::Run)
            return four_ ? (i % 2 ? s.code & 15 : s.code >> 4) : s.code;
        return four_ ? (i % 2 ? s.pixels[i / 2] & 15 : s.pixels[i / 2] >> 4) : s.pixels[i];
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool four_;
};

// Run-length files (8 and 4 bits a pixel). The format lets a stream skip pixels (a delta, the end
// of a line or of the bitmap before the last pixel): those show the background, as transparent
// pixels do. Pixels a run holds past the end of its row are not drawn: encoders that pad each row
// to a whole word write the padding as pixels. Refused: a stream that ends before its end-of-bitmap
// code, a run above the top row, a delta past the right or top edge, a drawn pixel whose palette
// index the palette lacks. An end-of-line or a delta that ends on the top edge (what most encoders
// write before the end-of-bitmap code) is fine.
// One pass over the data, and every pixel is written at most twice.
bool DrawRle(RleCursor& cursor, const kernels::IndexColours& colours, Target& target)
{
    const int width = target.Width(), height = target.Height();
    const std::uint32_t* packed = colours.Packed();
    int x = 0, y = 0; // y counts from the bottom row
    for (RleStep s; cursor.Next(s);) {
        switch (s.kind) {
        case RleStep::EndOfBitmap:
            return true;
        case RleStep::EndOfLine:
            x = 0;
            if (++y > height)
                return false;
            break;
        case RleStep::Delta:
            x += int(s.dx);
            y += int(s.dy);
            if (x > width || y > height)
                return false;
            break;
        case RleStep::Run:
        case RleStep::Literal: {
            if (y >= height)
                return false;
            std::uint8_t* px = target.Row(height - 1 - y) + 3 * x;
            const unsigned drawn = std::min(s.count, unsigned(width - x));
            for (unsigned i = 0; i < drawn; ++i, px += 3) {
                const unsigned index = cursor.Index(s, i);
                if (!colours.Has(index))
                    return false;
                px[0] = std::uint8_t(packed[index]);
                px[1] = std::uint8_t(packed[index] >> 8);
                px[2] = std::uint8_t(packed[index] >> 16);
            }
            x = std::min(x + int(s.count), width);
            break;
        }
        }
    }
    return false; // no end-of-bitmap code
}

} // namespace

bool ReadBmpLayout(const QByteArray& data, BmpLayout& b)
{
    if (data.size() < 18 || !StartsWith(data, "BM", 2))
        return false;
    return ReadLayoutAt(data, 14, Le32(data, 10), b);
}

bool ReadDibLayout(const QByteArray& dib, BmpLayout& b)
{
    return ReadLayoutAt(dib, 0, 0, b);
}

QSize BmpDeclaredSize(const QByteArray& data)
{
    BmpLayout b;
    if (!ReadBmpLayout(data, b))
        return {};
    return QSize(int(b.width), int(std::abs(b.height)));
}

bool DecodeBmp(const QByteArray& data, TImgBitmap& out, QColor background)
{
    BmpLayout b;
    return ReadBmpLayout(data, b) && DecodeBmpPixels(data, b, out, background);
}

bool DecodeBmpPixels(const QByteArray& data, const BmpLayout& b, TImgBitmap& out, QColor background)
{
    const qint64 height = std::abs(b.height);
    limits::CheckImageSize(b.width, height);
    if (b.bits <= 8 && b.palette + b.colours * b.entryBytes > data.size())
        return false;
    const kernels::IndexColours colours = b.bits <= 8 ? ReadPalette(data, b) : kernels::IndexColours();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    Target target(out, background);

    if (b.compression == kRle8 || b.compression == kRle4) {
        if (b.pixels >= data.size())
            return false;
        target.Allocate(b.width, height);
        target.FillBackground();
        RleCursor cursor(bytes + b.pixels, bytes + data.size(), b.compression == kRle4);
        if (!DrawRle(cursor, colours, target))
            return false;
        target.Commit();
        return true;
    }

    // Every row, padded to 4 bytes, must be in the file.
    const qint64 rowBytes = (b.width * b.bits + 31) / 32 * 4;
    if (b.pixels > data.size() || (data.size() - b.pixels) / rowBytes < height)
        return false;
    target.Allocate(b.width, height);
    const BitFields fields(b, target.Background());
    const RowDecoder row = ChooseRows(b, colours, fields, target);
    const int rows = int(height);
    for (int i = 0; i < rows; ++i)
        if (!row(bytes + b.pixels + qint64(i) * rowBytes, target.Row(b.topDown ? i : rows - 1 - i)))
            return false;
    target.Commit();
    return true;
}

} // namespace decode::detail
