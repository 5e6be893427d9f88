// PBM, PGM, PPM and PAM: the valid file loading (Qt's writers, checked against Qt's own reading),
// cuts at every part of the header and raster, numbers that lie or overflow, samples above maxval,
// headers netpbm refuses, and other formats' bytes behind a PNM magic.

#include "hostile/loadertable.h"
#include "support/testimages.h"

#include <QBuffer>
#include <QImage>

#include <deque>
#include <string>

using namespace testimages;

namespace loadertable {

namespace {

// A P6 of Pattern(w, h).
QByteArray Ppm(int w, int h)
{
    // Ppm and PlainPpm draw the same Pattern, so a row built from either can be checked against
    // OfPattern with the same width and height.
    const TImgBitmap p = Pattern(w, h);
    QByteArray out = "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel is three bytes in the bitmap, blue first, while PPM wants red first, hence
            // the indices 2, 1, 0 in the next line.
            const std::uint8_t* px = p.ScanLine(y) + 3 * x;
            out.append(char(px[2])).append(char(px[1])).append(char(px[0]));
        }
    return out;
}

// The same as netpbm's plain P3.
QByteArray PlainPpm(int w, int h)
{
    const TImgBitmap p = Pattern(w, h);
    QByteArray out = "P3\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = p.ScanLine(y) + 3 * x;
            // Every sample is followed by whitespace, a space or the newline after blue, so no two
            // numbers run together. The cut rows below rely on the last space standing just before
            // the last blue sample.
            out += QByteArray::number(px[2]) + " " + QByteArray::number(px[1]) + " " + QByteArray::number(px[0]) + "\n";
        }
    return out;
}

// The reading is converted to RGB888 because Qt can return grey or one-bit images for PGM and PBM,
// and the comparison needs one layout for all three formats.
TImgBitmap QtReads(const QByteArray& file)
{
    return FromQImage(QImage::fromData(file).convertToFormat(QImage::Format_RGB888));
}

// The file is held by value in the returned function, which decodes it anew at each call. The
// background colour is ignored, as the formats checked this way have no alpha.
Reference AsQtReads(QByteArray file)
{
    return [file](QColor) { return QtReads(file); };
}

// Suits files that keep the full colour of Pattern. Grey or black and white files lose it and need
// AsQtReads instead.
Reference OfPattern(int w, int h)
{
    return [w, h](QColor) { return Pattern(w, h); };
}

// Each line in `fields` must end with its own newline, since ENDHDR is appended directly. `fields`
// ends at its first zero byte, but `raster` is a QByteArray and may hold zeros.
QByteArray Pam(const char* fields, const QByteArray& raster)
{
    return QByteArray("P7\n") + fields + "ENDHDR\n" + raster;
}

} // namespace

// Each row pairs a function that makes the file's bytes with the outcome expected. Rows that load
// also give the size and a reference picture, and rows that throw give the exact message. The
// functions capture by value, so they stay valid after this one has returned.
std::vector<Row> PnmRows()
{
    std::vector<Row> r;
    // Qt's writers: P6, P5, P4 (Qt's own reader the reference).
    for (const char* format : {"ppm", "pgm", "pbm"}) {
        // The rows keep pointers into these strings, so the strings must outlive the call and
        // never move. A deque leaves its elements in place on push_back, where a vector could move
        // them and leave the pointers dangling. A further call adds three more names and the
        // earlier pointers stay good.
        static std::deque<std::string> names;
        names.push_back(std::string("PnmFromQt_") + format);
        // Encoded once here, so that the bytes to load and the bytes Qt reads for the reference
        // are the same.
        const QByteArray file = EncodeQt(Pattern(16, 12), format);
        r.push_back({.name = names.back().c_str(),
                     .make = [file] { return file; },
                     .expect = Expect::Loads,
                     .width = 16,
                     .height = 12,
                     .reference = AsQtReads(file)});
    }
    r.push_back({.name = "PnmPlainPpm",
                 .make = [] { return PlainPpm(11, 7); },
                 .expect = Expect::Loads,
                 .width = 11,
                 .height = 7,
                 .reference = OfPattern(11, 7)});
    r.push_back({.name = "PnmByItsName",
                 .make = [] { return Ppm(9, 5); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 5,
                 .reference = OfPattern(9, 5),
                 .fileName = "timg.ppm"});
    // A PNG named .ppm loads by its content.
    r.push_back({.name = "PngNamedPpm",
                 .make = [] { return EncodeQt(Pattern(6, 4), "png"); },
                 .expect = Expect::Loads,
                 .width = 6,
                 .height = 4,
                 .reference = OfPattern(6, 4),
                 .fileName = "timg.ppm"});

    // Cut at every part of the header and raster.
    const QByteArray good = Ppm(9, 5);
    // The offset of the first raster byte. For 9 x 5 the header is "P6", "9 5" and "255" with a
    // newline after each, so "255" starts at 7 and the raster at 11. The search finds the header's
    // own 255 because it comes before any pixel.
    const qsizetype header = good.indexOf("255\n") + 4;
    struct Cut {
        const char* name;
        // The number of bytes kept from the start of the file, not the number removed.
        qsizetype at;
    };
    // With an 11-byte header and 135 bytes of raster, the cuts keep 2, 3, 7, 9, 10, 11, 42 and 145
    // bytes. The one at 9 leaves "25", still a valid number, and the one at 42 leaves a whole row
    // of 27 bytes and 4 bytes of the next.
    for (const Cut& c : std::initializer_list<Cut>{{"PnmCutAfterMagic", 2},
                                                   {"PnmCutInWidth", 3},
                                                   {"PnmCutAfterHeight", header - 4},
                                                   {"PnmCutInMaxval", header - 2},
                                                   {"PnmCutBeforeDelimiter", header - 1},
                                                   {"PnmCutAfterHeader", header},
                                                   {"PnmCutMidRow", header + 9 * 3 + 4},
                                                   {"PnmCutLastByte", good.size() - 1}})
        r.push_back({.name = c.name, .make = [good, c] { return good.left(c.at); }, .expect = Expect::Refused});
    const QByteArray plain = PlainPpm(9, 5);
    r.push_back({.name = "PnmPlainCutMidSamples",
                 .make = [plain] { return plain.left(plain.size() / 2); },
                 .expect = Expect::Refused});
    // Drops the last sample whole and puts a space after the one before it. The file then ends
    // cleanly with 134 of its 135 samples, so only counting them shows the loss.
    r.push_back({.name = "PnmPlainCutLastSample",
                 .make = [plain] { return plain.left(plain.lastIndexOf(' ')) + " "; },
                 .expect = Expect::Refused});
    // PBM rows are padded to whole bytes: 9 pixels take 2 bytes, so 3 rows need 6 and only 5 are
    // given. Counting 27 bits without the padding would ask for just 4 bytes and let the file
    // through.
    r.push_back({.name = "PnmPbmCutLastRow",
                 .make = [] { return QByteArray("P4\n9 3\n\xFF\x80\xFF\x80\xFF", 12); },
                 .expect = Expect::Refused});
    // 3 x 2 needs six bits and there are five.
    r.push_back({.name = "PnmPlainPbmOneBitShort",
                 .make = [] { return QByteArray("P1\n3 2\n1 0 1\n0 1\n"); },
                 .expect = Expect::Refused});

    // Sizes that lie, overflow or pass the limits: over the limits throws, as for every format.
    r.push_back({.name = "PnmWidthLargerThanTheData",
                 .make = [] { return QByteArray("P5\n1000 2\n255\n") + QByteArray(1999, 'a'); },
                 .expect = Expect::Refused});
    // No pixels need no raster, so the file is not short of data and the zero itself has to be
    // refused.
    r.push_back(
        {.name = "PnmWidthZero", .make = [] { return QByteArray("P5\n0 2\n255\n"); }, .expect = Expect::Refused});
    r.push_back({.name = "PnmHeightZero", .make = [] { return QByteArray("P1\n3 0\n"); }, .expect = Expect::Refused});
    // The width is beyond 32 bits but fits in 64. The message must show it in full, so it may not
    // be narrowed before the limit check.
    r.push_back(
        {.name = "PnmWidth99999999999",
         .make = [] { return QByteArray("P5\n99999999999 1\n255\nab"); },
         .expect = Expect::Throws,
         .message = "Image too large: 99999999999 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // This width is past 9223372036854775807, the largest signed 64-bit number, and is refused as
    // unreadable instead of being reported as too large.
    r.push_back({.name = "PnmWidthOf19Digits",
                 .make = [] { return QByteArray("P5\n9999999999999999999 1\n255\nab"); },
                 .expect = Expect::Refused});
    // Only 70000 pixels, far below the pixel limit, so it is the limit on a side that is tested
    // here.
    r.push_back(
        {.name = "PnmClaims70000x1",
         .make = [] { return QByteArray("P6\n70000 1\n255\nabc"); },
         .expect = Expect::Throws,
         .message = "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // Both sides are allowed, but 225000000 pixels are not. The raster is also far too short, so
    // the limit must be checked before the data's length for this to throw and not be refused.
    r.push_back(
        {.name = "PnmClaims15000x15000",
         .make = [] { return QByteArray("P4\n15000 15000\n") + QByteArray(300, '\0'); },
         .expect = Expect::Throws,
         .message = "Image too large: 15000 x 15000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    r.push_back(
        {.name = "PamClaims20000x20000",
         .make = [] { return Pam("WIDTH 20000\nHEIGHT 20000\nDEPTH 1\nMAXVAL 255\n", "ab"); },
         .expect = Expect::Throws,
         .message = "Image too large: 20000 x 20000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // A plain file must hold at least a character a sample: a huge image in a small file is refused
    // before any pixel memory is taken.
    r.push_back({.name = "PnmPlainBomb",
                 .make = [] { return QByteArray("P1\n9000 9000\n") + QByteArray(4000, '0'); },
                 .expect = Expect::Refused});
    // Within the limits, a small file of a large picture loads: 1.1 MB of zero bits, 9 megapixels.
    r.push_back({.name = "PnmPbm3000x3000",
                 .make = [] { return QByteArray("P4\n3000 3000\n") + QByteArray(375 * 3000, '\0'); },
                 .expect = Expect::Loads,
                 .width = 3000,
                 .height = 3000,
                 .reference =
                     [](QColor) {
                         // A 0 bit is white in PBM, the reverse of the grey formats, so a raster
                         // of zeros gives a white picture.
                         TImgBitmap white(3000, 3000);
                         white.Fill(QColor(255, 255, 255));
                         return white;
                     }});

    // Maxval and samples.
    r.push_back({.name = "PnmMaxvalZero",
                 .make = [] { return QByteArray("P5\n2 1\n0\n\0\0", 10); },
                 .expect = Expect::Refused});
    r.push_back({.name = "PnmMaxval65536",
                 .make = [] { return QByteArray("P5\n2 1\n65536\n\0\0\0\0", 15); },
                 .expect = Expect::Refused});
    // 0x65 is 101, one above the maxval of 100, between two samples that are in range.
    r.push_back({.name = "PnmSampleAboveMaxval",
                 .make = [] { return QByteArray("P5\n3 1\n100\n\x10\x65\x10", 14); },
                 .expect = Expect::Refused});
    // Samples are two bytes, high byte first, once maxval passes 255. These are 1000, which is
    // allowed, and 1001, which is not.
    r.push_back({.name = "PnmSampleAboveMaxval16Bits",
                 .make = [] { return QByteArray("P5\n2 1\n1000\n\x03\xE8\x03\xE9", 16); },
                 .expect = Expect::Refused});
    r.push_back({.name = "PnmPlainSampleAboveMaxval",
                 .make = [] { return QByteArray("P2\n2 1\n7\n7 8\n"); },
                 .expect = Expect::Refused});
    // Samples of 1000 and 0 under a maxval of 1000 must scale to 255 and 0: the limit is
    // inclusive, and full scale is exactly white.
    r.push_back({.name = "PnmMaxvalExactlyReached",
                 .make = [] { return QByteArray("P5\n2 1\n1000\n\x03\xE8\0\0", 16); },
                 .expect = Expect::Loads,
                 .width = 2,
                 .height = 1,
                 .reference =
                     [](QColor) {
                         // Black all over, then the three bytes of the first pixel set to 255.
                         TImgBitmap out(2, 1);
                         out.Fill(QColor(0, 0, 0));
                         std::fill_n(out.ScanLine(0), 3, std::uint8_t(255));
                         return out;
                     }});

    // Headers netpbm refuses, and ones it reads more loosely than we do.
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, const char*>>{
             {"PnmJunkInTheHeader", "P5\n3x1 255\nabc"},
             {"PnmSignedWidth", "P5\n+3 1 255\nabc"},
             {"PnmFormFeedInTheHeader", "P5\f3 1 255\nabc"},
             {"PnmMagicWithoutWhitespace", "P53 1 255\nabc"},
             {"PnmPlainJunkBetweenSamples", "P2\n2 1\n255\n1,2\n"},
             {"PnmPlainBitNotABit", "P1\n3 1\n102\n"},
             {"PnmMagicP8", "P8\n3 1\n255\nabc"},
             {"PamWithoutEndHeader", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\na"},
             {"PamUnknownTupleType", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\na"},
             {"PamRgbOfDepth4", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcd"},
             {"PamBlackAndWhiteMaxval255",
              "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\na"},
             {"PamDepth5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde"},
             {"PamWithoutWidth", "P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\na"},
             {"PamUnknownKey", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR RED\nENDHDR\na"},
             {"PamNumberWithJunk", "P7\nWIDTH 1x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\na"},
             {"PamThumbnailOfXv", "P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n1 1 255\na"},
         })
        r.push_back({.name = name, .make = [bytes = bytes] { return QByteArray(bytes); }, .expect = Expect::Refused});
    // Two bytes of PAM with an alpha of 0 and 255: the background, then the colour.
    r.push_back({.name = "PamGreyAlpha",
                 .make =
                     [] {
                         // Two pixels of grey and alpha: 0x50 with alpha 0, then 0x60 with alpha
                         // 255. The length is given because the zero alpha would otherwise end the
                         // string.
                         return Pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n",
                                    QByteArray("\x50\0\x60\xFF", 4));
                     },
                 .expect = Expect::Loads,
                 .width = 2,
                 .height = 1,
                 .reference =
                     [](QColor bg) {
                         // Unlike the other references in this function, this one uses the
                         // background it is passed, since a fully transparent pixel must show it
                         // and nothing of its own grey 0x50.
                         TImgBitmap out(2, 1);
                         out.Fill(QColor(0x60, 0x60, 0x60));
                         std::uint8_t* p = out.ScanLine(0);
                         // Blue first, as everywhere in the bitmap.
                         p[0] = std::uint8_t(bg.blue()), p[1] = std::uint8_t(bg.green()), p[2] = std::uint8_t(bg.red());
                         return out;
                     }});

    // Another format's bytes behind a PNM magic, and a PNM magic alone.
    r.push_back({.name = "PnmMagicOnJpegData",
                 .make =
                     [] {
                         QByteArray j = EncodeJpeg(Pattern(16, 8));
                         // Replaces the two bytes of the JPEG start marker. The next byte is 0xFF,
                         // where a PNM header needs whitespace after its magic.
                         j[0] = 'P', j[1] = '6';
                         return j;
                     },
                 .expect = Expect::Refused});
    // Here the magic and its whitespace are right, and the header fails at the first byte of the
    // PNG signature, 0x89, where the width should start.
    r.push_back({.name = "PnmMagicOnPngData",
                 .make = [] { return QByteArray("P6\n") + EncodeQt(Pattern(6, 4), "png"); },
                 .expect = Expect::Refused});
    r.push_back({.name = "PnmMagicAlone", .make = [] { return QByteArray("P6"); }, .expect = Expect::Refused});
    return r;
}

} // namespace loadertable
