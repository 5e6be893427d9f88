/*
 * Builds GIF files from palette indices, either plain valid ones or ones around LZW data the
 * caller supplies. EncodeGif does it all itself, with codes of one fixed width. GifLzw is a real
 * compressor whose clear codes and table limit can be varied; it returns the bare code stream.
 * GifWithData wraps such a stream in a file, adding the minimum code size and block lengths, so
 * both must be given the same `minBits`.
 */
#include "support/writers/gif.h"

#include "support/writers/bytes.h"

#include <algorithm>
#include <map>

namespace writers {

QByteArray EncodeGif(int width, int height, const std::vector<QColor>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex)
{
    // The colour table holds a power of two entries, at least 4 here. Five colours give 3 bits and
    // 8 entries, the last three black.
    int bits = 2;
    while ((1 << bits) < int(palette.size()))
        ++bits;
    QByteArray out("GIF89a");
    PutLe16(out, width);
    PutLe16(out, height);
    out.append(char(0x80 | (7 << 4) | (bits - 1)));
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < (1 << bits); ++i) {
        const QColor c = i < int(palette.size()) ? palette[std::size_t(i)] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    if (transparentIndex >= 0) {
        // The explicit length is needed because the bytes include zeros, which would end a C
        // string early.
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.append(char(transparentIndex));
        out.append('\0');
    }
    out.append(',');
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, width);
    PutLe16(out, height);
    out.append('\0');

    // LZW without compression: a clear code before the table would make the codes grow.
    const int clear = 1 << bits;
    const int width0 = bits + 1;
    QByteArray codes;
    quint32 acc = 0;
    int accBits = 0;
    // Codes are packed from the low bit up. The 3-bit codes 4, 1, 1 make 4 + 8 + 64, which gives
    // the byte 0x4C and leaves one bit waiting.
    auto put = [&](int code) {
        acc |= quint32(code) << accBits;
        accBits += width0;
        while (accBits >= 8) {
            codes.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    // Clearing this often stops the decoder's table before its codes widen. With 2 bits, the codes
    // are 3 wide and a clear comes every 2 pixels; the second pixel adds entry 6, and entry 7,
    // which would bring on 4-bit codes, is never made.
    const int perBlock = clear - 2;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % std::size_t(perBlock) == 0)
            put(clear);
        // Each index is its own code, so it must be below `clear`; higher values would read as
        // control codes.
        put(indices[i]);
    }
    put(clear + 1);
    if (accBits > 0)
        codes.append(char(acc & 0xFF));
    out.append(char(bits));
    // A block's length is a single byte, so 600 bytes go out as 255, 255 and 90, and a zero length
    // ends the list.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
        out.append(char(n));
        out.append(codes.mid(at, n));
    }
    out.append('\0');
    out.append(';');
    return out;
}

QByteArray GifWithData(int screenWidth, int screenHeight, int left, int top, int width, int height,
                       const std::vector<QColor>& palette, int minBits, const QByteArray& lzw)
{
    // Keeps the table size valid when `minBits` is 0: the table then has 2 entries, while the
    // stream still states 0.
    const int tableBits = std::max(minBits, 1);
    QByteArray out("GIF89a");
    PutLe16(out, screenWidth);
    PutLe16(out, screenHeight);
    out.append(char(0x80 | (7 << 4) | (tableBits - 1)));
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QColor c = i < int(palette.size()) ? palette[std::size_t(i)] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    out.append(',');
    PutLe16(out, left);
    PutLe16(out, top);
    PutLe16(out, width);
    PutLe16(out, height);
    out.append('\0');
    out.append(char(minBits));
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, lzw.size() - at);
        out.append(char(n));
        out.append(lzw.mid(at, n));
    }
    out.append('\0');
    out.append(';');
    return out;
}

QByteArray GifLzw(const std::vector<unsigned char>& indices, int minBits, qsizetype stopAfter,
                  const LzwOptions& options)
{
    const int clear = 1 << minBits, stop = clear + 1;
    // `next` is the code the next table entry gets; the two codes after the literals are taken by
    // clear and stop.
    int next = clear + 2, bits = minBits + 1, sinceFull = 0;
    std::map<std::pair<int, int>, int> table;
    QByteArray out;
    quint32 acc = 0;
    int accBits = 0;
    auto put = [&](int code) {
        acc |= quint32(code) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    if (options.leadingClear)
        put(clear);
    const qsizetype count =
        stopAfter < 0 ? qsizetype(indices.size()) : std::min<qsizetype>(stopAfter, qsizetype(indices.size()));
    int prefix = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const int k = indices[std::size_t(i)];
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        // Extends the current string for as long as the table knows it; a code goes out only when
        // the next index breaks the match.
        const auto it = table.find({prefix, k});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next <= options.lastCode) {
            table[{prefix, k}] = next++;
            // The decoder adds each entry one code later than this side, hence > and not >=. With
            // `minBits` 2, entry 7 leaves the width at 3, and entry 8 raises it to 4 for the
            // following code.
            if (next > (1 << bits) && bits < 12)
                ++bits;
        } else if (options.clearWhenFull == 0 || (options.clearWhenFull > 0 && ++sinceFull >= options.clearWhenFull)) {
            put(clear);
            table.clear();
            next = clear + 2;
            bits = minBits + 1;
            sinceFull = 0;
        }
        // The new string starts from a literal, which stays valid even if the table was just
        // cleared.
        prefix = k;
    }
    // Sends the string still being matched; with no input there is none, and `prefix` is still -1.
    if (prefix >= 0)
        put(prefix);
    put(stop);
    if (accBits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

} // namespace writers
