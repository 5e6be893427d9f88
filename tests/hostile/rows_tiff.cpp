// The TIFF rows of the loader's hostile table: files built here field by field (for the
// directory's structure: cuts, lying offsets and counts, loops) and files from libtiff's own writer
// with each codec, their strips then cut short or damaged.

#include "hostile/loadertable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using loadertable::Expect;
using loadertable::Row;

// A little-endian TIFF of one IFD at offset 8, its values longer than four bytes after it and the
// pixel data last, so that a cut in the data leaves the directory whole.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG
    // One element per value whatever the type, so an ASCII tag holds one character each. For
    // RgbEntries an empty list means the tag is to be removed.
    std::vector<std::uint32_t> values;
};

// Build fills the positions in, so that rows can cut or patch at a structure boundary without
// counting bytes. For the valid file nextAt is 118, dataAt is 144 and the whole file is 204 bytes.
struct Built {
    QByteArray bytes;
    qsizetype ifdAt = 8;
    qsizetype nextAt = 0; // the IFD's link to the next one
    qsizetype dataAt = 0;
};

// Writes the low 16 bits of `v`. The caller must keep `at` + 2 within the array; data() detaches,
// so another QByteArray sharing the buffer keeps its bytes.
void Put16(QByteArray& b, qsizetype at, std::uint32_t v)
{
    qToLittleEndian(std::uint16_t(v), b.data() + at);
}
void Put32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    qToLittleEndian(v, b.data() + at);
}

// Bytes per value. Types other than ASCII and SHORT count as LONG, so an entry of a wider type
// would be laid out wrongly.
qsizetype Width(std::uint16_t type)
{
    return type == 2 ? 1 : type == 3 ? 2 : 4;
}

// StripOffsets and TileOffsets are given from the start of `data`.
Built Build(const std::vector<Entry>& entries, const QByteArray& data)
{
    Built out;
    // The 2-byte entry count, 12 bytes an entry and the 4-byte link to the next IFD: nine entries
    // take 114 bytes.
    const qsizetype ifdBytes = 2 + 12 * qsizetype(entries.size()) + 4;
    qsizetype external = 8 + ifdBytes;
    // A first pass only measures, because the strip offsets written in the second pass need to
    // know where the data begins. The valid file has 6 + 8 + 8 bytes of external values, so its
    // data starts at 8 + 114 + 22 = 144.
    for (const Entry& e : entries) {
        const qsizetype size = qsizetype(e.values.size()) * Width(e.type);
        // TIFF keeps values of up to four bytes inside the entry. Longer ones go outside and start
        // on an even offset, so five characters take six bytes here.
        if (size > 4)
            external += (size + 1) & ~1;
    }
    out.dataAt = external;
    QByteArray& b = out.bytes;
    // The zeros serve as pad bytes, as the unused part of short inline values and as the link to
    // the next IFD, where zero means there is none.
    b = QByteArray(external, '\0') + data;
    std::memcpy(b.data(), "II*\0", 4);
    Put32(b, 4, 8);
    Put16(b, 8, std::uint32_t(entries.size()));
    // `at` walks the entries and `values` the external area. The rounding of `values` below must
    // match the first pass, or the last values would run into the pixel data.
    qsizetype at = 10, values = 8 + ifdBytes;
    for (const Entry& e : entries) {
        Put16(b, at, e.tag);
        Put16(b, at + 2, e.type);
        // The count is in values, not bytes, and comes from the list's length; a lying count has
        // to be patched in afterwards.
        Put32(b, at + 4, std::uint32_t(e.values.size()));
        const qsizetype width = Width(e.type), size = qsizetype(e.values.size()) * width;
        // Short values go into the entry's own last four bytes. For longer ones those four bytes
        // hold the offset instead.
        qsizetype to = size > 4 ? values : at + 8;
        if (size > 4) {
            Put32(b, at + 8, std::uint32_t(values));
            values += (size + 1) & ~1;
        }
        for (std::uint32_t v : e.values) {
            // Moves offsets from the data to the file: {0, 30} becomes {144, 174} in the valid
            // file. Rows that add or remove entries therefore need not correct their strip
            // offsets.
            if (e.tag == TIFFTAG_STRIPOFFSETS || e.tag == TIFFTAG_TILEOFFSETS)
                v += std::uint32_t(out.dataAt);
            width == 1 ? void(b[to] = char(v)) : width == 2 ? Put16(b, to, v) : Put32(b, to, v);
            to += width;
        }
        at += 12;
    }
    // After the last entry `at` stands on the link to the next IFD, which WithNext overwrites.
    out.nextAt = at;
    return out;
}

constexpr int kW = 5, kH = 4; // two strips of two rows

// Each pixel of the 5 x 4 picture gets its own colour, so swapped rows, columns or channels show
// up. The values stay within a byte: red 10 to 170, green 5 to 185, blue 109 to 250.
void Pixel(int x, int y, std::uint8_t rgb[3])
{
    rgb[0] = std::uint8_t(40 * x + 10), rgb[1] = std::uint8_t(60 * y + 5), rgb[2] = std::uint8_t(250 - 30 * x - 7 * y);
}

QByteArray RgbData()
{
    // Sixty bytes, R, G, B from the top row down with no padding, so the second strip starts at
    // byte 30.
    QByteArray d;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t rgb[3];
            Pixel(x, y, rgb);
            d.append(reinterpret_cast<const char*>(rgb), 3);
        }
    return d;
}

TImgBitmap RgbReference(QColor)
{
    TImgBitmap out(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t rgb[3];
            Pixel(x, y, rgb);
            // The bitmap keeps its pixels as B, G, R, the reverse of the file's order.
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            px[0] = rgb[2], px[1] = rgb[1], px[2] = rgb[0];
        }
    return out;
}

// Bytes in one strip: 2 rows of 5 pixels of 3 bytes, 30 in all.
constexpr std::uint32_t kStrip = 2 * kW * 3;

// The valid file's entries, with the one given replaced (or added where it has none).
std::vector<Entry> RgbEntries(std::vector<Entry> changed = {})
{
    // Listed by ascending tag number, as TIFF requires; Build writes entries in the order it is
    // given.
    std::vector<Entry> e = {
        {TIFFTAG_IMAGEWIDTH, 3, {kW}},
        {TIFFTAG_IMAGELENGTH, 3, {kH}},
        {TIFFTAG_BITSPERSAMPLE, 3, {8, 8, 8}},
        {TIFFTAG_COMPRESSION, 3, {COMPRESSION_NONE}},
        {TIFFTAG_PHOTOMETRIC, 3, {PHOTOMETRIC_RGB}},
        {TIFFTAG_STRIPOFFSETS, 4, {0, kStrip}},
        {TIFFTAG_SAMPLESPERPIXEL, 3, {3}},
        {TIFFTAG_ROWSPERSTRIP, 3, {2}},
        {TIFFTAG_STRIPBYTECOUNTS, 4, {kStrip, kStrip}},
    };
    // An entry with an empty list removes a tag that is there. For a tag the valid file lacks, the
    // entry is added as it stands.
    for (const Entry& c : changed) {
        auto it = std::find_if(e.begin(), e.end(), [&](const Entry& x) { return x.tag == c.tag; });
        if (it == e.end()) {
            e.push_back(c);
            // Sorting puts the new tag in its place, so that an added tag tests only itself and
            // not the order of the directory as well.
            std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        } else if (c.values.empty()) {
            e.erase(it);
        } else {
            *it = c;
        }
    }
    return e;
}

// The pixel data stays the same 60 bytes whatever the changed entries claim; the mismatch between
// the two is what many rows test.
Built Rgb(std::vector<Entry> changed = {})
{
    return Build(RgbEntries(std::move(changed)), RgbData());
}

QByteArray CutAt(const QByteArray& b, qsizetype at)
{
    return b.left(at);
}

// libtiff's writer: a picture of `width` x `height` with `samples` 8-bit samples (or 1 bit), in
// strips of `rows` rows or tiles of 16 x 16, compressed as asked.
struct Written {
    // The rows below fill these by position, so the order of the fields matters.
    int width = 32, height = 16, samples = 3, bits = 8;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rows = 8;
    bool tiles = false;
    bool smooth = false; // gentle gradients, for lossy codecs
};

// The one source of sample values for both the writer and WrittenReference, so the two agree
// without a stored picture.
std::uint8_t WrittenSample(const Written& w, int x, int y, int k)
{
    // One-bit samples are 0 or 1 and ignore `k`: the top row starts 1, 0, 0, 1.
    if (w.bits == 1)
        return std::uint8_t(((x * 3 + y * 5) % 7) < 3);
    // The mean of a ramp across and a ramp down, each channel 20 above the one before: at (16, 8)
    // of a 32 x 16 picture the samples are 127, 147 and 167.
    if (w.smooth)
        return std::uint8_t((x * 255 / w.width + y * 255 / w.height) / 2 + k * 20);
    // The top byte of a 32-bit product that wraps around, which scatters neighbouring samples.
    return std::uint8_t((x * 73 + y * 151 + k * 89) * 2654435761u >> 24);
}

// Goes through a temporary file, which disappears with `dir` on return. Returns an empty array if
// the file cannot be opened or a write fails.
QByteArray Write(const Written& w)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + "/w.tif").toLocal8Bit();
    // This mode writes in the machine's own byte order, while ValueAt reads little-endian.
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(w.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(w.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(w.samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, w.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, w.compression);
    // The quality and lossless settings belong to the codecs, and libtiff knows them only once the
    // compression is set, so they must come after it. Lossless WebP is what lets its row demand an
    // exact match.
    if (w.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    if (w.compression == COMPRESSION_WEBP)
        TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
    if (w.tiles) {
        // TIFF wants tile sides in multiples of 16.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, w.rows);
    }
    // Rounded up to whole bytes: 96 for 32 RGB pixels, 4 for 32 one-bit pixels. The buffer must
    // start at zero because one-bit samples are OR-ed into it.
    const std::size_t lineBytes = std::size_t(w.width * w.samples * w.bits + 7) / 8;
    std::vector<std::uint8_t> all(lineBytes * std::size_t(w.height), 0);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x)
            for (int k = 0; k < w.samples; ++k) {
                const std::uint8_t v = WrittenSample(w, x, y, k);
                // The leftmost pixel is the highest bit: x = 10 goes to byte 1, shifted left by 5.
                if (w.bits == 1)
                    all[lineBytes * y + std::size_t(x) / 8] |= std::uint8_t(v << (7 - x % 8));
                else
                    all[lineBytes * y + std::size_t(x * w.samples + k)] = v;
            }
    bool ok = true;
    if (w.tiles) {
        // Counts a byte a sample, here and in the copy below, so tiles need 8-bit samples.
        const std::size_t tileLine = 16 * std::size_t(w.samples);
        std::vector<std::uint8_t> tile(tileLine * 16);
        for (int ty = 0; ty < w.height; ty += 16)
            for (int tx = 0; tx < w.width; tx += 16) {
                // Tiles over the right or bottom edge are still written whole; clearing keeps the
                // previous tile's pixels out of the part beyond the picture. The copy stops at the
                // row's end: with 40 RGB pixels a row, the tile at x = 32 takes 24 bytes.
                std::fill(tile.begin(), tile.end(), 0);
                for (int r = 0; r < 16 && ty + r < w.height; ++r)
                    std::memcpy(tile.data() + tileLine * r, all.data() + lineBytes * (ty + r) + tx * w.samples,
                                std::min<std::size_t>(tileLine, lineBytes - std::size_t(tx * w.samples)));
                ok = ok && TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0) >= 0;
            }
    } else {
        // Rows go in from top to bottom, since libtiff cannot write the rows of a compressed strip
        // in random order.
        for (int y = 0; y < w.height; ++y)
            ok = ok && TIFFWriteScanline(tif, all.data() + lineBytes * y, std::uint32_t(y), 0) >= 0;
    }
    // Closing flushes the last strip and writes the directory, so the file must not be read before
    // this.
    TIFFClose(tif);
    QFile f(dir.path() + "/w.tif");
    return ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

loadertable::Reference WrittenReference(Written w)
{
    // Holds its own copy of `w`, because the table calls it long after the caller's is gone.
    return [w](QColor) {
        TImgBitmap out(w.width, w.height);
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    // The bitmap is B, G, R, so channel k takes sample 2 - k; a grey picture
                    // repeats its one sample in all three. One-bit files are written with zero as
                    // black, so a set bit becomes 255.
                    const std::uint8_t v = WrittenSample(w, x, y, w.samples == 1 ? 0 : 2 - k);
                    out.ScanLine(y)[3 * x + k] = w.bits == 1 ? std::uint8_t(v ? 255 : 0) : v;
                }
        return out;
    };
}

// Where a tag's values are, in a file from libtiff's writer (little-endian, classic TIFF): the
// offset of value `i`, and its width.
qsizetype ValueAt(const QByteArray& b, std::uint16_t tag, int i, int* width)
{
    // Bytes 4 to 7 of the header give the first IFD's offset; libtiff need not put it at 8 as
    // Build does.
    const qsizetype ifd = qFromLittleEndian<std::uint32_t>(b.constData() + 4);
    const int n = qFromLittleEndian<std::uint16_t>(b.constData() + ifd);
    for (int e = 0; e < n; ++e) {
        const qsizetype at = ifd + 2 + 12 * e;
        if (qFromLittleEndian<std::uint16_t>(b.constData() + at) != tag)
            continue;
        const int type = qFromLittleEndian<std::uint16_t>(b.constData() + at + 2);
        const std::uint32_t count = qFromLittleEndian<std::uint32_t>(b.constData() + at + 4);
        *width = type == 3 ? 2 : 4;
        // The same four-byte rule as in Build: two SHORTs sit in the entry, two LONGs are
        // elsewhere. The width is read from the file, so callers need not know which type the
        // writer chose.
        const qsizetype values = count * std::uint32_t(*width) > 4
            ? qsizetype(qFromLittleEndian<std::uint32_t>(b.constData() + at + 8))
            : at + 8;
        return values + qsizetype(i) * *width;
    }
    // No such tag; `width` is left as it was.
    return -1;
}
// The file must have the tag and `i` must be below its count, since the position found is used as
// it is. The same holds for WithValue.
std::uint32_t Value(const QByteArray& b, std::uint16_t tag, int i)
{
    int width = 0;
    const qsizetype at = ValueAt(b, tag, i, &width);
    return width == 2 ? qFromLittleEndian<std::uint16_t>(b.constData() + at)
                      : qFromLittleEndian<std::uint32_t>(b.constData() + at);
}
// Patches its own copy in place and keeps the entry's type, so a value for a SHORT must fit 16
// bits.
QByteArray WithValue(QByteArray b, std::uint16_t tag, int i, std::uint32_t v)
{
    int width = 0;
    const qsizetype at = ValueAt(b, tag, i, &width);
    width == 2 ? Put16(b, at, v) : Put32(b, at, v);
    return b;
}

// The file with its last strip's (or tile's) byte count halved: the codec runs out of data.
QByteArray LastPieceHalved(const Written& w)
{
    const QByteArray b = Write(w);
    const std::uint16_t counts = w.tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    // The last piece's index: 16 rows in strips of 8 give 1, and 32 x 32 in tiles gives 3. The
    // tile sum needs sides that are multiples of 16.
    const int last = w.tiles ? (w.width / 16) * (w.height / 16) - 1 : (w.height + int(w.rows) - 1) / int(w.rows) - 1;
    // Only the count changes. The compressed bytes stay in the file, so the piece still lies
    // inside it and a plain bounds check finds nothing wrong.
    return WithValue(b, counts, last, Value(b, counts, last) / 2);
}

// The file with bytes in the middle of its last strip overwritten.
QByteArray LastStripDamaged(const Written& w, const QByteArray& with)
{
    QByteArray b = Write(w);
    const int last = (w.height + int(w.rows) - 1) / int(w.rows) - 1;
    // Half the compressed length into the strip. The replacement has the length of what it
    // replaces, so the offsets in the file hold, but it must fit in the strip's second half.
    const qsizetype at = Value(b, TIFFTAG_STRIPOFFSETS, last) + Value(b, TIFFTAG_STRIPBYTECOUNTS, last) / 2;
    b.replace(at, with.size(), with);
    return b;
}

QByteArray WithNext(Built b, std::uint32_t next)
{
    Put32(b.bytes, b.nextAt, next);
    return b.bytes;
}

} // namespace

std::vector<Row> loadertable::TiffRows()
{
    std::vector<Row> r;
    // For files that must fail without a particular message being asked for; the row's other
    // fields keep their defaults.
    const auto refused = [&](const char* name, std::function<QByteArray()> make) {
        r.push_back({.name = name, .make = std::move(make), .expect = Expect::Refused});
    };
    r.push_back({.name = "TiffValid",
                 .make = [] { return Rgb().bytes; },
                 .expect = Expect::Loads,
                 .width = kW,
                 .height = kH,
                 .reference = RgbReference});
    // Tags libtiff does not know, text without its closing zero, and tags out of order are harmless.
    r.push_back({.name = "TiffPrivateTag",
                 .make =
                     [] {
                         // Sorts to the end of the directory, its two LONGs stored outside the
                         // entry.
                         return Rgb({{65000, 4, {7, 8}}}).bytes;
                     },
                 .expect = Expect::Loads,
                 .width = kW,
                 .height = kH,
                 .reference = RgbReference});
    r.push_back({.name = "TiffTextWithoutClosingZero",
                 .make =
                     [] {
                         return Rgb({{TIFFTAG_IMAGEDESCRIPTION, 2, {'t', 'i', 'm', 'g', '.'}}}).bytes;
                     },
                 .expect = Expect::Loads,
                 .width = kW,
                 .height = kH,
                 .reference = RgbReference});
    r.push_back({.name = "TiffTagsOutOfOrder",
                 .make =
                     [] {
                         // The swap comes after RgbEntries and goes straight to Build, so nothing
                         // sorts the entries again.
                         std::vector<Entry> e = RgbEntries();
                         std::swap(e[0], e[1]);
                         return Build(e, RgbData()).bytes;
                     },
                 .expect = Expect::Loads,
                 .width = kW,
                 .height = kH,
                 .reference = RgbReference});
    // Cuts at every structure boundary.
    refused("TiffCutAfterMagic", [] { return CutAt(Rgb().bytes, 4); });
    refused("TiffCutBeforeIfd", [] { return CutAt(Rgb().bytes, 8); });
    refused("TiffCutInsideIfdCount", [] { return CutAt(Rgb().bytes, 9); });
    // Byte 64, in the middle of the fifth entry's count.
    refused("TiffCutInsideIfdEntries", [] { return CutAt(Rgb().bytes, 10 + 12 * 4 + 6); });
    refused("TiffCutBeforeNextIfdLink", [] { return CutAt(Rgb().bytes, Rgb().nextAt); });
    // Byte 141 leaves the first strip's byte count whole and one byte of the second's.
    refused("TiffCutInsideExternalValues", [] { return CutAt(Rgb().bytes, Rgb().dataAt - 3); });
    refused("TiffCutBeforePixels", [] { return CutAt(Rgb().bytes, Rgb().dataAt); });
    refused("TiffCutInsideFirstStrip", [] { return CutAt(Rgb().bytes, Rgb().dataAt + kStrip / 2); });
    refused("TiffCutBetweenStrips", [] { return CutAt(Rgb().bytes, Rgb().dataAt + kStrip); });
    // The directory and the first strip are whole; only the last blue sample is missing.
    refused("TiffCutOneByteShort", [] { return CutAt(Rgb().bytes, Rgb().bytes.size() - 1); });
    // Offsets past the end, loops, lying counts.
    refused("TiffIfdPastTheEnd", [] {
        QByteArray b = Rgb().bytes;
        Put32(b, 4, std::uint32_t(b.size() + 64));
        return b;
    });
    refused("TiffIfdInsideTheHeader", [] {
        QByteArray b = Rgb().bytes;
        // The entry count would be read from the magic's own bytes 2A 00, giving 42 entries that
        // run past the 204-byte file.
        Put32(b, 4, 2);
        return b;
    });
    refused("TiffNextIfdPastTheEnd", [] { return WithNext(Rgb(), 1u << 30); });
    // The first picture is complete here, so refusing the file means following the link beyond it.
    refused("TiffIfdLoopsToItself", [] { return WithNext(Rgb(), 8); });
    refused("TiffTwoIfdsInALoop", [] {
        Built b = Rgb();
        // A copy of the directory after the data, linking back to the first.
        const QByteArray ifd = b.bytes.mid(8, b.nextAt + 4 - 8);
        // The copy starts at 204, the old end of the file, so the size must be taken before
        // appending. Its value offsets count from the start of the file and still hold; only its
        // link, the last four bytes, is changed.
        const std::uint32_t second = std::uint32_t(b.bytes.size());
        b.bytes += ifd;
        Put32(b.bytes, qsizetype(second) + ifd.size() - 4, 8);
        return WithNext(b, second);
    });
    refused("TiffEntryCountPastTheEnd", [] {
        QByteArray b = Rgb().bytes;
        // 32767 entries would need 393204 bytes.
        Put16(b, 8, 0x7FFF);
        return b;
    });
    refused("TiffStripOffsetPastTheEnd", [] { return Rgb({{TIFFTAG_STRIPOFFSETS, 4, {0, 1u << 20}}}).bytes; });
    refused("TiffStripByteCountPastTheEnd", [] {
        // The second strip would run from 174 to 213, nine bytes past the end.
        return Rgb({{TIFFTAG_STRIPBYTECOUNTS, 4, {kStrip, kStrip + 9}}}).bytes;
    });
    refused("TiffStripByteCountShort", [] { return Rgb({{TIFFTAG_STRIPBYTECOUNTS, 4, {kStrip, kStrip - 1}}}).bytes; });
    refused("TiffStripByteCountZero", [] { return Rgb({{TIFFTAG_STRIPBYTECOUNTS, 4, {kStrip, 0}}}).bytes; });
    refused("TiffFewerStripsThanRows", [] {
        // Both lists agree on one strip of two rows, but the picture has four.
        return Rgb({{TIFFTAG_STRIPOFFSETS, 4, {0}}, {TIFFTAG_STRIPBYTECOUNTS, 4, {kStrip}}}).bytes;
    });
    refused("TiffNoStripByteCounts", [] { return Rgb({{TIFFTAG_STRIPBYTECOUNTS, 4, {}}}).bytes; });
    refused("TiffNoStripOffsets", [] { return Rgb({{TIFFTAG_STRIPOFFSETS, 4, {}}}).bytes; });
    refused("TiffNoPhotometric", [] { return Rgb({{TIFFTAG_PHOTOMETRIC, 3, {}}}).bytes; });
    refused("TiffWidthZero", [] { return Rgb({{TIFFTAG_IMAGEWIDTH, 3, {0}}}).bytes; });
    refused("TiffThreeBitSamples", [] { return Rgb({{TIFFTAG_BITSPERSAMPLE, 3, {3, 3, 3}}}).bytes; });
    refused("TiffFloatSamples", [] {
        return Rgb({{TIFFTAG_BITSPERSAMPLE, 3, {32, 32, 32}}, {TIFFTAG_SAMPLEFORMAT, 3, {3, 3, 3}}}).bytes;
    });
    refused("TiffSignedSamples", [] { return Rgb({{TIFFTAG_SAMPLEFORMAT, 3, {2, 2, 2}}}).bytes; });
    refused("TiffOldStyleJpeg", [] { return Rgb({{TIFFTAG_COMPRESSION, 3, {COMPRESSION_OJPEG}}}).bytes; });
    refused("TiffJbig", [] { return Rgb({{TIFFTAG_COMPRESSION, 3, {COMPRESSION_JBIG}}}).bytes; });
    refused("TiffUnknownCompression", [] { return Rgb({{TIFFTAG_COMPRESSION, 3, {12345}}}).bytes; });
    refused("TiffCieLab", [] { return Rgb({{TIFFTAG_PHOTOMETRIC, 3, {PHOTOMETRIC_CIELAB}}}).bytes; });
    // libtiff reads a palette file of 8 bits without a colour map as grey; below 8 bits it refuses it.
    r.push_back({.name = "TiffPalette8WithoutColourMap",
                 .make =
                     [] {
                         // A row now needs 5 bytes instead of 15, while each strip still claims
                         // 30, so the loader has to accept strips with bytes to spare.
                         return Rgb({{TIFFTAG_PHOTOMETRIC, 3, {PHOTOMETRIC_PALETTE}},
                                     {TIFFTAG_BITSPERSAMPLE, 3, {8}},
                                     {TIFFTAG_SAMPLESPERPIXEL, 3, {1}}})
                             .bytes;
                     },
                 .expect = Expect::Loads,
                 .width = kW,
                 .height = kH,
                 .reference =
                     [](QColor) {
                         // Each strip's first bytes, one a pixel.
                         const QByteArray d = RgbData();
                         // The second strip still starts at byte 30: pixel (2, 3) is byte 30 + 5 +
                         // 2 = 37, the value 125, written to all three channels.
                         TImgBitmap out(kW, kH);
                         for (int y = 0; y < kH; ++y)
                             for (int x = 0; x < kW; ++x)
                                 std::memset(out.ScanLine(y) + 3 * x, d[(y / 2) * int(kStrip) + (y % 2) * kW + x], 3);
                         return out;
                     }});
    refused("TiffPalette4WithoutColourMap", [] {
        return Rgb({{TIFFTAG_PHOTOMETRIC, 3, {PHOTOMETRIC_PALETTE}},
                    {TIFFTAG_BITSPERSAMPLE, 3, {4}},
                    {TIFFTAG_SAMPLESPERPIXEL, 3, {1}}})
            .bytes;
    });
    // TIFF defines orientations 1 to 8.
    refused("TiffOrientationNine", [] { return Rgb({{TIFFTAG_ORIENTATION, 3, {9}}}).bytes; });
    // The sides are LONGs because 70000 does not fit a SHORT. The 60 data bytes are no deflate
    // stream, so getting this message means the size is checked before decoding.
    r.push_back(
        {.name = "TiffClaims70000x70000",
         .make =
             [] {
                 // Compressed: an uncompressed strip would be checked against its size first.
                 return Rgb({{TIFFTAG_IMAGEWIDTH, 4, {70000}},
                             {TIFFTAG_IMAGELENGTH, 4, {70000}},
                             {TIFFTAG_COMPRESSION, 3, {COMPRESSION_ADOBE_DEFLATE}},
                             {TIFFTAG_ROWSPERSTRIP, 4, {70000}},
                             {TIFFTAG_STRIPOFFSETS, 4, {0}},
                             {TIFFTAG_STRIPBYTECOUNTS, 4, {2 * kStrip}}})
                     .bytes;
             },
         .expect = Expect::Throws,
         .message = "Image too large: 70000 x 70000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // Turned a quarter, the sides swap before the check.
    r.push_back(
        {.name = "TiffTurnedClaims2x70000",
         .make =
             [] {
                 // Only 140000 pixels, so it is the limit on a side that refuses it. The message
                 // gives the turned size, 2 x 70000.
                 return Rgb({{TIFFTAG_IMAGEWIDTH, 4, {70000}},
                             {TIFFTAG_IMAGELENGTH, 4, {2}},
                             {TIFFTAG_COMPRESSION, 3, {COMPRESSION_ADOBE_DEFLATE}},
                             {TIFFTAG_ORIENTATION, 3, {ORIENTATION_RIGHTTOP}},
                             {TIFFTAG_ROWSPERSTRIP, 4, {2}},
                             {TIFFTAG_STRIPOFFSETS, 4, {0}},
                             {TIFFTAG_STRIPBYTECOUNTS, 4, {2 * kStrip}}})
                     .bytes;
             },
         .expect = Expect::Throws,
         .message = "Image too large: 2 x 70000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // A bomb inside the limits: 16 megapixels of zeros in a few kilobytes.
    r.push_back({.name = "TiffDeflateBomb4000x4000",
                 .make =
                     [] {
                         // One strip holds all 4000 rows, so the codec has 16000000 bytes to
                         // unpack in one piece.
                         Written w{4000, 4000, 1, 8, COMPRESSION_ADOBE_DEFLATE, 4000};
                         w.smooth = true;
                         return Write(w);
                     },
                 .expect = Expect::Loads,
                 .width = 4000,
                 .height = 4000,
                 .reference =
                     [](QColor) {
                         // Must repeat the values used to write the file, or the reference would
                         // show another picture.
                         Written w{4000, 4000, 1, 8, COMPRESSION_ADOBE_DEFLATE, 4000};
                         w.smooth = true;
                         return WrittenReference(w)(QColor());
                     }});
    // One format's magic on another's data.
    refused("TiffDataUnderPngMagic", [] { return QByteArray("\x89PNG\r\n\x1A\n", 8) + Rgb().bytes.mid(8); });
    // The header's IFD offset becomes the letters GIF8, read as 0x38464947, far past the end. The
    // 18 bytes replace as many, so the rest keeps its place.
    refused("TiffMagicOnGifData",
            [] { return QByteArray("II*\0", 4) + QByteArray("GIF89a\x05\0\x04\0\0\0\0;", 14) + Rgb().bytes.mid(18); });
    refused("TiffBigEndianMagicOnLittleEndianData", [] {
        QByteArray b = Rgb().bytes;
        // Read big-endian, the IFD offset 08 00 00 00 is 134217728 instead of 8.
        std::memcpy(b.data(), "MM\0*", 4);
        return b;
    });

    // Each codec: the file loads, and refuses with its last strip or tile cut short.
    struct Codec {
        const char* name;
        Written w;
        // How far a sample may be from the reference: 0 for the lossless codecs, 8 for JPEG.
        int tolerance;
    };
    // The fax codecs take one-bit pictures only, hence their single one-bit sample. With the
    // default 8 rows a strip, 16 rows make two strips, so a good piece comes before the one cut
    // short.
    const Codec codecs[] = {
        {"Lzw", {32, 16, 3, 8, COMPRESSION_LZW}, 0},
        {"Deflate", {32, 16, 3, 8, COMPRESSION_ADOBE_DEFLATE}, 0},
        {"PackBits", {32, 16, 3, 8, COMPRESSION_PACKBITS}, 0},
        {"Lzma", {32, 16, 3, 8, COMPRESSION_LZMA}, 0},
        {"Zstd", {32, 16, 3, 8, COMPRESSION_ZSTD}, 0},
        {"Webp", {32, 16, 3, 8, COMPRESSION_WEBP}, 0},
        {"Jpeg", {32, 16, 3, 8, COMPRESSION_JPEG, 8, false, true}, 8},
        {"Group3", {32, 16, 1, 1, COMPRESSION_CCITTFAX3}, 0},
        {"Group4", {32, 16, 1, 1, COMPRESSION_CCITTFAX4}, 0},
        {"DeflateTiles", {32, 32, 3, 8, COMPRESSION_ADOBE_DEFLATE, 8, true}, 0},
        {"JpegTiles", {32, 32, 3, 8, COMPRESSION_JPEG, 8, true, true}, 8},
    };
    // The rows are given pointers into these strings, so the strings must outlive the function and
    // must not move. Reserving keeps push_back from reallocating while the total stays within 64;
    // a call adds 22, and the names of earlier calls remain.
    static std::vector<std::string> names;
    names.reserve(64);
    for (const Codec& c : codecs) {
        names.push_back(std::string("Tiff") + c.name);
        // `w` is copied into the lambda, since `codecs` is gone by the time the row is run.
        r.push_back({.name = names.back().c_str(),
                     .make = [w = c.w] { return Write(w); },
                     .expect = Expect::Loads,
                     .width = c.w.width,
                     .height = c.w.height,
                     .reference = WrittenReference(c.w),
                     .tolerance = c.tolerance});
        names.push_back(std::string("Tiff") + c.name + (c.w.tiles ? "LastTileCutShort" : "LastStripCutShort"));
        r.push_back({.name = names.back().c_str(),
                     .make = [w = c.w] { return LastPieceHalved(w); },
                     .expect = Expect::Refused});
    }
    // A damaged JPEG strip: a marker in the middle of the entropy-coded data, which libjpeg only
    // warns about.
    refused("TiffJpegStripWithStrayMarker", [] {
        return LastStripDamaged({32, 16, 3, 8, COMPRESSION_JPEG, 8, false, true}, QByteArray("\xFF\xD5", 2));
    });
    refused("TiffGroup4StripDamaged", [] {
        return LastStripDamaged({32, 16, 1, 1, COMPRESSION_CCITTFAX4}, QByteArray("\xFF\xFF\xFF\xFF", 4));
    });
    // Four bytes of ones in the middle of the compressed codes; the strip's length and the
    // directory stay right, so only decoding can find the damage.
    refused("TiffLzwStripDamaged", [] {
        return LastStripDamaged({32, 16, 3, 8, COMPRESSION_LZW}, QByteArray("\xFF\xFF\xFF\xFF", 4));
    });
    // A WebP strip whose picture is narrower or shorter than the strip: libtiff decodes it without a
    // word, and the rest of the strip would be memory nobody wrote.
    refused("TiffWebpStripNarrowerThanTheImage", [] {
        // One strip of 32 x 16 decodes to 1536 bytes, while a width of 40 calls for 1920.
        return WithValue(Write({32, 16, 3, 8, COMPRESSION_WEBP, 16}), TIFFTAG_IMAGEWIDTH, 0, 40);
    });
    refused("TiffWebpStripShorterThanItsRows", [] {
        // Rows per strip must grow along with the height: 20 rows in strips of 16 would call for a
        // second strip, and the file would be refused for lacking it.
        const QByteArray b = WithValue(Write({32, 16, 3, 8, COMPRESSION_WEBP, 16}), TIFFTAG_IMAGELENGTH, 0, 20);
        return WithValue(b, TIFFTAG_ROWSPERSTRIP, 0, 20);
    });
    refused("TiffWebpLastStripTallerThanWhatIsLeft", [] {
        // The second strip holds 8 rows, but only 7 are left of the 15 now claimed.
        return WithValue(Write({32, 16, 3, 8, COMPRESSION_WEBP, 8}), TIFFTAG_IMAGELENGTH, 0, 15);
    });
    return r;
}
