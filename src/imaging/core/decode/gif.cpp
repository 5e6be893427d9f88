// GIF: a walk through the first frame's LZW codes, to tell a whole frame from a cut one.

#include "imaging/core/decode/formats.h"

#include <algorithm>
#include <vector>

namespace decode::detail {

namespace {

// The first frame of a GIF and where its LZW data lies.
struct GifFrame {
    qint64 screenWidth = 0, screenHeight = 0;
    qint64 left = 0, top = 0, width = 0, height = 0;
    qsizetype lzw = 0; // the minimum-code-size byte; the sub-blocks follow
};

qsizetype SkipSubBlocks(const QByteArray& data, qsizetype at)
{
    while (at < data.size()) {
        const int length = quint8(data[at]);
        if (length == 0)
            return at + 1;
        at += 1 + length;
    }
    return -1;
}

bool FindGifFrame(const QByteArray& data, GifFrame& f)
{
    const qsizetype n = data.size();
    if (n < 13)
        return false;
    f.screenWidth = Le16(data, 6);
    f.screenHeight = Le16(data, 8);
    qsizetype at = 13;
    const quint8 screen = quint8(data[10]);
    if (screen & 0x80)
        at += 3 * (qsizetype(2) << (screen & 7));
    while (at >= 0 && at < n) {
        const quint8 block = quint8(data[at]);
        if (block == 0x21) {
            at = at + 2 < n ? SkipSubBlocks(data, at + 2) : -1;
        } else if (block == 0x2C) {
            if (at + 10 > n)
                return false;
            f.left = Le16(data, at + 1);
            f.top = Le16(data, at + 3);
            f.width = Le16(data, at + 5);
            f.height = Le16(data, at + 7);
            const quint8 local = quint8(data[at + 9]);
            at += 10;
            if (local & 0x80)
                at += 3 * (qsizetype(2) << (local & 7));
            f.lzw = at;
            return at + 1 < n;
        } else {
            return false;
        }
    }
    return false;
}

} // namespace

// Runs the first frame's LZW data as a decoder would, counting the pixels each code yields, and
// returns the file cut right after the code that completes the frame (a block terminator and the
// trailer added), so that Qt's reader does no more work than the frame needs. Empty when the data
// yields fewer pixels than the frame has (a file cut short, a frame with almost no data), has a
// code no decoder can know, or the frame does not lie within the logical screen. One pass over the
// data.
QByteArray GifFirstFrameComplete(const QByteArray& data)
{
    GifFrame f;
    if (!FindGifFrame(data, f) || f.width == 0 || f.height == 0)
        return {};
    if (f.left + f.width > f.screenWidth || f.top + f.height > f.screenHeight)
        return {};
    const int minBits = quint8(data[f.lzw]);
    if (minBits < 1 || minBits > 11)
        return {};
    const qint64 needed = f.width * f.height;
    const unsigned clear = 1u << minBits, stop = clear + 1;
    std::vector<std::uint32_t> length(4096, 1);
    QByteArray codes; // the sub-blocks' bytes as one stream
    unsigned next = clear + 2, bits = minBits + 1, prev = 4096;
    qint64 pixels = 0;
    quint32 acc = 0;
    int accBits = 0;
    qsizetype at = f.lzw + 1;
    qsizetype used = 0; // stream bytes that hold the codes read so far
    while (pixels < needed) {
        while (accBits < int(bits)) {
            if (used == codes.size()) {
                if (at >= data.size())
                    return {};
                const int n = quint8(data[at]);
                if (n == 0 || at + 1 + n > data.size())
                    return {};
                codes.append(data.constData() + at + 1, n);
                at += 1 + n;
            }
            acc |= quint32(quint8(codes[used++])) << accBits;
            accBits += 8;
        }
        const unsigned code = acc & ((1u << bits) - 1);
        acc >>= bits;
        accBits -= int(bits);
        if (code == clear) {
            next = clear + 2;
            bits = minBits + 1;
            prev = 4096;
            continue;
        }
        if (code == stop)
            return {};
        if (prev == 4096) {
            if (code >= clear)
                return {};
            pixels += 1;
        } else {
            if (code > next || (code == next && next >= 4096))
                return {};
            const std::uint32_t grown = length[prev] + 1;
            pixels += code == next ? grown : length[code];
            if (next < 4096) {
                length[next++] = grown;
                if (next == (1u << bits) && bits < 12)
                    ++bits;
            }
        }
        prev = code;
    }
    QByteArray cut = data.left(f.lzw + 1);
    for (qsizetype i = 0; i < used; i += 255) {
        const qsizetype n = std::min<qsizetype>(255, used - i);
        cut.append(char(n));
        cut.append(codes.constData() + i, n);
    }
    cut.append('\0');
    cut.append(';');
    return cut;
}

} // namespace decode::detail
