// BMP: sizes past the limit, run-length streams that skip, stop or run past their rows, damage to
// each part of a valid file, palettes at their edge, offsets into the palette.

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QByteArray>

#include <deque>
#include <string>

using namespace testimages;

namespace loadertable {

namespace {

// Palette and pictures for the run-length BMPs: pixel (x, y) from the top has index (x + y) % 4.
const std::vector<QColor> kRlePalette = {QColor(200, 10, 10), QColor(10, 200, 10), QColor(10, 10, 200),
                                         QColor(240, 240, 20)};

// One run-length row stored as single-pixel runs (RLE8) or pairs (RLE4), so that every pixel of
// the row is written; rows go bottom-up.
QByteArray RleRow(int bits, int width, int yFromTop)
{
    QByteArray out;
    if (bits == 8) {
        for (int x = 0; x < width; ++x) {
            out.append(char(1));
            out.append(char((x + yFromTop) % 4));
        }
    } else {
        for (int x = 0; x < width; x += 2) {
            const int n = std::min(2, width - x);
            out.append(char(n));
            out.append(char((((x + yFromTop) % 4) << 4) | ((x + 1 + yFromTop) % 4)));
        }
    }
    return out;
}

const QByteArray kEndOfLine("\0\0", 2);
const QByteArray kEndOfBitmap("\0\1", 2);

// Every row written in full; ends with `end` (the end-of-bitmap code unless told otherwise).
QByteArray RleStream(int bits, int width, int height, const QByteArray& end = kEndOfBitmap)
{
    QByteArray out;
    for (int y = height - 1; y >= 0; --y) {
        out += RleRow(bits, width, y);
        if (y > 0)
            out += kEndOfLine;
    }
    return out + end;
}

// skipped(x, y) true: the pixel shows the background.
TImgBitmap RleReference(int width, int height, QColor background, std::function<bool(int, int)> skipped)
{
    TImgBitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            PutColour(out, x, y, skipped(x, y) ? background : kRlePalette[std::size_t((x + y) % 4)]);
    return out;
}

// The pixels of BmpHeader(w, h, ...) as Qt reads them with the pixel data right after the header.
TImgBitmap BmpHeaderReference(int w, int h)
{
    const int rowBytes = int(TImgBitmap::RowBytesFor(w));
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i)
            out.ScanLine(h - 1 - y)[i] = std::uint8_t(char((y * rowBytes + i) * 37));
    return out;
}

// The picture of a BMP of palette indices, as its palette colours them.
TImgBitmap BmpIndexReference(const testimages::BmpFile& f)
{
    TImgBitmap out(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const auto& e = f.palette[f.pixels[std::size_t(y * f.width + x)]];
            PutColour(out, x, y, QColor(e[2], e[1], e[0]));
        }
    return out;
}

// BMP palettes at their edge: a palette of `count` colours, and a 5 x 2 picture of index 0 but for
// one pixel of the top row, which has `index`: where the index equals the count the file is refused,
// one below it loads. Run-length files put it in an encoded run or an absolute one, for RLE4 in a
// byte's high nibble (column 2) or its low one (column 3).
enum class BmpRun { None, Encoded, EncodedLowNibble, Absolute, AbsoluteLowNibble };
struct PaletteEdge {
    const char* name;
    int bits;
    BmpRun run;
    int count;
    int header = 40;
};

int PaletteEdgeColumn(const PaletteEdge& e)
{
    return e.bits == 4 && (e.run == BmpRun::Encoded || e.run == BmpRun::Absolute) ? 2 : 3;
}

QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

std::array<std::uint8_t, 3> PaletteEdgeEntry(int i)
{
    return {std::uint8_t(i * 7 + 1), std::uint8_t(250 - i), std::uint8_t(i * 3 + 2)};
}

QByteArray PaletteEdgeBmp(const PaletteEdge& e, int index)
{
    testimages::BmpFile f;
    f.header = e.header;
    f.bits = e.bits;
    f.width = 5;
    f.height = 2;
    for (int i = 0; i < e.count; ++i)
        f.palette.push_back(PaletteEdgeEntry(i));
    const int at = PaletteEdgeColumn(e);
    if (e.run == BmpRun::None) {
        f.pixels.assign(10, 0);
        f.pixels[std::size_t(at)] = std::uint32_t(index);
        return testimages::EncodeBmp(f);
    }
    f.compression = e.bits == 8 ? 1 : 2;
    const int i = index, hi = index << 4;
    QByteArray top;
    switch (e.run) {
    case BmpRun::Encoded:
        top = e.bits == 8 ? B({3, 0, 1, i, 1, 0}) : B({2, 0, 2, hi, 1, 0});
        break;
    case BmpRun::EncodedLowNibble:
        top = B({2, 0, 2, i, 1, 0});
        break;
    case BmpRun::Absolute: // five pixels, padded to a whole word
        top = e.bits == 8 ? B({0, 5, 0, 0, 0, i, 0, 0}) : B({0, 5, 0, hi, 0, 0});
        break;
    case BmpRun::AbsoluteLowNibble:
        top = B({0, 5, 0, i, 0, 0});
        break;
    case BmpRun::None:
        break;
    }
    f.rle = B({5, 0, 0, 0}) + top + kEndOfBitmap;
    return testimages::EncodeBmp(f);
}

TImgBitmap PaletteEdgeReference(const PaletteEdge& e, int index)
{
    TImgBitmap out(5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            const auto entry = PaletteEdgeEntry(y == 0 && x == PaletteEdgeColumn(e) ? index : 0);
            PutColour(out, x, y, QColor(entry[2], entry[1], entry[0]));
        }
    return out;
}

const PaletteEdge kPaletteEdges[] = {
    {"Bmp1BitOneColour", 1, BmpRun::None, 1},
    {"Bmp2BitThreeColours", 2, BmpRun::None, 3},
    {"Bmp4BitNineColours", 4, BmpRun::None, 9},
    {"Bmp8BitTwoColours", 8, BmpRun::None, 2},
    {"Bmp8Bit255Colours", 8, BmpRun::None, 255},
    {"BmpCore4BitSixColours", 4, BmpRun::None, 6, 12},
    {"BmpCore8BitTwoColours", 8, BmpRun::None, 2, 12},
    {"BmpRle8EncodedTwoColours", 8, BmpRun::Encoded, 2},
    {"BmpRle8AbsoluteTwoColours", 8, BmpRun::Absolute, 2},
    {"BmpRle8Encoded255Colours", 8, BmpRun::Encoded, 255},
    {"BmpRle4EncodedHighNibbleNineColours", 4, BmpRun::Encoded, 9},
    {"BmpRle4EncodedLowNibbleNineColours", 4, BmpRun::EncodedLowNibble, 9},
    {"BmpRle4AbsoluteHighNibbleNineColours", 4, BmpRun::Absolute, 9},
    {"BmpRle4AbsoluteLowNibbleNineColours", 4, BmpRun::AbsoluteLowNibble, 9},
};

// A BMP that differs from one of the GoodBmp files by a field given to the writer (edit), by a
// field of the written file (at, value, bytes: little-endian), or by its length (keep: its first
// `keep` bytes; below 0: all but its last -keep).
struct BmpChange {
    const char* name = ""; // a row's, when the change is one
    BmpFile base;
    void (*edit)(BmpFile&) = nullptr;
    int at = -1;
    quint32 value = 0;
    int bytes = 4;
    qsizetype keep = 0;
};

std::function<QByteArray()> MakeOf(const BmpChange& c)
{
    return [c] {
        BmpFile f = c.base;
        if (c.edit)
            c.edit(f);
        QByteArray bmp = Bmp(f);
        if (c.at >= 0)
            bmp = WithBmpField(bmp, c.at, c.value, c.bytes);
        if (c.keep > 0)
            bmp = bmp.left(c.keep);
        else if (c.keep < 0)
            bmp.chop(-c.keep);
        return bmp;
    };
}

} // namespace

std::vector<Row> BmpSizeRows()
{
    std::vector<Row> r;
    r.push_back(
        {.name = "BmpClaims15000x15000",
         .make = [] { return writers::BmpHeader(15000, 15000, 64); },
         .expect = Expect::Throws,
         .message = "Image too large: 15000 x 15000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    r.push_back(
        {.name = "BmpClaims30000x30000",
         .make = [] { return writers::BmpHeader(30000, 30000, 64); },
         .expect = Expect::Throws,
         .message = "Image too large: 30000 x 30000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // fuzz_loader: header fields whose product overflowed the length check.
    r.push_back({.name = "BmpWithAbsurdHeaderFields",
                 .make =
                     [] {
                         QByteArray bmp = writers::BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 16);
                         bmp[28] = bmp[29] = char(0xFF);
                         return bmp;
                     },
                 .expect = Expect::Refused});
    return r;
}

std::vector<Row> BmpCutShortRows()
{
    std::vector<Row> r;
    r.push_back(
        {.name = "BmpCutShort", .make = [] { return writers::BmpHeader(1000, 1000, 300); }, .expect = Expect::Refused});

    return r;
}

std::vector<Row> BmpRows()
{
    std::vector<Row> r;
    // Run-length BMPs: every pixel from the file, skipped pixels as the background, or refused.
    for (int bits : {8, 4}) {
        const std::string b = bits == 8 ? "Rle8" : "Rle4";
        static std::deque<std::string> names;
        auto name = [&](const char* what) {
            names.push_back("Bmp" + b + what);
            return names.back().c_str();
        };
        r.push_back({.name = name("Complete"),
                     .make = [bits] { return writers::BmpRle(bits, 9, 5, kRlePalette, RleStream(bits, 9, 5)); },
                     .expect = Expect::Loads,
                     .width = 9,
                     .height = 5,
                     .reference = [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
        r.push_back({.name = name("OnlyEndOfBitmap"),
                     .make = [bits] { return writers::BmpRle(bits, 9, 5, kRlePalette, kEndOfBitmap); },
                     .expect = Expect::Loads,
                     .width = 9,
                     .height = 5,
                     .reference = [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return true; }); }});
        // Rows end early (x >= 4 skipped), and a delta jumps over the two lowest rows.
        r.push_back(
            {.name = name("Skips"),
             .make =
                 [bits] {
                     QByteArray s("\0\2\0\2", 4);
                     for (int y = 2; y >= 0; --y) {
                         s += RleRow(bits, 4, y);
                         s += y > 0 ? kEndOfLine : kEndOfBitmap;
                     }
                     return writers::BmpRle(bits, 9, 5, kRlePalette, s);
                 },
             .expect = Expect::Loads,
             .width = 9,
             .height = 5,
             .reference =
                 [](QColor bg) { return RleReference(9, 5, bg, [](int x, int y) { return x >= 4 || y >= 3; }); }});
        r.push_back({.name = name("StopsEarly"),
                     .make =
                         [bits] {
                             return writers::BmpRle(bits, 9, 5, kRlePalette,
                                                    RleStream(bits, 9, 5, QByteArray()).left(20));
                         },
                     .expect = Expect::Refused});
        r.push_back(
            {.name = name("WithoutEndOfBitmap"),
             .make = [bits] { return writers::BmpRle(bits, 9, 5, kRlePalette, RleStream(bits, 9, 5, QByteArray())); },
             .expect = Expect::Refused});
        // Encoders that pad rows to a whole word write the padding as pixels: a run that goes
        // on past its row's end draws the row and nothing more.
        r.push_back({.name = name("RunsPastTheirRowsEnd"),
                     .make =
                         [bits] {
                             QByteArray s;
                             for (int y = 4; y >= 0; --y)
                                 s += RleRow(bits, 9, y) + QByteArray("\x03\x33", 2)
                                     + (y > 0 ? kEndOfLine : kEndOfBitmap);
                             return writers::BmpRle(bits, 9, 5, kRlePalette, s);
                         },
                     .expect = Expect::Loads,
                     .width = 9,
                     .height = 5,
                     .reference = [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
        r.push_back(
            {.name = name("OneRunPastTheRow"),
             .make =
                 [bits] { return writers::BmpRle(bits, 9, 5, kRlePalette, QByteArray("\x0A\x01", 2) + kEndOfBitmap); },
             .expect = Expect::Loads,
             .width = 9,
             .height = 5,
             .reference =
                 [bits](QColor bg) {
                     // The bottom row: index 1 (RLE8), or 0 and 1 by turns (RLE4).
                     TImgBitmap out = RleReference(9, 5, bg, [](int, int y) { return y < 4; });
                     for (int x = 0; x < 9; ++x)
                         PutColour(out, x, 4, kRlePalette[bits == 8 || x % 2 ? 1 : 0]);
                     return out;
                 }});
        r.push_back({.name = name("RowsAboveTheTop"),
                     .make = [bits] { return writers::BmpRle(bits, 9, 2, kRlePalette, RleStream(bits, 9, 4)); },
                     .expect = Expect::Refused});
        r.push_back(
            {.name = name("IndexBeyondPalette"),
             .make =
                 [bits] { return writers::BmpRle(bits, 9, 1, kRlePalette, QByteArray("\x02\x07", 2) + kEndOfBitmap); },
             .expect = Expect::Refused});
    }
    r.push_back({.name = "BmpRle8AbsoluteRuns",
                 .make =
                     [] {
                         QByteArray s;
                         for (int y = 4; y >= 0; --y) {
                             s += QByteArray("\0\x09", 2);
                             for (int x = 0; x < 9; ++x)
                                 s += char((x + y) % 4);
                             s += '\0'; // pads the run to a whole word
                             s += y > 0 ? kEndOfLine : kEndOfBitmap;
                         }
                         return writers::BmpRle(8, 9, 5, kRlePalette, s);
                     },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = [](QColor bg) { return RleReference(9, 5, bg, [](int, int) { return false; }); }});
    // The pixels then follow the header: offset 0 is no excuse for a shorter file.
    r.push_back({.name = "BmpOffsetZeroCutShort",
                 .make =
                     [] {
                         const int full = int(TImgBitmap::RowBytesFor(100)) * 100;
                         return writers::WithBmpOffset(writers::BmpHeader(100, 100, full - 1000), 0);
                     },
                 .expect = Expect::Refused});
    r.push_back(
        {.name = "BmpOffsetZeroComplete",
         .make =
             [] { return writers::WithBmpOffset(writers::BmpHeader(10, 6, int(TImgBitmap::RowBytesFor(10)) * 6), 0); },
         .expect = Expect::Loads,
         .width = 10,
         .height = 6,
         .reference = [](QColor) { return BmpHeaderReference(10, 6); }});

    // The files the damage below starts from, whole.
    const BmpChange good[] = {
        {.name = "BmpGood24Bit", .base = GoodBmp(24)},
        {.name = "BmpGood1Bit", .base = GoodBmp(1)},
        {.name = "BmpGood8BitV5", .base = GoodBmp(8, 0, 124)},
        {.name = "BmpGood4BitCore", .base = GoodBmp(4, 0, 12)},
        {.name = "BmpGood8BitOs2", .base = GoodBmp(8, 0, 64)},
        {.name = "BmpGood16BitFields", .base = GoodBmp(16, 3)},
        {.name = "BmpGood32BitAlphaFields", .base = GoodBmp(32, 6)},
        {.name = "BmpGood32BitTopDown", .base = GoodBmp(32), .edit = [](BmpFile& f) { f.topDown = true; }},
    };
    for (const BmpChange& c : good)
        r.push_back({.name = c.name, .make = MakeOf(c), .expect = Expect::Loads, .width = 7, .height = 5});
    // BMP damage and headers the decoder does not take: each refused, nothing changed.
    const BmpChange damage[] = {
        {.name = "BmpCutInTheFileHeader", .base = GoodBmp(24), .keep = 12},
        {.name = "BmpCutInTheInfoHeader", .base = GoodBmp(8, 0, 124), .keep = 14 + 60},
        {.name = "BmpCutInTheMasks", .base = GoodBmp(16, 3), .keep = 14 + 40 + 6},
        {.name = "BmpCutInThePalette", .base = GoodBmp(8), .keep = 14 + 40 + 4 * 100},
        {.name = "BmpCutInTheCorePalette", .base = GoodBmp(4, 0, 12), .keep = 14 + 12 + 3 * 8},
        {.name = "BmpCutInTheFirstRow", .base = GoodBmp(24), .keep = 14 + 40 + 10},
        {.name = "BmpOneByteShortOfTheLastRow", .base = GoodBmp(1), .keep = -1},
        {.name = "BmpTopDownCutShort", .base = GoodBmp(32), .edit = [](BmpFile& f) { f.topDown = true; }, .keep = -30},
        {.name = "BmpOffsetPastTheFile", .base = GoodBmp(24), .edit = [](BmpFile& f) { f.offset = 100000; }},
        {.name = "BmpMasksOverlap",
         .base = GoodBmp(16, 3),
         .edit =
             [](BmpFile& f) {
                 f.masks = {0xF800, 0x0FE0, 0x001F, 0};
             }},
        {.name = "BmpAlphaMaskOverlapsRed",
         .base = GoodBmp(32, 6),
         .edit = [](BmpFile& f) { f.masks[3] = 0xFF800000; }},
        {.name = "BmpMaskNotContiguous", .base = GoodBmp(32, 3), .edit = [](BmpFile& f) { f.masks[1] = 0x0000F700; }},
        {.name = "BmpMaskZero", .base = GoodBmp(16, 3), .edit = [](BmpFile& f) { f.masks[2] = 0; }},
        {.name = "BmpMaskPastThePixel", .base = GoodBmp(16, 3), .edit = [](BmpFile& f) { f.masks[0] = 0x1F800; }},
        {.name = "BmpBitFieldsWith24Bits", .base = GoodBmp(24), .at = 30, .value = 3},
        {.name = "BmpAlphaFieldsInAv2Header", .base = GoodBmp(32, 6, 52)},
        {.name = "BmpTopDownRle8",
         .base = GoodBmp(8, 1),
         .edit =
             [](BmpFile& f) {
                 f.rle = QByteArray("\x07\x01\0\1", 4);
                 f.topDown = true;
             }},
        {.name = "BmpTopDownRle4",
         .base = GoodBmp(4, 2),
         .edit =
             [](BmpFile& f) {
                 f.rle = QByteArray("\x07\x12\0\1", 4);
                 f.topDown = true;
             }},
        {.name = "BmpRle8WithFourBits",
         .base = GoodBmp(4, 1),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\x07\x01\0\1", 4); }},
        // A delta may end on the top edge, but nothing is drawn there.
        {.name = "BmpRle8RunOnTheTopEdge",
         .base = GoodBmp(8, 1),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\0\2\0\x05\x01\x01\0\1", 8); }},
        {.name = "BmpRle4DeltaPastTheTop",
         .base = GoodBmp(4, 2),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\0\2\0\x06\0\1", 6); }},
        {.name = "BmpRle8DeltaPastTheRow",
         .base = GoodBmp(8, 1),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\0\2\x08\0\0\1", 6); }},
        {.name = "BmpRle8EndOfLinePastTheTop",
         .base = GoodBmp(8, 1),
         .edit =
             [](BmpFile& f) {
                 f.height = 1;
                 f.rle = QByteArray("\0\0\0\0\0\1", 6);
             }},
        {.name = "BmpRle8StreamStopsInADelta",
         .base = GoodBmp(8, 1),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\0\2\1", 3); }},
        {.name = "BmpRle4AbsoluteRunCutShort",
         .base = GoodBmp(4, 2),
         .edit = [](BmpFile& f) { f.rle = QByteArray("\0\x07\x12\x34", 4); }},
        {.name = "BmpRleOffsetAtTheEnd",
         .base = GoodBmp(8, 1),
         .edit =
             [](BmpFile& f) {
                 f.rle = QByteArray("\0\1", 2);
                 f.offset = 14 + 40 + 1024 + 2;
             }},
        {.name = "BmpZeroBits", .base = GoodBmp(24), .at = 28, .value = 0, .bytes = 2},
        {.name = "BmpThreeBits", .base = GoodBmp(24), .at = 28, .value = 3, .bytes = 2},
        {.name = "Bmp64Bits", .base = GoodBmp(24), .at = 28, .value = 64, .bytes = 2},
        {.name = "BmpCore16Bits", .base = GoodBmp(24, 0, 12), .at = 24, .value = 16, .bytes = 2},
        {.name = "BmpWidthZero", .base = GoodBmp(24), .at = 18, .value = 0},
        {.name = "BmpHeightZero", .base = GoodBmp(24), .at = 22, .value = 0},
        {.name = "BmpNegativeWidth", .base = GoodBmp(24), .at = 18, .value = quint32(-7)},
        {.name = "BmpMostNegativeHeight", .base = GoodBmp(24), .at = 22, .value = 0x80000000u},
        {.name = "BmpTwoPlanes", .base = GoodBmp(24), .edit = [](BmpFile& f) { f.planes = 2; }},
        // Without an offset the pixels follow the palette, which would end past the file.
        {.name = "BmpPaletteCountPastTheFile",
         .base = GoodBmp(24),
         .edit =
             [](BmpFile& f) {
                 f.colourCount = 60000;
                 f.offset = 0;
             }},
        {.name = "BmpPaletteCountAboveTheBits", .base = GoodBmp(4), .edit = [](BmpFile& f) { f.colourCount = 17; }},
        {.name = "BmpIndexPastAShortPalette", .base = GoodBmp(8), .edit = [](BmpFile& f) { f.palette.resize(3); }},
        {.name = "BmpIndexPastAShortCorePalette",
         .base = GoodBmp(4, 0, 12),
         .edit = [](BmpFile& f) { f.palette.resize(6); }},
        {.name = "BmpJpegCompression", .base = GoodBmp(24), .at = 30, .value = 4},
        {.name = "BmpHeaderOf44Bytes", .base = GoodBmp(24), .edit = [](BmpFile& f) { f.header = 44; }},
        {.name = "BmpHeaderOf200Bytes", .base = GoodBmp(24), .edit = [](BmpFile& f) { f.header = 200; }},
        {.name = "BmpOs2HuffmanCompression", .base = GoodBmp(1, 0, 64), .at = 30, .value = 3},
        {.name = "BmpOs2TopDown", .base = GoodBmp(8, 0, 64), .edit = [](BmpFile& f) { f.topDown = true; }},
        {.name = "BmpOs2RowsFromTheTop", .base = GoodBmp(8, 0, 64), .at = 58, .value = 1, .bytes = 2},
    };
    for (const BmpChange& c : damage)
        r.push_back({.name = c.name, .make = MakeOf(c), .expect = Expect::Refused});
    // Each palette at its edge: the first index past it refused, the last one in it loaded.
    for (const PaletteEdge& e : kPaletteEdges) {
        static std::deque<std::string> names;
        names.push_back(std::string(e.name) + "IndexAtTheCount");
        r.push_back({.name = names.back().c_str(),
                     .make = [e] { return PaletteEdgeBmp(e, e.count); },
                     .expect = Expect::Refused});
        names.push_back(std::string(e.name) + "LastIndex");
        r.push_back({.name = names.back().c_str(),
                     .make = [e] { return PaletteEdgeBmp(e, e.count - 1); },
                     .expect = Expect::Loads,
                     .width = 5,
                     .height = 2,
                     .reference = [e](QColor) { return PaletteEdgeReference(e, e.count - 1); }});
    }
    // Up to 8 bits a pixel the rows follow the palette wherever an offset short of its end
    // points: into the palette, or one byte before its end.
    for (const int offset : {14 + 40, 14 + 40 + 4 * 256 - 1}) {
        r.push_back({.name = offset == 54 ? "Bmp8BitOffsetAtTheHeadersEnd" : "Bmp8BitOffsetOneShortOfThePaletteEnd",
                     .make = MakeOf({.base = GoodBmp(8), .at = 10, .value = quint32(offset)}),
                     .expect = Expect::Loads,
                     .width = 7,
                     .height = 5,
                     .reference = [](QColor) { return BmpIndexReference(GoodBmp(8)); }});
    }
    // The core header, whose palette is as long as the offset leaves room for: an offset at the
    // header's end leaves none, so the palette is whole and the rows follow it.
    r.push_back({.name = "BmpCore4BitOffsetAtTheHeadersEnd",
                 .make = MakeOf({.base = GoodBmp(4, 0, 12), .at = 10, .value = 14 + 12}),
                 .expect = Expect::Loads,
                 .width = 7,
                 .height = 5,
                 .reference = [](QColor) { return BmpIndexReference(GoodBmp(4, 0, 12)); }});
    // The whole OS/2 2.x header names resolution units and a colour encoding of its own: only
    // their one defined value is taken.
    r.push_back({.name = "BmpOs2ResolutionUnits",
                 .make = MakeOf({.base = GoodBmp(8, 0, 64), .at = 54, .value = 1, .bytes = 2}),
                 .expect = Expect::Refused});
    r.push_back({.name = "BmpOs2ColourEncoding",
                 .make = MakeOf({.base = GoodBmp(8, 0, 64), .at = 70, .value = 1}),
                 .expect = Expect::Refused});
    r.push_back(
        {.name = "BmpClaims70000x1",
         .make =
             [] {
                 auto f = GoodBmp(24);
                 f.width = 70000;
                 f.height = 1;
                 f.pixels.assign(70000, 0);
                 return Bmp(f);
             },
         .expect = Expect::Throws,
         .message = "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    r.push_back(
        {.name = "BmpTopDownClaims20000x20000",
         .make =
             [] {
                 auto f = GoodBmp(8);
                 f.topDown = true;
                 return WithBmpField(WithBmpField(Bmp(f), 18, 20000), 22, quint32(-20000));
             },
         .expect = Expect::Throws,
         .message = "Image too large: 20000 x 20000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});

    return r;
}

} // namespace loadertable
