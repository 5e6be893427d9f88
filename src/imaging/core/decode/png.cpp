// PNG: the compressed pixel data inflated to its end, for the check libpng leaves out.

#include "imaging/core/decode/formats.h"

#include <cstring>
#include <vector>

#include <zlib.h>

namespace decode::detail {

namespace {

quint32 Be32(const QByteArray& data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

} // namespace

// Qt's PNG path checks every chunk's CRC, but libpng stops inflating once it has the rows, so
// damage inside the compressed data behind a matching CRC (as an editor or a hostile file writes
// it) shows as wrong pixels: the stream's own Adler-32 is never looked at. So the pixel data is
// inflated here once to its end, into nothing. Refused: a stream with an error, one that does not
// end, or one that inflates to more than the header's rows can hold (a bomb). Work: one pass over
// the file and at most the image's own filtered bytes.
bool PngDataIsWhole(const QByteArray& data)
{
    if (data.size() < 33 || data.mid(12, 4) != "IHDR")
        return false;
    const qint64 width = Be32(data, 16), height = Be32(data, 20);
    const int depth = quint8(data[24]), colour = quint8(data[25]);
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    if (width > (1 << 24) || height > (1 << 24) || depth > 16)
        return false;
    // Filter bytes and rounding of all seven passes of an interlaced file on top of the rows.
    const qint64 rowBytes = (width * channels * depth + 7) / 8;
    const qint64 most = height * (1 + rowBytes) + 14 * height + 64;

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::vector<unsigned char> sink(1 << 16);
    bool ended = false, failed = false;
    qint64 out = 0;
    for (qsizetype at = 8; !ended && !failed && at + 12 <= data.size();) {
        const qint64 length = Be32(data, at);
        if (length > data.size() - at - 12)
            break;
        const bool idat = std::memcmp(data.constData() + at + 4, "IDAT", 4) == 0;
        if (std::memcmp(data.constData() + at + 4, "IEND", 4) == 0)
            break;
        if (idat) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at + 8));
            z.avail_in = uInt(length);
            while (z.avail_in > 0 && !ended && !failed) {
                z.next_out = sink.data();
                z.avail_out = uInt(sink.size());
                const int ret = inflate(&z, Z_NO_FLUSH);
                out += qint64(sink.size() - z.avail_out);
                ended = ret == Z_STREAM_END;
                failed = (ret != Z_OK && ret != Z_STREAM_END) || out > most;
            }
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    return ended && !failed;
}

} // namespace decode::detail
