// BMP: where the rows are and whether the file holds them all, and our own run-length decoder.

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace decode::detail {

bool ReadBmpLayout(const QByteArray& data, BmpLayout& b)
{
    if (data.size() < 26 || !StartsWith(data, "BM", 2))
        return false;
    const qint64 offset = Le32(data, 10);
    const qint64 header = Le32(data, 14);
    if (header == 12) {
        b.width = Le16(data, 18);
        b.height = Le16(data, 20);
        b.bits = Le16(data, 24);
        b.entryBytes = 3;
    } else {
        if (header < 40 || data.size() < 50)
            return false;
        b.width = qint32(Le32(data, 18));
        b.height = qint32(Le32(data, 22));
        b.bits = Le16(data, 28);
        b.compression = Le32(data, 30);
        b.colours = Le32(data, 46);
    }
    // Fields no reader takes would overflow the sums below.
    if (b.bits > 64 || std::abs(b.width) > (1 << 24) || std::abs(b.height) > (1 << 24) || b.colours > 1 << 16)
        return false;
    if (b.bits <= 8 && b.colours == 0)
        b.colours = qint64(1) << b.bits;
    if (b.bits > 8)
        b.colours = 0;
    b.palette = 14 + header;
    // Bit-field masks follow a 40-byte header.
    const qint64 masks = header == 40 && b.compression == 3 ? 12 : 0;
    // Qt's reader starts at the offset only where that lies past the header and palette; a smaller
    // one (0 among them) means the pixels follow the palette.
    b.pixels = std::max(offset, b.palette + masks + b.colours * b.entryBytes);
    return true;
}

// Qt's BMP reader takes a file cut short and makes up the missing rows. For uncompressed files the
// pixel data's length is known from the header, so a short one is refused here.
bool BmpIsComplete(const BmpLayout& b, qsizetype size)
{
    const qint64 rowBytes = (std::abs(b.width) * b.bits + 31) / 32 * 4;
    return size >= b.pixels + rowBytes * std::abs(b.height);
}

// Run-length BMPs (8 and 4 bits a pixel), decoded here: Qt's reader leaves the pixels that the runs
// skip as the memory held them, and takes a stream that stops early. The format lets a stream skip
// pixels (a delta, the end of a line or of the bitmap before the last pixel): those show the
// background, as transparent pixels do. Refused: a stream that ends before its end-of-bitmap code,
// a run past the end of its row or above the top row, a palette index the palette lacks.
// One pass over the data, and every pixel is written at most twice.
bool DecodeBmpRle(const QByteArray& data, const BmpLayout& b, TImgBitmap& out, QColor background)
{
    const bool four = b.compression == 2;
    if (b.bits != (four ? 4 : 8) || b.width <= 0 || b.height <= 0 || b.colours > (qint64(1) << b.bits))
        return false;
    if (b.palette + b.colours * b.entryBytes > data.size() || b.pixels >= data.size())
        return false;
    limits::CheckImageSize(b.width, b.height);
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    for (qint64 i = 0; i < b.colours; ++i)
        for (int k = 0; k < 3; ++k)
            palette[std::size_t(i)][std::size_t(k)] = quint8(data[b.palette + i * b.entryBytes + k]);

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
            if (y >= height || x + int(count) > width)
                return false;
            for (unsigned i = 0; i < count; ++i)
                if (!put(four ? (i % 2 ? code & 15 : code >> 4) : code))
                    return false;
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
            if (x > width || y > height || (y == height && x > 0))
                return false;
        } else { // `code` pixels stored as they are, padded to a whole word
            const qsizetype bytes = four ? (code + 1) / 2 : code;
            const qsizetype padded = (bytes + 1) / 2 * 2;
            if (end - p < padded || y >= height || x + int(code) > width)
                return false;
            for (unsigned i = 0; i < code; ++i)
                if (!put(four ? (i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]))
                    return false;
            p += padded;
        }
    }
    out.Swap(decoded);
    return true;
}

} // namespace decode::detail
