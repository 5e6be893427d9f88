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
#include <initializer_list>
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

// ---- the header and the footer ---------------------------------------------------------------

// The areas a 2.0 footer points at, each of which must lie after the pixel data and before the
// footer; the lowest of them is where the pixel data must end.
class FooterAreaSet {
public:
    FooterAreaSet(qsizetype dataStart, qsizetype footer)
        : dataStart_(dataStart)
        , footer_(footer)
        , end_(footer)
    {
    }
    // An area of `bytes` at `at`; false when it does not lie there.
    bool Take(qint64 at, qint64 bytes)
    {
        if (at < dataStart_ || bytes < 0 || at > footer_ || bytes > footer_ - at)
            return false;
        end_ = std::min<qsizetype>(end_, at);
        return true;
    }
    qsizetype End() const { return end_; }

private:
    qsizetype dataStart_, footer_, end_;
};

bool HasFooter(const QByteArray& data)
{
    const qsizetype size = data.size();
    return size >= kHeaderBytes + kFooterBytes && std::memcmp(data.constData() + size - 18, kSignature, 18) == 0;
}

// The extension area, its own size first; the three tables it points to; its attribute type, of
// which 4 (premultiplied alpha) and above refuse the file.
bool ReadExtension(const QByteArray& data, qint64 extension, FooterAreaSet& areas, int& attributes)
{
    if (!areas.Take(extension, kExtensionBytes))
        return false;
    ByteReader e(data, extension);
    if (e.Le16() != kExtensionBytes)
        return false;
    e.Seek(extension + 482);
    for (int k = 0; k < 3; ++k) // colour correction table, postage stamp, scan-line table
        if (const qint64 at = e.Le32(); at != 0 && !areas.Take(at, 1))
            return false;
    attributes = int(e.U8());
    return attributes <= 3;
}

// The developer directory: its tag count, then 10 bytes a tag, each pointing at a field (which may
// be empty).
bool ReadDirectory(const QByteArray& data, qint64 directory, FooterAreaSet& areas)
{
    ByteReader d(data, qsizetype(std::min<qint64>(directory, data.size())));
    const qint64 tags = d.Le16();
    if (!areas.Take(directory, 2 + 10 * tags))
        return false;
    for (qint64 i = 0; i < tags; ++i) {
        d.Le16();
        const qint64 at = d.Le32(), bytes = d.Le32();
        if (bytes != 0 && !areas.Take(at, bytes))
            return false;
    }
    return true;
}

// The lowest offset after the pixel data that the 2.0 footer's areas take; false when they do not
// lie in the file after `dataStart`. `attributes` is the extension area's attribute type, or -1.
bool FooterAreas(const QByteArray& data, qsizetype dataStart, qsizetype& end, int& attributes)
{
    attributes = -1;
    end = data.size();
    if (!HasFooter(data))
        return true;
    const qsizetype footer = data.size() - kFooterBytes;
    FooterAreaSet areas(dataStart, footer);
    ByteReader r(data, footer);
    const qint64 extension = r.Le32(), directory = r.Le32();
    if (extension != 0 && !ReadExtension(data, extension, areas, attributes))
        return false;
    if (directory != 0 && !ReadDirectory(data, directory, areas))
        return false;
    end = areas.End();
    return true;
}

// The header's fields that the layout does not keep.
struct TgaHeader {
    int idLength = 0, mapType = 0, type = 0, descriptor = 0;
};

bool ReadHeader(const QByteArray& data, TgaLayout& t, TgaHeader& h)
{
    ByteReader r(data);
    h.idLength = int(r.U8()), h.mapType = int(r.U8()), h.type = int(r.U8());
    t.mapFirst = int(r.Le16()), t.mapLength = int(r.Le16()), t.mapEntryBits = int(r.U8());
    r.Skip(4); // the screen origin
    t.width = int(r.Le16()), t.height = int(r.Le16());
    t.depth = int(r.U8());
    h.descriptor = int(r.U8());
    return r.Ok() && h.mapType <= 1 && t.width != 0 && t.height != 0 && !(h.descriptor & 0xC0);
}

// The image types we take, by their number: the run-length one of each kind is 8 above it.
struct ImageType {
    int type;
    Kind kind;
    bool rle;
};
constexpr ImageType kImageTypes[] = {
    {1, Kind::Mapped, false}, {2, Kind::TrueColour, false}, {3, Kind::Grey, false},
    {9, Kind::Mapped, true},  {10, Kind::TrueColour, true}, {11, Kind::Grey, true},
};

bool OneOf(int v, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

// The image type is one we take, with bits a pixel its kind allows: 8-bit indices into a map it
// must have, 15 to 32 bits of colour, 8 or 16 of grey, or 1 bit uncompressed (Pillow writes its
// bilevel pictures so, rows of whole bytes).
bool TypeFits(const TgaHeader& h, TgaLayout& t)
{
    const ImageType* type = std::find_if(std::begin(kImageTypes), std::end(kImageTypes),
                                         [&h](const ImageType& k) { return k.type == h.type; });
    if (type == std::end(kImageTypes))
        return false;
    t.kind = type->kind;
    t.rle = type->rle;
    switch (t.kind) {
    case Kind::Mapped:
        return h.mapType == 1 && t.mapLength != 0 && t.depth == 8;
    case Kind::TrueColour:
        return OneOf(t.depth, {15, 16, 24, 32});
    case Kind::Grey:
        return t.depth == 8 || t.depth == 16 || (t.depth == 1 && !t.rle);
    }
    return false;
}

// A colour map's entries are 15, 16, 24 or 32 bits; without a map, its length and first index are 0.
bool MapFits(const TgaHeader& h, const TgaLayout& t)
{
    if (h.mapType == 1)
        return OneOf(t.mapEntryBits, {15, 16, 24, 32});
    return t.mapFirst == 0 && t.mapLength == 0;
}

// The header's fields, in range and consistent, and where the pixel data starts and must end.
bool ReadTgaLayout(const QByteArray& data, TgaLayout& t)
{
    TgaHeader h;
    if (!ReadHeader(data, t, h) || !TypeFits(h, t) || !MapFits(h, t))
        return false;
    const int alphaBits = h.descriptor & 15;
    const int alphaWidth =
        t.kind == Kind::Mapped ? AlphaWidth(t.mapEntryBits, Kind::TrueColour) : AlphaWidth(t.depth, t.kind);
    if (alphaBits != 0 && alphaBits != alphaWidth)
        return false;
    t.rightToLeft = h.descriptor & 0x10;
    t.topDown = h.descriptor & 0x20;
    t.map = kHeaderBytes + h.idLength;
    t.pixels = t.map + (h.mapType == 1 ? qsizetype(t.mapLength) * BytesOf(t.mapEntryBits) : 0);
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

// ---- the pixels -------------------------------------------------------------------------------

// Where stored row `fileRow` goes, and pixel x of a stored row, by the origin.
int RowOf(const TgaLayout& t, int fileRow)
{
    return t.topDown ? fileRow : t.height - 1 - fileRow;
}
std::size_t Column(std::size_t x, std::size_t width, bool rightToLeft)
{
    return rightToLeft ? width - 1 - x : x;
}

// Uncompressed rows that need no colour map, alpha or widening go straight into the picture's
// rows, one function a layout.
using PlainRow = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, bool rightToLeft);

// B, G, R of 24 bits, or of 32 whose alpha is not used.
template <std::size_t Bytes>
void ColourRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, bool rightToLeft)
{
    if (Bytes == 3 && !rightToLeft) {
        std::memcpy(dst, src, width * 3);
        return;
    }
    for (std::size_t x = 0; x < width; ++x)
        std::memcpy(dst + 3 * Column(x, width, rightToLeft), src + Bytes * x, 3);
}

void Grey8Row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, bool rightToLeft)
{
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* d = dst + 3 * Column(x, width, rightToLeft);
        d[0] = d[1] = d[2] = src[x];
    }
}

// 1 bit a pixel, the leftmost in the high bit, 1 white.
void Grey1Row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, bool rightToLeft)
{
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* d = dst + 3 * Column(x, width, rightToLeft);
        d[0] = d[1] = d[2] = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
}

// The plain row function for the layout, or null when its rows need more.
PlainRow ChoosePlainRow(const TgaLayout& t)
{
    if (t.rle || t.kind == Kind::Mapped)
        return nullptr;
    if (t.kind == Kind::Grey)
        return t.depth == 8 ? Grey8Row : t.depth == 1 ? Grey1Row : nullptr;
    if (t.depth == 24)
        return ColourRow<3>;
    return t.depth == 32 && !t.alpha ? ColourRow<4> : nullptr;
}

void CopyPlainRows(const TgaLayout& t, PlainRow row, const std::uint8_t* p, Target& target)
{
    const qsizetype rowBytes = t.depth == 1 ? (qsizetype(t.width) + 7) / 8 : qsizetype(t.width) * BytesOf(t.depth);
    for (int fileRow = 0; fileRow < t.height; ++fileRow)
        row(p + fileRow * rowBytes, target.Row(RowOf(t, fileRow)), std::size_t(t.width), t.rightToLeft);
}

// The colour map as B, G, R, A, by index; an index outside it refuses the file, and one above 255
// cannot occur.
using ColourMap = std::vector<std::array<std::uint8_t, 4>>;

ColourMap ReadColourMap(const QByteArray& data, const TgaLayout& t)
{
    const int entryBytes = BytesOf(t.mapEntryBits);
    const int usable = std::clamp(256 - t.mapFirst, 0, t.mapLength);
    ColourMap map(std::size_t(t.mapFirst + usable));
    const auto* entries = reinterpret_cast<const std::uint8_t*>(data.constData()) + t.map;
    for (int i = 0; i < usable; ++i)
        ToBgra(entries + i * entryBytes, t.mapEntryBits, Kind::TrueColour, t.alpha,
               map[std::size_t(t.mapFirst + i)].data());
    return map;
}

// The pixel data in file order as B, G, R, A, through the colour map where there is one. A
// run-length packet's state carries over from one row to the next.
class PixelCursor {
public:
    PixelCursor(const TgaLayout& t, const ColourMap& map, const std::uint8_t* p)
        : t_(t)
        , map_(map)
        , p_(p)
        , pixelBytes_(BytesOf(t.depth))
    {
    }
    // The next pixel; false at an index outside the map.
    bool Next(std::uint8_t* bgra)
    {
        if (!t_.rle)
            return Read(bgra);
        if (left_ == 0 && !StartPacket())
            return false;
        --left_;
        if (!run_)
            return Read(bgra);
        std::memcpy(bgra, runColour_.data(), 4);
        return true;
    }

private:
    // A packet's count, and a run's one pixel.
    bool StartPacket()
    {
        const unsigned packet = *p_++;
        left_ = int(packet & 0x7F) + 1;
        run_ = packet & 0x80;
        return !run_ || Read(runColour_.data());
    }
    // One stored pixel, or index into the map.
    bool Read(std::uint8_t* bgra)
    {
        const std::uint8_t* s = p_;
        p_ += pixelBytes_;
        if (t_.kind != Kind::Mapped) {
            ToBgra(s, t_.depth, t_.kind, t_.alpha, bgra);
            return true;
        }
        if (*s < t_.mapFirst || *s >= map_.size())
            return false;
        std::memcpy(bgra, map_[*s].data(), 4);
        return true;
    }

    const TgaLayout& t_;
    const ColourMap& map_;
    const std::uint8_t* p_;
    int pixelBytes_;
    int left_ = 0;
    bool run_ = false;
    std::array<std::uint8_t, 4> runColour_{};
};

// Every other layout: each row's pixels through the cursor, laid over the background.
bool DrawRows(const TgaLayout& t, PixelCursor& cursor, Target& target)
{
    const std::size_t width = std::size_t(t.width);
    std::vector<std::uint8_t> row(width * 4);
    for (int fileRow = 0; fileRow < t.height; ++fileRow) {
        for (std::size_t x = 0; x < width; ++x)
            if (!cursor.Next(row.data() + 4 * Column(x, width, t.rightToLeft)))
                return false;
        target.LayOver(row.data(), target.Row(RowOf(t, fileRow)), width);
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
    const ColourMap map = t.kind == Kind::Mapped ? ReadColourMap(data, t) : ColourMap();
    target.Allocate(t.width, t.height);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + t.pixels;
    if (const PlainRow row = ChoosePlainRow(t)) {
        CopyPlainRows(t, row, p, target);
    } else {
        PixelCursor cursor(t, map, p);
        if (!DrawRows(t, cursor, target))
            return false;
    }
    target.Commit();
    return true;
}

} // namespace decode::detail
