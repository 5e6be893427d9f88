/*
 * Assembles PNG and MNG files out of chunks, each with its length, type, data and CRC.
 * EncodeLargePng compresses generated rows as it goes, so that only the compressed data is held
 * whole. The smaller helpers make the parts separately: header data, filtered rows and a zlib
 * stream, which PngOf joins into a file. WithPngSize instead patches a finished file. None of the
 * helpers checks that the header agrees with the rows, so the caller must keep them in step.
 */
#include "support/writers/png.h"

#include <vector>

#include <zlib.h>

namespace writers {

QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height)
{
    // Signature (8), then IHDR: length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    if (png.size() < 33 || png.mid(12, 4) != "IHDR")
        return png;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xFF);
    }
    // The CRC covers the type and the 13 data bytes but not the length: 17 bytes from offset 12,
    // with the result stored at 29.
    const quint32 crc = Crc32(png.constData() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

QByteArray PngChunk(const char type[4], const QByteArray& data)
{
    QByteArray out;
    PutBe32(out, quint32(data.size()));
    // The length is given explicitly because `type` need not end in a zero; type and data are
    // joined so that one CRC runs over both.
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    PutBe32(out, Crc32(body.constData(), body.size()));
    return out;
}

QByteArray EncodeLargePng(int width, int height, int bits, PixelColour colour)
{
    QByteArray ihdr;
    PutBe32(ihdr, quint32(width));
    PutBe32(ihdr, quint32(height));
    ihdr.append(char(bits));
    ihdr.append(char(2)); // RGB
    // Compression method, filter method and interlace, all 0.
    ihdr.append(3, '\0');
    const int bytes = bits / 8;
    // One filter byte, then three channels: a width of 2 at 16 bits takes 1 + 12 = 13 bytes.
    std::vector<unsigned char> row(1 + std::size_t(width) * 3 * bytes);
    z_stream z{};
    deflateInit(&z, 1);
    QByteArray idat;
    std::vector<unsigned char> chunk(1 << 20);
    // One turn more than there are rows: the last adds no input and only finishes the stream.
    for (int y = 0; y <= height; ++y) {
        if (y < height) {
            unsigned char* p = row.data();
            *p++ = 0; // no filter
            for (int x = 0; x < width; ++x) {
                unsigned char bgr[3];
                colour(x, y, bgr);
                // PNG wants R, G, B, so the bytes are taken backwards; at 16 bits 0x80 becomes
                // 0x8080, which keeps full white at full scale.
                for (int c : {2, 1, 0})
                    for (int k = 0; k < bytes; ++k)
                        *p++ = bgr[c];
            }
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        }
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A full output chunk means deflate may hold more, so it is called again until it leaves
        // room.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat)
        + PngChunk("IEND", QByteArray());
}

QByteArray PngIhdr(int w, int h, int depth, int colour, int interlace)
{
    QByteArray d(13, '\0');
    for (int i = 0; i < 4; ++i) {
        d[i] = char((quint32(w) >> (24 - 8 * i)) & 0xFF);
        d[4 + i] = char((quint32(h) >> (24 - 8 * i)) & 0xFF);
    }
    d[8] = char(depth);
    d[9] = char(colour);
    d[12] = char(interlace);
    return d;
}

QByteArray Zlib(const QByteArray& raw)
{
    // compressBound gives the worst case, so the output fits; compress2 then puts the real length
    // in `size` for the truncation.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

QByteArray PngOf(const QByteArray& ihdr, const QByteArray& zlib, const QByteArray& before, const QByteArray& after,
                 int piece)
{
    QByteArray out = QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + before;
    // 10 bytes in pieces of 4 give IDATs of 4, 4 and 2; an empty stream gives none. `piece` must
    // be positive for the loop to advance.
    for (qsizetype at = 0; at < zlib.size(); at += piece)
        out += PngChunk("IDAT", zlib.mid(at, piece));
    return out + after + PngChunk("IEND", {});
}

QByteArray Adam7Rows(int width, int height, int bytesPerPixel, unsigned char (*pixel)(int x, int y, int k))
{
    // Start and step of the seven Adam7 passes. In an 8 x 8 image they hold 1, 1, 2, 4, 8, 16 and
    // 32 pixels, 64 together.
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    QByteArray raw;
    for (int p = 0; p < 7; ++p) {
        // A width of 3 has no column 4, so the second pass is left out along with its filter
        // bytes.
        if (width <= x0[p] || height <= y0[p])
            continue; // an empty pass has no rows at all
        for (int y = y0[p]; y < height; y += dy[p]) {
            raw.append('\0');
            for (int x = x0[p]; x < width; x += dx[p])
                for (int k = 0; k < bytesPerPixel; ++k)
                    raw.append(char(pixel(x, y, k)));
        }
    }
    return raw;
}

QByteArray MngLoop(quint32 iterations)
{
    QByteArray mhdr;
    for (quint32 v : {16u, 16u, 1u, 0u, 0u, 0u, 1u})
        PutBe32(mhdr, v);
    // LOOP holds a nesting level, the count and a termination condition; the single byte of ENDL
    // repeats the level it closes.
    QByteArray loop(1, '\0');
    PutBe32(loop, iterations);
    loop.append('\0');
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + PngChunk("MHDR", mhdr) + PngChunk("LOOP", loop)
        + PngChunk("ENDL", QByteArray(1, '\0')) + PngChunk("MEND", QByteArray());
}

} // namespace writers
