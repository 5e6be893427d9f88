/*
 * Writes BMP files byte by byte, so that tests can also declare things the contents do not bear
 * out. BmpHeader, BmpRle and WithBmpOffset cover narrow cases with fixed 40-byte info headers or a
 * patched field. EncodeBmp handles the general case: it works out where the pixels will start,
 * builds the rows, and then emits headers, masks, palette, gap and rows in that order. The
 * computed position must count everything emitted before the rows.
 */
#include "support/writers/bmp.h"

#include "support/writers/bytes.h"

namespace writers {

QByteArray BmpHeader(int width, int height, int pixelBytes)
{
    // Rows are rounded up to 4 bytes: a width of 5 gives 120 bits and so 16 bytes. The 64-bit
    // product keeps a huge declared width from overflowing.
    const quint32 rowBytes = quint32(((qint64(width) * 24 + 31) / 32) * 4);
    QByteArray out("BM");
    // The file size counts the bytes really appended, while the image size field further down
    // follows the declared dimensions. The two may disagree.
    PutLe32(out, quint32(54 + pixelBytes));
    PutLe32(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, quint32(width));
    PutLe32(out, quint32(height));
    PutLe16(out, 1);
    PutLe16(out, 24);
    PutLe32(out, 0);
    PutLe32(out, rowBytes * quint32(height));
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (int i = 0; i < pixelBytes; ++i)
        out.append(char(i * 37));
    return out;
}

QByteArray BmpRle(int bits, int width, int height, const std::vector<QColor>& palette, const QByteArray& stream,
                  int pixelOffset)
{
    // 14 bytes of file header, 40 of info header and 4 per colour, so two colours give 62. A
    // `pixelOffset` from the caller changes only the stored field; the stream still follows the
    // palette.
    const int offset = 54 + 4 * int(palette.size());
    QByteArray out("BM");
    PutLe32(out, quint32(offset + stream.size()));
    PutLe32(out, 0);
    PutLe32(out, quint32(pixelOffset < 0 ? offset : pixelOffset));
    PutLe32(out, 40);
    PutLe32(out, quint32(width));
    PutLe32(out, quint32(height));
    PutLe16(out, 1);
    PutLe16(out, bits);
    PutLe32(out, bits == 8 ? 1 : 2);
    PutLe32(out, quint32(stream.size()));
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, quint32(palette.size()));
    PutLe32(out, 0);
    for (const QColor& c : palette) {
        out.append(char(c.blue()));
        out.append(char(c.green()));
        out.append(char(c.red()));
        out.append('\0');
    }
    return out + stream;
}

QByteArray WithBmpOffset(QByteArray bmp, quint32 offset)
{
    // The field sits at byte 10, after the signature, the file size and 4 reserved bytes, so `bmp`
    // needs at least 14 bytes. Offset 1078 is stored as 36 04 00 00.
    for (int i = 0; i < 4; ++i)
        bmp[10 + i] = char((offset >> (8 * i)) & 0xFF);
    return bmp;
}

} // namespace writers

namespace testimages {

namespace {
void PutLe(QByteArray& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray EncodeBmp(const BmpFile& f)
{
    const int entryBytes = f.header == 12 ? 3 : 4;
    const bool fields = f.compression == 3 || f.compression == 6;
    // Only a 40-byte header has its masks behind it. With compression 3 and no palette or gap, the
    // pixels then start at 14 + 40 + 12 = 66.
    const int maskBytes = f.header == 40 && fields ? (f.compression == 6 ? 16 : 12) : 0;
    const long long where = 14 + f.header + maskBytes + entryBytes * static_cast<long long>(f.palette.size()) + f.gap;

    QByteArray rows;
    if (f.compression == 1 || f.compression == 2) {
        // The stream is stored as given; `pixels` is not read for these compressions.
        rows = f.rle;
    } else {
        const int rowBytes = (f.width * f.bits + 31) / 32 * 4;
        for (int i = 0; i < f.height; ++i) {
            const int y = f.topDown ? i : f.height - 1 - i;
            QByteArray row(rowBytes, char(f.padding));
            // Bytes that hold pixels are cleared because the packing below ORs into them; the rest
            // of the row keeps the padding value. Three 1-bit pixels clear one byte and leave
            // three.
            std::fill(row.begin(), row.begin() + (f.width * f.bits + 7) / 8, '\0');
            for (int x = 0; x < f.width; ++x) {
                const std::uint32_t v = f.pixels[std::size_t(y) * std::size_t(f.width) + std::size_t(x)];
                if (f.bits < 8) {
                    const int bit = x * f.bits;
                    // The leftmost pixel takes the highest bits: at 4 bits, pixel 0 is shifted by
                    // 4 and pixel 1 by 0. An index must fit in `bits`, or it spills into its
                    // neighbour.
                    row[bit / 8] = char(quint8(row[bit / 8]) | (v << (8 - f.bits - bit % 8)));
                } else {
                    for (int k = 0; k < f.bits / 8; ++k)
                        row[x * f.bits / 8 + k] = char((v >> (8 * k)) & 0xFF);
                }
            }
            rows += row;
        }
    }

    QByteArray out("BM");
    PutLe(out, std::uint32_t(where + rows.size()), 4);
    PutLe(out, 0, 4);
    PutLe(out, std::uint32_t(f.offset < 0 ? where : f.offset), 4);
    PutLe(out, std::uint32_t(f.header), 4);
    if (f.header == 12) {
        PutLe(out, std::uint32_t(f.width), 2);
        PutLe(out, std::uint32_t(f.height), 2);
        PutLe(out, std::uint32_t(f.planes), 2);
        PutLe(out, std::uint32_t(f.bits), 2);
    } else {
        PutLe(out, std::uint32_t(f.width), 4);
        // A negative height is stored in two's complement, so -2 becomes FE FF FF FF.
        PutLe(out, std::uint32_t(f.topDown ? -f.height : f.height), 4);
        PutLe(out, std::uint32_t(f.planes), 2);
        PutLe(out, std::uint32_t(f.bits), 2);
        if (f.header >= 40) {
            PutLe(out, std::uint32_t(f.compression), 4);
            PutLe(out, std::uint32_t(rows.size()), 4);
            PutLe(out, 2835, 4);
            PutLe(out, 2835, 4);
            PutLe(out, std::uint32_t(f.colourCount < 0 ? int(f.palette.size()) : f.colourCount), 4);
            PutLe(out, 0, 4);
        }
        // The 64-byte header is left out here because it is the OS/2 kind, which has other fields
        // after the first 40 bytes.
        if (f.header >= 52 && f.header != 64)
            for (int c = 0; c < (f.header >= 56 ? 4 : 3); ++c)
                PutLe(out, f.masks[std::size_t(c)], 4);
        if (f.header >= 108 && f.header != 64)
            PutLe(out, 0x73524742, 4); // 'sRGB'
        // Zeroes what remains of the declared header size. A 108-byte header has 74 bytes written
        // by now, counting the file header, and gets 48 more.
        out.append(QByteArray(14 + f.header - out.size(), '\0'));
    }
    for (int c = 0; c < maskBytes / 4; ++c)
        PutLe(out, f.masks[std::size_t(c)], 4);
    for (const auto& e : f.palette) {
        out.append(reinterpret_cast<const char*>(e.data()), 3);
        if (entryBytes == 4)
            out.append('\0');
    }
    out.append(QByteArray(f.gap, char(0x5A)));
    return out + rows;
}

} // namespace testimages
