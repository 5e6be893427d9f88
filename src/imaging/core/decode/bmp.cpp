// BMP: our own decoder for every variant the loader takes, uncompressed, bit fields and run-length.
// The header, the image's size and (uncompressed) the file's length are checked before any pixel
// memory is taken; the rows are then decoded in one pass straight into a new bitmap, which replaces
// the output only when every pixel decoded.

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace decode::detail {

namespace {

constexpr qint64 kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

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
        if (m == 0) {
            if (c < 3)
                return false; // a colour without bits; no alpha is fine
            continue;
        }
        if (!MaskIsContiguous(m) || (m & ~pixel) || (m & seen))
            return false;
        seen |= m;
    }
    return true;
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

qint64 RowBytesOf(const BmpLayout& b)
{
    return (b.width * b.bits + 31) / 32 * 4;
}

// B, G, R and a spare byte, so that a pixel can be stored as one 4-byte word.
using Palette = std::array<std::array<std::uint8_t, 4>, 256>;

Palette ReadPalette(const QByteArray& data, const BmpLayout& b)
{
    Palette palette{};
    for (qint64 i = 0; i < std::min<qint64>(b.colours, 256); ++i)
        for (int k = 0; k < 3; ++k)
            palette[std::size_t(i)][std::size_t(k)] = quint8(data[b.palette + i * b.entryBytes + k]);
    return palette;
}

// Rows of palette indices (1, 2, 4 or 8 bits, the leftmost pixel in the high bits). An index the
// palette lacks refuses the file rather than showing a colour the file never gave. Each pixel is
// stored as 4 bytes, the next pixel's first byte written again by the next store; the last one
// as 3, so the row padding stays zero.
bool IndexRow(const std::uint8_t* src, std::uint8_t* dst, const BmpLayout& b, const Palette& palette)
{
    const int bits = int(b.bits);
    const int width = int(b.width);
    const unsigned mask = (1u << bits) - 1;
    const int perByte = 8 / bits;
    unsigned largest = 0;
    auto store = [&](int x, unsigned index) {
        largest = std::max(largest, index);
        std::memcpy(dst + 3 * x, palette[index].data(), x + 1 < width ? 4 : 3);
    };
    if (bits == 8) {
        for (int x = 0; x < width; ++x)
            store(x, src[x]);
    } else {
        for (int x = 0; x < width; ++src) {
            const unsigned byte = *src;
            for (int k = 0; k < perByte && x < width; ++k, ++x)
                store(x, (byte >> (8 - bits * (k + 1))) & mask);
        }
    }
    return largest < b.colours;
}

// Run-length files (8 and 4 bits a pixel). The format lets a stream skip pixels (a delta, the end
// of a line or of the bitmap before the last pixel): those show the background, as transparent
// pixels do. Pixels a run holds past the end of its row are not drawn: encoders that pad each row
// to a whole word write the padding as pixels. Refused: a stream that ends before its end-of-bitmap
// code, a run above the top row, a delta past the right or top edge, a drawn pixel whose palette
// index the palette lacks. An end-of-line or a delta that ends on the top edge (what most encoders
// write before the end-of-bitmap code) is fine.
// One pass over the data, and every pixel is written at most twice.
bool DecodeRle(const QByteArray& data, const BmpLayout& b, const Palette& palette, TImgBitmap& out, QColor background)
{
    const bool four = b.compression == kRle4;
    if (b.pixels >= data.size())
        return false;
    const int width = int(b.width), height = int(b.height);
    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(width, height);
    decoded.Fill(background);

    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + b.pixels;
    const auto* end = reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size();
    int x = 0, y = 0; // y counts from the bottom row
    auto put = [&](unsigned index) {
        if (index >= b.colours)
            return false;
        std::uint8_t* px = decoded.ScanLine(height - 1 - y) + 3 * x++;
        std::memcpy(px, palette[index].data(), 3);
        return true;
    };
    for (;;) {
        if (end - p < 2)
            return false; // no end-of-bitmap code
        const unsigned count = p[0], code = p[1];
        p += 2;
        if (count > 0) {
            if (y >= height)
                return false;
            const int from = x;
            const unsigned drawn = std::min(count, unsigned(width - x));
            for (unsigned i = 0; i < drawn; ++i)
                if (!put(four ? (i % 2 ? code & 15 : code >> 4) : code))
                    return false;
            x = std::min(from + int(count), width);
        } else if (code == 0) { // end of line
            x = 0;
            ++y;
            if (y > height)
                return false;
        } else if (code == 1) { // end of bitmap
            break;
        } else if (code == 2) { // delta
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
            if (x > width || y > height)
                return false;
        } else { // `code` pixels stored as they are, padded to a whole word
            const qsizetype bytes = four ? (code + 1) / 2 : code;
            const qsizetype padded = (bytes + 1) / 2 * 2;
            if (end - p < padded || y >= height)
                return false;
            const int from = x;
            const unsigned drawn = std::min(code, unsigned(width - x));
            for (unsigned i = 0; i < drawn; ++i)
                if (!put(four ? (i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]))
                    return false;
            x = std::min(from + int(code), width);
            p += padded;
        }
    }
    out.Swap(decoded);
    return true;
}

} // namespace

namespace {

// The information header at `at` (its size field first), with the pixels at `offset` from the
// start of `data` where that lies past the header and palette.
bool ReadLayoutAt(const QByteArray& data, qint64 at, qint64 offset, BmpLayout& b)
{
    if (data.size() < at + 4)
        return false;
    const qint64 header = Le32(data, at);
    if (header < 12 || header > 124 || data.size() < at + header)
        return false;
    qint64 planes = 0;
    qint64 maskBytes = 0; // bit-field masks that follow a 40-byte header
    bool inferPalette = false;
    if (header == 12) { // the core header of OS/2 1.x: 16-bit sizes, 3-byte palette entries
        b.width = Le16(data, at + 4);
        b.height = Le16(data, at + 6);
        planes = Le16(data, at + 8);
        b.bits = Le16(data, at + 10);
        b.entryBytes = 3;
        inferPalette = true;
        if (b.bits != 1 && b.bits != 4 && b.bits != 8 && b.bits != 24)
            return false;
    } else if (header == 16 || header == 64) {
        // OS/2 2.x: the short form, and the whole one if it asks for nothing beyond plain rows.
        b.width = qint32(Le32(data, at + 4));
        b.height = qint32(Le32(data, at + 8));
        planes = Le16(data, at + 12);
        b.bits = Le16(data, at + 14);
        if (header == 64) {
            b.compression = Le32(data, at + 16);
            b.colours = Le32(data, at + 32);
            // Resolution units, recording order (bottom-up) and colour encoding (RGB) as in Windows files.
            if (Le16(data, at + 40) != 0 || Le16(data, at + 44) != 0 || Le32(data, at + 56) != 0)
                return false;
        }
        if (b.compression != kRgb || b.height < 0)
            return false;
        if (b.bits != 1 && b.bits != 4 && b.bits != 8 && b.bits != 24)
            return false;
    } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
        b.width = qint32(Le32(data, at + 4));
        b.height = qint32(Le32(data, at + 8));
        planes = Le16(data, at + 12);
        b.bits = Le16(data, at + 14);
        b.compression = Le32(data, at + 16);
        b.colours = Le32(data, at + 32);
        switch (b.compression) {
        case kRgb:
            if (b.bits != 1 && b.bits != 2 && b.bits != 4 && b.bits != 8 && b.bits != 16 && b.bits != 24
                && b.bits != 32)
                return false;
            break;
        case kRle8:
        case kRle4:
            if (b.bits != (b.compression == kRle8 ? 8 : 4) || b.height < 0)
                return false;
            break;
        case kBitFields:
        case kAlphaBitFields: {
            if (b.bits != 16 && b.bits != 32)
                return false;
            const int count = b.compression == kBitFields ? 3 : 4;
            qint64 masksAt = at + 40;
            if (header == 40) {
                maskBytes = 4 * count;
                if (data.size() < masksAt + maskBytes)
                    return false;
            } else if (header < 56 && count == 4) {
                return false; // no room for the alpha mask
            }
            for (int c = 0; c < count; ++c)
                b.masks[std::size_t(c)] = Le32(data, masksAt + 4 * c);
            // A v3 header or later holds an alpha mask whatever the compression says.
            if (header >= 56)
                b.masks[3] = Le32(data, masksAt + 12);
            break;
        }
        default:
            return false;
        }
    } else {
        return false;
    }
    if (planes != 1 || b.width <= 0 || b.height == 0)
        return false;
    // Fields no valid file has would overflow the sums below.
    if (b.width > (1 << 24) || std::abs(b.height) > (1 << 24) || b.colours > (1 << 16))
        return false;
    b.topDown = b.height < 0;

    if (b.bits == 16 || b.bits == 32) {
        if (b.compression == kRgb) // 5-5-5 and 8-8-8; the top bits are unused
            b.masks = b.bits == 16 ? std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                   : std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0};
        if (!MasksAreValid(b.masks, b.bits))
            return false;
        b.alpha = b.masks[3] != 0;
    } else {
        b.masks = {};
    }

    b.palette = at + header + maskBytes;
    if (b.bits <= 8) {
        const qint64 full = qint64(1) << b.bits;
        if (inferPalette) {
            // The core header has no colour count: a file may hold fewer entries than the bits
            // allow, and then its pixel offset tells how many.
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
    const Palette palette = b.bits <= 8 ? ReadPalette(data, b) : Palette{};
    if (b.compression == kRle8 || b.compression == kRle4)
        return DecodeRle(data, b, palette, out, background);

    // Every row, padded to 4 bytes, must be in the file.
    const qint64 rowBytes = RowBytesOf(b);
    if (b.pixels > data.size() || (data.size() - b.pixels) / rowBytes < height)
        return false;

    const int width = int(b.width), rows = int(height);
    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(width, rows);
    const auto* first = reinterpret_cast<const std::uint8_t*>(data.constData()) + b.pixels;

    const Channel red(b.masks[0]), green(b.masks[1]), blue(b.masks[2]), alpha(b.masks[3]);
    const int bgBlue = background.blue(), bgGreen = background.green(), bgRed = background.red();
    // B, G, R of one 16- or 32-bit pixel.
    auto colour = [&](quint32 v, std::uint8_t* dst) {
        dst[0] = blue(v);
        dst[1] = green(v);
        dst[2] = red(v);
        if (b.alpha) {
            // Transparent parts show the background, as they would on screen.
            const int a = alpha(v);
            dst[0] = std::uint8_t((dst[0] * a + bgBlue * (255 - a) + 127) / 255);
            dst[1] = std::uint8_t((dst[1] * a + bgGreen * (255 - a) + 127) / 255);
            dst[2] = std::uint8_t((dst[2] * a + bgRed * (255 - a) + 127) / 255);
        }
    };
    // A 16-bit pixel has few enough values to look each one up, alpha and all.
    std::vector<std::array<std::uint8_t, 4>> colours16(b.bits == 16 ? 65536 : 0);
    for (quint32 v = 0; v < colours16.size(); ++v)
        colour(v, colours16[v].data());
    const bool plain32 = b.bits == 32 && b.masks == std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* src = first + qint64(i) * rowBytes;
        std::uint8_t* dst = decoded.ScanLine(b.topDown ? i : rows - 1 - i);
        if (b.bits <= 8) {
            if (!IndexRow(src, dst, b, palette))
                return false;
        } else if (b.bits == 24) {
            std::memcpy(dst, src, std::size_t(width) * 3);
        } else if (b.bits == 16) {
            // 4-byte stores, each pixel's spare byte overwritten by the next; the last one 3 bytes.
            for (int x = 0; x + 1 < width; ++x)
                std::memcpy(dst + 3 * x, colours16[src[2 * x] | src[2 * x + 1] << 8].data(), 4);
            std::memcpy(dst + 3 * (width - 1), colours16[src[2 * width - 2] | src[2 * width - 1] << 8].data(), 3);
        } else if (plain32) {
            for (int x = 0; x < width; ++x)
                std::memcpy(dst + 3 * x, src + 4 * x, 3);
        } else {
            for (int x = 0; x < width; ++x)
                colour(qFromLittleEndian<quint32>(src + 4 * x), dst + 3 * x);
        }
    }
    out.Swap(decoded);
    return true;
}

} // namespace decode::detail
