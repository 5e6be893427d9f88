// ICO and CUR: our own reader of the icon directory. Each entry is a PNG, through the PNG decoder,
// or a device-independent bitmap (a BMP without its file header, twice the image's height: the
// colour rows, then a 1-bit transparency mask), through the BMP decoder's header and rows.
//
// An entry's size and colour bits are its own header's (the DIB's width, half its height and its
// bits a pixel; the PNG's IHDR width, height, and bit depth times channels), never the directory's,
// whose fields are often 0 (256 pixels, or unknown colours) and in a cursor hold the hot spot. The
// picture is the entry with the most pixels, then the most colour bits, then the first of those.
//
// Refused, the whole file: an entry whose data starts inside the directory or ends past the file's
// end, one without a header we take, or one whose header needs more bytes than the directory gives
// it (the colour rows, and the mask where it is read). A directory size larger than the entry needs
// is slack and harmless. A 32-bit bitmap whose alpha channel holds any non-zero byte is laid over
// the background by that alpha, and its mask is not read (nor needed); every other bitmap shows the
// background where its mask has a bit set.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <vector>

namespace decode::detail {

namespace {

constexpr qsizetype kDirectory = 6, kEntry = 16;
constexpr qint64 kRle8 = 1, kRle4 = 2;

struct Entry {
    qsizetype offset = 0, size = 0;
    bool png = false;
    qint64 width = 0, height = 0, bits = 0;
    BmpLayout dib; // a bitmap's layout, its height the image's (the colour rows only)
};

qint64 RowBytes(qint64 width, qint64 bits)
{
    return (width * bits + 31) / 32 * 4;
}

// The entry's bytes, without copying them; valid while `data` is.
QByteArray Bytes(const QByteArray& data, const Entry& e)
{
    return QByteArray::fromRawData(data.constData() + e.offset, e.size);
}

bool ReadPngEntry(const QByteArray& bytes, Entry& e)
{
    ByteReader r(bytes, 8);
    const quint32 length = r.Be32(), type = r.Be32();
    e.width = r.Be32();
    e.height = r.Be32();
    const quint32 depth = r.U8(), colour = r.U8();
    // PNG sizes are at most 2^31 - 1, so that the pixel count of any entry fits.
    if (!r.Ok() || length != 13 || type != 0x49484452 /* IHDR */ || e.width == 0 || e.height == 0
        || e.width > 0x7FFFFFFF || e.height > 0x7FFFFFFF)
        return false;
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colour > 6 || kChannels[colour] == 0)
        return false;
    e.bits = qint64(depth) * kChannels[colour];
    return true;
}

bool ReadBitmapEntry(const QByteArray& bytes, Entry& e)
{
    BmpLayout& b = e.dib;
    if (!ReadDibLayout(bytes, b))
        return false;
    // Bottom-up rows of colour and mask, uncompressed or in bit fields.
    if (b.topDown || b.height % 2 != 0 || b.compression == kRle8 || b.compression == kRle4)
        return false;
    b.height /= 2;
    e.width = b.width;
    e.height = b.height;
    e.bits = b.bits;
    // The palette and every colour row; the mask is checked where it is read.
    const qint64 palette = b.bits <= 8 ? b.colours * b.entryBytes : 0;
    return b.palette + palette <= e.size && b.pixels <= e.size
        && (e.size - b.pixels) / RowBytes(b.width, b.bits) >= b.height;
}

// Every entry of the directory, read from its own header; false when the file is not one we take.
bool ReadEntries(const QByteArray& data, std::vector<Entry>& entries)
{
    ByteReader r(data);
    const quint32 reserved = r.Le16(), type = r.Le16(), count = r.Le16();
    if (!r.Ok() || reserved != 0 || (type != 1 && type != 2) || count == 0)
        return false;
    const qsizetype directoryEnd = kDirectory + kEntry * qsizetype(count);
    if (!r.Has(kEntry * qsizetype(count)))
        return false;
    entries.resize(count);
    for (Entry& e : entries) {
        r.Skip(8); // width, height, colour count, reserved, planes or hot spot, bits or hot spot
        e.size = r.Le32();
        e.offset = r.Le32();
        if (e.size == 0 || e.offset < directoryEnd || e.offset > data.size() || e.size > data.size() - e.offset)
            return false;
        const QByteArray bytes = Bytes(data, e);
        e.png = StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8);
        if (!(e.png ? ReadPngEntry(bytes, e) : ReadBitmapEntry(bytes, e)))
            return false;
    }
    return r.Ok();
}

const Entry& Chosen(const std::vector<Entry>& entries)
{
    const Entry* best = &entries.front();
    for (const Entry& e : entries) {
        const qint64 pixels = e.width * e.height, bestPixels = best->width * best->height;
        if (pixels > bestPixels || (pixels == bestPixels && e.bits > best->bits))
            best = &e;
    }
    return *best;
}

// Whether a 32-bit bitmap's alpha channel holds any non-zero byte: then it, not the mask, is the
// transparency. 0: the pixels have no alpha channel.
quint32 AlphaMaskUsed(const QByteArray& bytes, const BmpLayout& b)
{
    if (b.bits != 32)
        return 0;
    const quint32 mask = b.alpha ? b.masks[3] : b.compression == 0 ? 0xFF000000u : 0;
    if (mask == 0)
        return 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + b.pixels;
    const qint64 count = b.width * b.height;
    for (qint64 i = 0; i < count; ++i)
        if (qFromLittleEndian<quint32>(p + 4 * i) & mask)
            return mask;
    return 0;
}

bool DecodeBitmapEntry(const QByteArray& bytes, const Entry& e, TImgBitmap& out, QColor background)
{
    BmpLayout b = e.dib;
    limits::CheckImageSize(b.width, b.height);
    const quint32 alpha = AlphaMaskUsed(bytes, b);
    b.alpha = alpha != 0;
    if (b.alpha)
        b.masks[3] = alpha;
    const qint64 maskAt = b.pixels + RowBytes(b.width, b.bits) * b.height;
    const qint64 maskRow = RowBytes(b.width, 1);
    if (!b.alpha && (maskAt > bytes.size() || (bytes.size() - maskAt) / maskRow < b.height))
        return false; // the directory gives the entry too few bytes for its mask
    TImgBitmap decoded(out.Storage());
    if (!DecodeBmpPixels(bytes, b, decoded, background))
        return false;
    if (!b.alpha) {
        const Bgr bg = BgrOf(background);
        const auto* mask = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + maskAt;
        for (int y = 0; y < decoded.Height(); ++y) {
            const std::uint8_t* bitsRow = mask + (decoded.Height() - 1 - y) * maskRow;
            std::uint8_t* row = decoded.ScanLine(y);
            for (int x = 0; x < decoded.Width(); ++x)
                if (bitsRow[x / 8] & (0x80 >> (x % 8))) {
                    row[3 * x] = bg.b;
                    row[3 * x + 1] = bg.g;
                    row[3 * x + 2] = bg.r;
                }
        }
    }
    out.Swap(decoded);
    return true;
}

} // namespace

bool IcoHasDirectory(const QByteArray& data)
{
    return (StartsWith(data, "\0\0\1\0", 4) || StartsWith(data, "\0\0\2\0", 4)) && data.size() >= kDirectory
        && Le16(data, 4) > 0;
}

QSize IcoDeclaredSize(const QByteArray& data)
{
    std::vector<Entry> entries;
    if (!ReadEntries(data, entries))
        return {};
    const Entry& e = Chosen(entries);
    if (e.width > (1 << 30) || e.height > (1 << 30))
        return {};
    return QSize(int(e.width), int(e.height));
}

bool DecodeIco(const QByteArray& data, TImgBitmap& out, QColor background)
{
    std::vector<Entry> entries;
    if (!ReadEntries(data, entries))
        return false;
    const Entry& e = Chosen(entries);
    const QByteArray bytes = Bytes(data, e);
    return e.png ? DecodePng(bytes, out, background) : DecodeBitmapEntry(bytes, e, out, background);
}

} // namespace decode::detail
