// TGA: our own decoder, uncompressed and run-length, colour-mapped, true-colour and grey, every
// origin. The format has no magic bytes, so a file is taken for a TGA only when every header field
// is in range and the pixel data is exactly accounted for (TgaContentRule); the decoder then checks
// the size against the limits before any pixel memory is taken and decodes in one pass.
//
// Rules:
// - Image types 1 and 9 (8-bit indices into a colour map), 2 and 10 (15, 16, 24, 32 bits), 3 and 11
//   (8 bits grey, or 16: grey then alpha; 1 bit uncompressed, rows of whole bytes, 1 white, as Pillow
//   writes bilevel pictures). Colour-map type 0 or 1; types 1 and 9 need a map; a map
//   of entries of 15, 16, 24 or 32 bits that starts at its first-entry index (an index outside the
//   map refuses the file); a true-colour or grey file's map is skipped. Without a map its length
//   and first index are zero.
// - The descriptor's alpha bits are 0, or the pixel's (or map entry's) own alpha width: 8 for
//   32-bit and grey 16, 1 for 16 bits. 0 makes the pixel opaque whatever its spare bits hold. Its
//   interleaving bits are zero; bit 4 stores rows right to left, bit 5 top to bottom.
// - 5-bit channels are widened with rounding, (v * 255 + 15) / 31, as BMP's are.
// - A 2.0 footer ("TRUEVISION-XFILE.\0" in the last 18 bytes) points at an extension area (whose
//   attribute type, when present, must be 0 to 3: alpha is used only at 3, and 4, premultiplied,
//   refuses) and a developer directory. The pixel data must end exactly where the first thing after
//   it begins: the lowest of the footer, the extension area, the tables it points to, the
//   directory and its fields. Without a footer, it must end at the end of the file.
// - A run-length packet may run on past a row's end into the next row (older encoders write them),
//   but not past the last pixel; the packets must give exactly width x height pixels.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace decode::detail {

namespace {

constexpr int kHeaderBytes = 18, kFooterBytes = 26, kExtensionBytes = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE."; // and its terminating zero: 18 bytes

enum class Kind { Mapped, TrueColour, Grey };

struct TgaLayout {
    Kind kind = Kind::TrueColour;
    bool rle = false;
    int width = 0, height = 0;
    int depth = 0; // bits a pixel
    int mapFirst = 0, mapLength = 0, mapEntryBits = 0;
    bool alpha = false; // the pixels' (or map's) alpha is used
    bool rightToLeft = false, topDown = false;
    qsizetype map = 0;    // where the colour map starts
    qsizetype pixels = 0; // where the pixel data starts
    qsizetype end = 0;    // where it must end
};

int BytesOf(int bits)
{
    return (bits + 7) / 8;
}

// The alpha width a pixel or map entry of `bits` carries.
int AlphaWidth(int bits, Kind kind)
{
    if (kind == Kind::Grey)
        return bits == 16 ? 8 : 0;
    return bits == 32 ? 8 : bits == 16 ? 1 : 0;
}

// The lowest offset after the pixel data that the 2.0 footer's areas take; false when they do not
// lie in the file after `dataStart`. `attributes` is the extension area's attribute type, or -1.
bool FooterAreas(const QByteArray& data, qsizetype dataStart, qsizetype& end, int& attributes)
{
    const qsizetype size = data.size();
    attributes = -1;
    end = size;
    if (size < kHeaderBytes + kFooterBytes || std::memcmp(data.constData() + size - 18, kSignature, 18) != 0)
        return true;
    const qsizetype footer = size - kFooterBytes;
    end = footer;
    auto area = [&](qint64 at, qint64 bytes) {
        if (at < dataStart || bytes < 0 || at > footer || bytes > footer - at)
            return false;
        end = std::min<qsizetype>(end, at);
        return true;
    };
    ByteReader r(data, footer);
    const qint64 extension = r.Le32(), directory = r.Le32();
    if (extension != 0) {
        if (!area(extension, kExtensionBytes))
            return false;
        ByteReader e(data, extension);
        if (e.Le16() != kExtensionBytes)
            return false;
        e.Seek(extension + 482);
        for (int k = 0; k < 3; ++k) // colour correction table, postage stamp, scan-line table
            if (const qint64 at = e.Le32(); at != 0 && !area(at, 1))
                return false;
        attributes = int(e.U8());
        if (attributes > 3)
            return false;
    }
    if (directory != 0) {
        ByteReader d(data, qsizetype(std::min<qint64>(directory, size)));
        const qint64 tags = d.Le16();
        if (!area(directory, 2 + 10 * tags))
            return false;
        for (qint64 i = 0; i < tags; ++i) {
            d.Le16();
            const qint64 at = d.Le32(), bytes = d.Le32();
            if (bytes != 0 && !area(at, bytes))
                return false;
        }
    }
    return true;
}

// The header's fields, in range and consistent, and where the pixel data starts and must end.
bool ReadTgaLayout(const QByteArray& data, TgaLayout& t)
{
    ByteReader r(data);
    const int idLength = int(r.U8()), mapType = int(r.U8()), type = int(r.U8());
    t.mapFirst = int(r.Le16()), t.mapLength = int(r.Le16()), t.mapEntryBits = int(r.U8());
    r.Skip(4); // the screen origin
    t.width = int(r.Le16()), t.height = int(r.Le16());
    t.depth = int(r.U8());
    const int descriptor = int(r.U8());
    if (!r.Ok() || mapType > 1 || t.width == 0 || t.height == 0 || (descriptor & 0xC0))
        return false;
    t.rle = type >= 9;
    switch (type & 7) {
    case 1:
        t.kind = Kind::Mapped;
        if (type != 1 && type != 9)
            return false;
        if (mapType != 1 || t.mapLength == 0 || t.depth != 8)
            return false;
        break;
    case 2:
        t.kind = Kind::TrueColour;
        if (t.depth != 15 && t.depth != 16 && t.depth != 24 && t.depth != 32)
            return false;
        break;
    case 3:
        t.kind = Kind::Grey;
        // 1 bit a pixel, rows whole bytes (Pillow writes its bilevel pictures so), uncompressed only.
        if (t.depth != 8 && t.depth != 16 && !(t.depth == 1 && type == 3))
            return false;
        break;
    default:
        return false;
    }
    if ((type & ~8) > 3)
        return false;
    if (mapType == 1) {
        if (t.mapEntryBits != 15 && t.mapEntryBits != 16 && t.mapEntryBits != 24 && t.mapEntryBits != 32)
            return false;
    } else if (t.mapFirst != 0 || t.mapLength != 0) {
        return false;
    }
    const int alphaBits = descriptor & 15;
    const int alphaWidth =
        t.kind == Kind::Mapped ? AlphaWidth(t.mapEntryBits, Kind::TrueColour) : AlphaWidth(t.depth, t.kind);
    if (alphaBits != 0 && alphaBits != alphaWidth)
        return false;
    t.rightToLeft = descriptor & 0x10;
    t.topDown = descriptor & 0x20;
    t.map = kHeaderBytes + idLength;
    t.pixels = t.map + (mapType == 1 ? qsizetype(t.mapLength) * BytesOf(t.mapEntryBits) : 0);
    if (t.pixels > data.size())
        return false;
    int attributes = -1;
    if (!FooterAreas(data, t.pixels, t.end, attributes))
        return false;
    t.alpha = alphaBits != 0 && (attributes < 0 || attributes == 3);
    return true;
}

// The pixel data is exactly width x height pixels from `pixels` to `end`.
bool DataAccountedFor(const QByteArray& data, const TgaLayout& t)
{
    const qint64 pixelBytes = BytesOf(t.depth);
    const qint64 count = qint64(t.width) * t.height;
    if (t.depth == 1)
        return t.end - t.pixels == (qint64(t.width) + 7) / 8 * t.height;
    if (!t.rle)
        return t.end - t.pixels == count * pixelBytes;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
    qint64 at = t.pixels, done = 0;
    while (done < count) {
        if (at >= t.end)
            return false;
        const unsigned packet = p[at++];
        const qint64 n = (packet & 0x7F) + 1;
        if (n > count - done)
            return false;
        at += packet & 0x80 ? pixelBytes : n * pixelBytes;
        if (at > t.end)
            return false;
        done += n;
    }
    return at == t.end;
}

// One pixel or map entry of `bits` to B, G, R, A.
void ToBgra(const std::uint8_t* s, int bits, Kind kind, bool alpha, std::uint8_t* bgra)
{
    auto five = [](unsigned v) { return std::uint8_t((v * 255 + 15) / 31); };
    if (kind == Kind::Grey) {
        bgra[0] = bgra[1] = bgra[2] = s[0];
        bgra[3] = bits == 16 && alpha ? s[1] : 255;
        return;
    }
    switch (bits) {
    case 15:
    case 16: {
        const unsigned v = s[0] | unsigned(s[1]) << 8;
        bgra[0] = five(v & 31);
        bgra[1] = five((v >> 5) & 31);
        bgra[2] = five((v >> 10) & 31);
        bgra[3] = bits == 16 && alpha && !(v & 0x8000) ? 0 : 255;
        break;
    }
    case 24:
        bgra[0] = s[0], bgra[1] = s[1], bgra[2] = s[2], bgra[3] = 255;
        break;
    default:
        bgra[0] = s[0], bgra[1] = s[1], bgra[2] = s[2], bgra[3] = alpha ? s[3] : 255;
        break;
    }
}

// An uncompressed row that needs no colour map, alpha or widening, straight into the picture's
// row; false when the row is not one of those.
bool PlainRow(const TgaLayout& t, const std::uint8_t* src, std::uint8_t* dst)
{
    if (t.rle || t.kind == Kind::Mapped)
        return false;
    const bool grey = t.kind == Kind::Grey && (t.depth == 1 || t.depth == 8);
    const bool colour = t.kind == Kind::TrueColour && (t.depth == 24 || (t.depth == 32 && !t.alpha));
    if (!grey && !colour)
        return false;
    const std::size_t width = std::size_t(t.width);
    if (t.depth == 24 && !t.rightToLeft) {
        std::memcpy(dst, src, width * 3);
        return true;
    }
    const std::size_t bytes = std::size_t(t.depth) / 8;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* d = dst + 3 * (t.rightToLeft ? width - 1 - x : x);
        if (colour)
            std::memcpy(d, src + bytes * x, 3);
        else
            d[0] = d[1] = d[2] = t.depth == 8 ? src[x] : ((src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    }
    return true;
}

} // namespace

bool TgaContentRule(const QByteArray& data)
{
    TgaLayout t;
    return ReadTgaLayout(data, t) && DataAccountedFor(data, t);
}

QSize TgaDeclaredSize(const QByteArray& data)
{
    TgaLayout t;
    if (!ReadTgaLayout(data, t))
        return {};
    return QSize(t.width, t.height);
}

bool DecodeTga(const QByteArray& data, TImgBitmap& out, QColor background)
{
    TgaLayout t;
    if (!ReadTgaLayout(data, t) || !DataAccountedFor(data, t))
        return false;
    Target target(out, background);
    limits::CheckImageSize(t.width, t.height);

    // The colour map as B, G, R, A, by index; indices outside it refuse the file.
    std::vector<std::array<std::uint8_t, 4>> map;
    if (t.kind == Kind::Mapped) {
        const int entryBytes = BytesOf(t.mapEntryBits);
        const int usable = std::clamp(256 - t.mapFirst, 0, t.mapLength);
        map.resize(std::size_t(t.mapFirst + usable));
        const auto* entries = reinterpret_cast<const std::uint8_t*>(data.constData()) + t.map;
        for (int i = 0; i < usable; ++i)
            ToBgra(entries + i * entryBytes, t.mapEntryBits, Kind::TrueColour, t.alpha,
                   map[std::size_t(t.mapFirst + i)].data());
    }
    const int pixelBytes = BytesOf(t.depth);
    auto pixel = [&](const std::uint8_t* s, std::uint8_t* bgra) {
        if (t.kind != Kind::Mapped) {
            ToBgra(s, t.depth, t.kind, t.alpha, bgra);
            return true;
        }
        if (*s < t.mapFirst || *s >= map.size())
            return false;
        std::memcpy(bgra, map[*s].data(), 4);
        return true;
    };

    target.Allocate(t.width, t.height);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + t.pixels;
    const qsizetype plainRowBytes = t.depth == 1 ? (qsizetype(t.width) + 7) / 8 : qsizetype(t.width) * pixelBytes;
    if (PlainRow(t, p, target.Row(t.topDown ? 0 : t.height - 1))) {
        for (int fileRow = 1; fileRow < t.height; ++fileRow)
            PlainRow(t, p + fileRow * plainRowBytes, target.Row(t.topDown ? fileRow : t.height - 1 - fileRow));
        target.Commit();
        return true;
    }
    std::vector<std::uint8_t> row(std::size_t(t.width) * 4);
    // A packet's state carries over from one row to the next.
    int left = 0;
    bool run = false;
    std::array<std::uint8_t, 4> runColour{};
    for (int fileRow = 0; fileRow < t.height; ++fileRow) {
        for (int x = 0; x < t.width; ++x) {
            std::uint8_t* bgra = row.data() + 4 * (t.rightToLeft ? t.width - 1 - x : x);
            if (!t.rle) {
                if (!pixel(p, bgra))
                    return false;
                p += pixelBytes;
                continue;
            }
            if (left == 0) {
                const unsigned packet = *p++;
                left = int(packet & 0x7F) + 1;
                run = packet & 0x80;
                if (run) {
                    if (!pixel(p, runColour.data()))
                        return false;
                    p += pixelBytes;
                }
            }
            if (run) {
                std::memcpy(bgra, runColour.data(), 4);
            } else {
                if (!pixel(p, bgra))
                    return false;
                p += pixelBytes;
            }
            --left;
        }
        const int y = t.topDown ? fileRow : t.height - 1 - fileRow;
        target.LayOver(row.data(), target.Row(y), std::size_t(t.width));
    }
    target.Commit();
    return true;
}

} // namespace decode::detail
