// Icons and cursors made here entry by entry: cut at every structure's edge, a directory that lies
// about an entry's place or size, headers the icon format does not allow, bombs, masks and alpha.

#include "hostile/loadertable.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QColor>
#include <QtEndian>

#include <functional>
#include <vector>

namespace loadertable {

namespace {

// Builds the rows of icon and cursor files that a loader must either show or refuse; a row pairs a
// function that makes the bytes with the expected outcome and, where the file loads, its size and
// reference pixels. MakeDib turns a Dib into one bitmap entry, Ico puts entries behind a directory
// with right sizes and places, and the damage rows then cut or patch the result. Colour, Index,
// Alpha and Masked feed both the files and Picture, the reference, so a changed pattern changes
// both sides together. The fixed byte offsets used for patching hold only for the layout Ico and
// MakeDib write.
void Le16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
// Low half first, so 0x12345678 goes out as 78 56 34 12. Negative heights arrive here cast to
// quint32 and keep their two's complement bits.
void Le32(QByteArray& out, quint32 v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
// Overwrites four bytes in place and does not grow the array, so at + 4 must not exceed its size.
// The non-const data() detaches first, which leaves other copies of the array as they were.
void SetLe32(QByteArray& data, qsizetype at, quint32 v)
{
    qToLittleEndian<quint32>(v, data.data() + at);
}

// Pixel (x, y) of the test pictures, B, G, R, A; and whether its mask bit is set (transparent).
void Colour(int x, int y, unsigned char bgr[3])
{
    // The casts keep the low 8 bits, so wide pictures wrap: x = 11 gives 258, stored as 2.
    bgr[0] = std::uint8_t(x * 23 + 5), bgr[1] = std::uint8_t(y * 41 + 9), bgr[2] = std::uint8_t(x * y * 3 + 1);
}
// Ranges over 0 to 255 and is 0 at (0, 0), so a 32-bit test picture has both a fully transparent
// pixel and partly transparent ones, such as 31 at (1, 0).
int Alpha(int x, int y)
{
    return (x * 31 + y * 17) % 256;
}
// The 2 * y shifts the pattern from row to row: x = 0 and 5 are masked in row 0, x = 3 and 8 in
// row 1. A mask read upside down or shifted therefore gives a different picture.
bool Masked(int x, int y)
{
    return (x + 2 * y) % 5 == 0;
}
// MakeDib writes the length of this list into the header as the colour count. Index takes its
// remainder by 5, so the two must change together.
const std::vector<QColor> kPalette = {QColor(200, 10, 10), QColor(10, 200, 10), QColor(10, 10, 200),
                                      QColor(240, 240, 0), QColor(90, 90, 90)};
int Index(int x, int y)
{
    return (x * 3 + y) % 5;
}

// The rows fill this by position, as in {11, 5, 32, true, false, true}, so reordering the fields
// or adding one in the middle silently changes what those rows build.
struct Dib {
    // MakeDib handles 8, 24 and 32 bits: 8 stores one palette index a pixel, the others store B,
    // G, R and, for 32, alpha.
    int width, height, bits = 24;
    bool mask = true;       // the mask rows follow the colour rows
    bool allMasked = false; // every mask bit set
    bool zeroAlpha = false; // 32 bits: every alpha byte 0
    qint32 dibHeight = 0;   // 0: twice the height
    // Goes into the header only; the rows are written plain whatever it says.
    quint32 compression = 0;
};

// Writes a 40-byte header, the palette if there is one, the colour rows and then the mask rows,
// both bottom row first. The header fields can contradict the rows, since dibHeight and
// compression do not affect what follows.
QByteArray MakeDib(const Dib& d)
{
    QByteArray out;
    const int colours = d.bits <= 8 ? int(kPalette.size()) : 0;
    Le32(out, 40);
    Le32(out, quint32(d.width));
    // An icon's bitmap header counts colour and mask rows together, so a 7-row picture says 14. It
    // says so even when mask is false and no mask rows follow.
    Le32(out, quint32(d.dibHeight ? d.dibHeight : 2 * d.height));
    Le16(out, 1);
    Le16(out, quint32(d.bits));
    Le32(out, d.compression);
    Le32(out, 0);
    Le32(out, 0);
    Le32(out, 0);
    Le32(out, quint32(colours));
    Le32(out, 0);
    for (int i = 0; i < colours; ++i)
        out.append(char(kPalette[std::size_t(i)].blue()))
            .append(char(kPalette[std::size_t(i)].green()))
            .append(char(kPalette[std::size_t(i)].red()))
            .append('\0');
    // Rows are padded to a multiple of 4 bytes: 13 pixels of 24 bits are 312 bits, which gives 343
    // / 32 = 10 words, or 40 bytes. The padding stays zero.
    const int rowBytes = (d.width * d.bits + 31) / 32 * 4;
    for (int y = d.height - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < d.width; ++x) {
            unsigned char bgr[3];
            Colour(x, y, bgr);
            if (d.bits == 8)
                row[x] = char(Index(x, y));
            else
                for (int k = 0; k < 3; ++k)
                    row[x * (d.bits / 8) + k] = char(bgr[k]);
            // The loop above has already put B, G and R in the first three of the pixel's four
            // bytes; this fills the fourth.
            if (d.bits == 32)
                row[x * 4 + 3] = char(d.zeroAlpha ? 0 : Alpha(x, y));
        }
        out.append(row);
    }
    if (d.mask) {
        // One bit a pixel, padded like the colour rows: 13 pixels take 4 bytes. The leftmost pixel
        // is the highest bit, so x = 9 sets 0x40 in the row's second byte.
        const int maskBytes = (d.width + 31) / 32 * 4;
        for (int y = d.height - 1; y >= 0; --y) {
            QByteArray row(maskBytes, '\0');
            for (int x = 0; x < d.width; ++x)
                if (d.allMasked || Masked(x, y))
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            out.append(row);
        }
    }
    return out;
}

// A directory of `entries` (their sizes and places right), then the entries in order. The
// directory's own width, height and bits are those of the first 16 x 16 icon, whatever each entry is.
QByteArray Ico(const std::vector<QByteArray>& entries, int type = 1)
{
    QByteArray out;
    Le16(out, 0);
    Le16(out, quint32(type));
    Le16(out, quint32(entries.size()));
    // The first entry starts after the 6-byte header and 16 bytes for each directory record: at 22
    // with one entry, at 38 with two. Each record then moves the place on by its entry's size.
    quint32 at = quint32(6 + 16 * entries.size());
    for (const QByteArray& e : entries) {
        out.append(char(16)).append(char(16)).append('\0').append('\0');
        Le16(out, 1);
        Le16(out, 32);
        Le32(out, quint32(e.size()));
        Le32(out, at);
        at += quint32(e.size());
    }
    for (const QByteArray& e : entries)
        out.append(e);
    return out;
}

// A directory record holds its entry's size at byte 8 and its place at byte 12, so these come to
// 14 and 18 in the file. The second record's fields lie 16 bytes further on.
constexpr qsizetype kSizeField = 6 + 8, kOffsetField = 6 + 12; // of the first entry
constexpr qsizetype kFirstEntry = 6 + 16;                      // in a one-entry file

// Computes what the loader should show over the background bg, as B, G, R. With alpha set the
// pixel is blended and the mask ignored; otherwise masked pixels take the background and the rest
// keep their colour.
TImgBitmap Picture(int w, int h, int bits, QColor bg, bool alpha = false, bool masked = true)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char bgr[3];
            Colour(x, y, bgr);
            if (bits == 8) {
                const QColor c = kPalette[std::size_t(Index(x, y))];
                bgr[0] = std::uint8_t(c.blue()), bgr[1] = std::uint8_t(c.green()), bgr[2] = std::uint8_t(c.red());
            }
            const unsigned b[3] = {unsigned(bg.blue()), unsigned(bg.green()), unsigned(bg.red())};
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            for (int k = 0; k < 3; ++k) {
                // Adding 127 before the division rounds to the nearest value. At (1, 0) blue is 28
                // and alpha 31, so over a blue of 255 the result is (868 + 57120 + 127) / 255 =
                // 227. The loader has to round alike if the comparison is exact.
                if (alpha)
                    p[k] = std::uint8_t((bgr[k] * unsigned(Alpha(x, y)) + b[k] * (255 - unsigned(Alpha(x, y))) + 127)
                                        / 255);
                else
                    p[k] = masked && Masked(x, y) ? std::uint8_t(b[k]) : bgr[k];
            }
        }
    return out;
}

// Takes its pixels from Colour, as PngReference does, so the two agree for the same width and
// height.
QByteArray Png(int w, int h)
{
    return writers::EncodeLargePng(w, h, 8, Colour);
}
// Needs no background, since these PNG pictures carry neither mask nor alpha.
TImgBitmap PngReference(int w, int h)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Colour(x, y, out.ScanLine(y) + 3 * x);
    return out;
}

// The base file for most damage rows, 370 bytes long: 22 of header and directory, 40 of bitmap
// header, 7 colour rows of 40 and 7 mask rows of 4. The cut positions below depend on these
// numbers.
QByteArray Valid24()
{
    return Ico({MakeDib({13, 7})});
}

} // namespace

// Rows that expect a picture give its size and a reference; refused rows give neither. The bytes
// are made when make is called, not while the table is built.
std::vector<Row> IcoRows()
{
    std::vector<Row> r;
    // Returns a function of the background, so one row can be checked over different colours. The
    // inner lambda captures by value because it outlives this call's arguments.
    auto ref = [](int w, int h, int bits, bool alpha = false, bool masked = true) {
        return [=](QColor bg) { return Picture(w, h, bits, bg, alpha, masked); };
    };

    // Valid files: each kind of entry, the mask and the alpha rules.
    r.push_back({.name = "IcoBitmap24",
                 .make = Valid24,
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24)});
    r.push_back({.name = "IcoBitmap8",
                 .make =
                     [] {
                         return Ico({MakeDib({9, 6, 8})});
                     },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = ref(9, 6, 8)});
    r.push_back({.name = "IcoCursor",
                 .make =
                     [] {
                         // Type 2 marks a cursor. The entry is the same as in IcoBitmap24, and so
                         // is the expected picture.
                         return Ico({MakeDib({13, 7})}, 2);
                     },
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24)});
    // The name claims another format than the bytes do; the contents must decide, so the picture
    // is the one expected of IcoBitmap24.
    r.push_back({.name = "IcoNamedPng",
                 .make = Valid24,
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24),
                 .fileName = "timg.png"});
    r.push_back({.name = "IcoNamedIco",
                 .make = Valid24,
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24),
                 .fileName = "timg.ico"});
    r.push_back({.name = "Ico32AlphaWithoutMask",
                 .make =
                     [] {
                         return Ico({MakeDib({11, 5, 32, false})});
                     },
                 .expect = Expect::Loads,
                 .width = 11,
                 .height = 5,
                 .reference = ref(11, 5, 32, true)});
    // Alpha in use: the mask is not read, even one that hides every pixel.
    r.push_back({.name = "Ico32AlphaOverAFullMask",
                 .make =
                     [] {
                         // With every mask bit set, a loader that applied the mask would show
                         // nothing but background, which the blended reference would catch.
                         return Ico({MakeDib({11, 5, 32, true, true})});
                     },
                 .expect = Expect::Loads,
                 .width = 11,
                 .height = 5,
                 .reference = ref(11, 5, 32, true)});
    // No alpha byte set: the pixels are opaque where the mask lets them show.
    r.push_back({.name = "Ico32ZeroAlphaTakesTheMask",
                 .make =
                     [] {
                         return Ico({MakeDib({11, 5, 32, true, false, true})});
                     },
                 .expect = Expect::Loads,
                 .width = 11,
                 .height = 5,
                 .reference = ref(11, 5, 32)});
    r.push_back({.name = "Ico32ZeroAlphaWithoutMask",
                 .make =
                     [] {
                         // With no alpha byte set the mask is needed, but the data ends after the
                         // colour rows although the header's height of 10 counts 5 mask rows.
                         return Ico({MakeDib({11, 5, 32, false, false, true})});
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoPngEntry",
                 .make = [] { return Ico({Png(9, 5)}); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = [](QColor) { return PngReference(9, 5); }});
    // fuzz_ico: a PNG entry's IHDR of 2^32 - 1 by 2^32 - 1 overflowed the pixel count of the choice.
    r.push_back({.name = "IcoPngEntryOfTheLargestSizes",
                 .make =
                     [] {
                         // The second, ordinary entry gives the loader a choice to make, and with
                         // it a comparison of pixel counts.
                         QByteArray ico = Ico({Png(9, 5), MakeDib({4, 4})});
                         // IHDR's data starts right after its four-letter name with the width and
                         // height, 4 bytes each, so the eight bytes set below are exactly those
                         // two. Their product does not fit a signed 64-bit number.
                         const qsizetype ihdr = ico.indexOf("IHDR") + 4;
                         for (int i = 0; i < 8; ++i)
                             ico[ihdr + i] = char(0xFF);
                         return ico;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoPngEntryDamaged",
                 .make =
                     [] {
                         QByteArray png = Png(9, 5);
                         const qsizetype idat = png.indexOf("IDAT");
                         // Two bytes of zlib header follow the chunk's name, so this flips a bit
                         // in the first byte of compressed data. The chunk's CRC is left as it was
                         // and no longer matches.
                         png[idat + 6] = char(png[idat + 6] ^ 0x40);
                         return Ico({png});
                     },
                 .expect = Expect::Refused});
    // The directory's own sizes and bits are not read: the larger entry by its header is shown.
    r.push_back({.name = "IcoLargestLast",
                 .make =
                     [] {
                         // The entries have 16, 45 and 36 pixels, so the PNG in the middle wins;
                         // taking the first or the last would show the wrong picture.
                         return Ico({MakeDib({4, 4}), Png(9, 5), MakeDib({6, 6, 8})});
                     },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = [](QColor) { return PngReference(9, 5); }});
    r.push_back({.name = "IcoLargestFirst",
                 .make =
                     [] {
                         // Size counts before depth: 91 pixels of 24 bits win over 16 pixels of 32
                         // bits.
                         return Ico({MakeDib({13, 7}), MakeDib({4, 4, 32, false})});
                     },
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24)});
    r.push_back({.name = "IcoSameSizeMoreBits",
                 .make =
                     [] {
                         // At equal size the deeper entry wins. It stands second, so a loader that
                         // kept the first would fail here.
                         return Ico({MakeDib({9, 6, 8}), MakeDib({9, 6, 32, false})});
                     },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = ref(9, 6, 32, true)});
    r.push_back({.name = "IcoSameSizeAndBitsFirst",
                 .make =
                     [] {
                         // Both have 54 pixels of 8 bits, so the tie goes to the first entry. The
                         // swapped sides show which one was taken.
                         return Ico({MakeDib({9, 6, 8}), MakeDib({6, 9, 8})});
                     },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = ref(9, 6, 8)});
    // Slack after an entry's data is harmless.
    r.push_back({.name = "IcoDirectorySizeWithSlack",
                 .make =
                     [] {
                         QByteArray ico = Valid24() + QByteArray(100, '\x5A');
                         // The size has to be taken after the slack is appended: it becomes 448,
                         // where the bitmap needs 348.
                         SetLe32(ico, kSizeField, quint32(ico.size() - kFirstEntry));
                         return ico;
                     },
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 7,
                 .reference = ref(13, 7, 24)});

    // Cut at every structure's edge, the directory's sizes as they were.
    const qsizetype header = kFirstEntry + 40, rows = header + 7 * 40, end = rows + 7 * 4;
    // With the 370-byte file the cuts fall at 3, 6, 16, 22, 42, 62, 162, 342 and 368. From 22 on
    // the directory is whole but still promises 348 bytes, more than remain.
    for (auto [name, at] :
         {std::pair{"IcoCutInHeader", qsizetype(3)}, std::pair{"IcoCutAfterHeader", qsizetype(6)},
          std::pair{"IcoCutInDirectory", qsizetype(6 + 10)}, std::pair{"IcoCutAfterDirectory", kFirstEntry},
          std::pair{"IcoCutInEntryHeader", kFirstEntry + 20}, std::pair{"IcoCutAfterEntryHeader", header},
          std::pair{"IcoCutInColourRows", header + 100}, std::pair{"IcoCutAfterColourRows", rows},
          std::pair{"IcoCutInMask", end - 2}})
        r.push_back({.name = name, .make = [at = at] { return Valid24().left(at); }, .expect = Expect::Refused});
    // The same cuts with the directory's size made to match: the entry then lacks what its header
    // needs.
    for (auto [name, at] : {std::pair{"IcoSizeCutsEntryHeader", kFirstEntry + 20},
                            std::pair{"IcoSizeCutsColourRows", header + 100}, std::pair{"IcoSizeCutsMask", end - 1}})
        r.push_back({.name = name,
                     .make =
                         [at = at] {
                             QByteArray ico = Valid24().left(at);
                             // The entry now ends exactly at the end of the file, with sizes of
                             // 20, 140 and 347, so a check against the file's end alone passes.
                             // Only the bitmap header shows that 348 bytes are needed.
                             SetLe32(ico, kSizeField, quint32(ico.size() - kFirstEntry));
                             return ico;
                         },
                     .expect = Expect::Refused});
    // A directory that lies: too small a size with the data all there, a place past the end or
    // inside the directory, sizes that overflow.
    auto lying = [&](const char* name, qsizetype field, std::function<quint32(const QByteArray&)> value) {
        // The value is a function of the file because some lies depend on its length; it is worked
        // out on a fresh Valid24 each time the row is made.
        r.push_back({.name = name,
                     .make =
                         [=] {
                             QByteArray ico = Valid24();
                             SetLe32(ico, field, value(ico));
                             return ico;
                         },
                     .expect = Expect::Refused});
    };
    // Says 347 where the bitmap needs 348. The missing byte is in the file, but the entry may not
    // reach past its stated size for it.
    lying("IcoSizeOneShort", kSizeField, [](const QByteArray& ico) { return quint32(ico.size() - kFirstEntry - 1); });
    lying("IcoSizeZero", kSizeField, [](const QByteArray&) { return 0u; });
    // Added to the place 22 in 32 bits, this size wraps to 21, which would look like an end inside
    // the file.
    lying("IcoSizeHuge", kSizeField, [](const QByteArray&) { return 0xFFFFFFFFu; });
    // The place is the file's length, 370, the first position with no byte to read.
    lying("IcoOffsetPastTheEnd", kOffsetField, [](const QByteArray& ico) { return quint32(ico.size()); });
    // Place plus size wraps in 32 bits to 332, again inside the 370 bytes, so the sum must be
    // checked without overflow.
    lying("IcoOffsetHuge", kOffsetField, [](const QByteArray&) { return 0xFFFFFFF0u; });
    // Place 6 with size 348 ends at 354, within the file, so only a check against the directory's
    // own end at 22 refuses it.
    lying("IcoOffsetInsideTheDirectory", kOffsetField, [](const QByteArray&) { return 6u; });
    r.push_back({.name = "IcoCountZero",
                 .make =
                     [] {
                         QByteArray ico = Valid24();
                         // Clears the low byte of the count; the high byte is already 0 in a
                         // one-entry file.
                         ico[4] = '\0';
                         return ico;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoCountPastTheFile",
                 .make =
                     [] {
                         QByteArray ico = Valid24();
                         // A directory of 1000 records would end at 6 + 16000 = 16006, far beyond
                         // the file's 370 bytes.
                         ico[4] = char(0xE8), ico[5] = char(0x03); // 1000 entries
                         return ico;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoTypeThree",
                 .make =
                     [] {
                         QByteArray ico = Valid24();
                         ico[2] = '\3';
                         return ico;
                     },
                 .expect = Expect::Refused});
    // An entry the picture does not come from refuses the file all the same.
    r.push_back({.name = "IcoSmallerEntryPastTheEnd",
                 .make =
                     [] {
                         QByteArray ico = Ico({MakeDib({13, 7}), MakeDib({4, 4})});
                         // Patches the place in the second record, at byte 34; the larger first
                         // entry stays whole.
                         SetLe32(ico, 6 + 16 + 12, quint32(ico.size() + 10));
                         return ico;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoSmallerEntryShortOfItsRows",
                 .make =
                     [] {
                         QByteArray ico = Ico({MakeDib({13, 7}), MakeDib({4, 4})});
                         // Byte 30 is the second record's size. A 4 x 4 bitmap of 24 bits has rows
                         // of 12 bytes and needs 40 + 48 + 16 = 104, but is given 64.
                         SetLe32(ico, 6 + 16 + 8, 40 + 2 * 12); // two of its four colour rows
                         return ico;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoSmallerEntryNotAnImage",
                 .make =
                     [] {
                         // The text is 30 bytes, shorter than a bitmap header, and does not start
                         // with the PNG signature.
                         return Ico({MakeDib({13, 7}), QByteArray("not an image at all, just text", 30)});
                     },
                 .expect = Expect::Refused});

    // Headers an icon's bitmap may not have.
    r.push_back({.name = "IcoDibHeightOdd",
                 .make =
                     [] {
                         // The last value is dibHeight: 15 cannot be split into equal numbers of
                         // colour and mask rows.
                         return Ico({MakeDib({13, 7, 24, true, false, false, 15})});
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoDibTopDown",
                 .make =
                     [] {
                         // A negative height is how a bitmap says its rows run from the top. The
                         // size is otherwise the right 14, so only the sign is at fault.
                         return Ico({MakeDib({13, 7, 24, true, false, false, -14})});
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoDibRunLength",
                 .make =
                     [] {
                         // The 0 keeps the normal doubled height and the 1 is the compression
                         // value for 8-bit run lengths.
                         return Ico({MakeDib({13, 7, 8, true, false, false, 0, 1})});
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoEntryAWholeBmpFile",
                 .make = [] { return Ico({writers::BmpHeader(13, 7, 7 * 40)}); },
                 .expect = Expect::Refused});
    r.push_back({.name = "IcoIndexPastThePalette",
                 .make =
                     [] {
                         QByteArray dib = MakeDib({9, 6, 8});
                         // Colour rows start at 60, after the header and five palette entries of 4
                         // bytes, bottom row first, so this is pixel (3, 5). Index 7 lies beyond
                         // the palette's 0 to 4.
                         dib[40 + 4 * 5 + 3] = char(7); // a colour row's pixel
                         return Ico({dib});
                     },
                 .expect = Expect::Refused});
    // Bombs: a header far larger than its data, inside the limits and past them.
    for (auto [name, side] :
         {std::pair{"IcoHeaderLargerThanItsData", 8000}, std::pair{"IcoHeaderPastTheLimits", 200000}})
        r.push_back({.name = name,
                     .make =
                         [side = side] {
                             // Only the bitmap header is changed, its height doubled to count the
                             // mask. At 8000 a side the colour rows alone would need 192000000
                             // bytes, while the entry still has 348.
                             QByteArray dib = MakeDib({13, 7});
                             SetLe32(dib, 4, quint32(side));
                             SetLe32(dib, 8, quint32(2 * side));
                             return Ico({dib});
                         },
                     .expect = Expect::Refused});

    // Other formats' magic on an icon, and an icon's on another format.
    r.push_back({.name = "IcoWithBmpMagic",
                 .make =
                     [] {
                         QByteArray ico = Valid24();
                         // These two bytes are the icon header's reserved field, normally zero;
                         // the type, count and entry after them stay valid.
                         ico[0] = 'B', ico[1] = 'M';
                         return ico;
                     },
                 .expect = Expect::Refused});
    // The six letters replace exactly the 6-byte icon header, so the directory record and the
    // bitmap keep their places.
    r.push_back({.name = "IcoWithGifMagic",
                 .make = [] { return QByteArray("GIF89a") + Valid24().mid(6); },
                 .expect = Expect::Refused});
    r.push_back({.name = "BmpWithIcoMagic",
                 .make =
                     [] {
                         QByteArray bmp = writers::BmpHeader(13, 7, 7 * 40);
                         // Puts the reserved 0 and type 1 of an icon over the first four bytes;
                         // what follows is still the BMP's own header, not a directory.
                         bmp[0] = '\0', bmp[1] = '\0', bmp[2] = '\1', bmp[3] = '\0';
                         return bmp;
                     },
                 .expect = Expect::Refused});
    return r;
}

} // namespace loadertable
