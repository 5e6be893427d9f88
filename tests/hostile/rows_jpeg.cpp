// JPEG: cut at every part, sizes past the limit, scans without end, every colour space and
// coding the library reads, narrow pictures, and damage found only after decoding began. Pixels
// compare with TurboJPEG's decode of the same bytes.

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QByteArray>

#include <string>

using namespace testimages;

namespace loadertable {

namespace {

using writers::JpegColor;
using writers::JpegOptions;

// A smooth picture: JPEG keeps it close, so colour mistakes (inverted inks, swapped channels) show.
TImgBitmap Smooth(int width, int height)
{
    // The formulas stay within a byte at 40 x 32, the size used here: the channels peak at 40 + 4
    // * 39 = 196, 200 and 90 + 2 * 70 = 230. A width above 54 or a height above 67 would wrap one
    // of them and put a hard edge into the picture, which JPEG doesn't keep close.
    TImgBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Three bytes a pixel, in blue, green, red order.
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(40 + 4 * x);
            p[1] = std::uint8_t(200 - 3 * y);
            p[2] = std::uint8_t(90 + 2 * (x + y));
        }
    return bitmap;
}

// A progressive JPEG of exactly `scans` scans: one of 570 scans, cut before its next scan and
// ended there, which leaves the later refinements out and a valid file.
QByteArray JpegOfScans(int scans)
{
    // Entropy-coded data holds 0xFF only before a stuffed zero or a restart marker, so a plain
    // search for FF DA finds scan headers there and not pixel data.
    const QByteArray many = Jpeg(24, 16, writers::JpegOptions{.manyScans = 501});
    qsizetype at = -1;
    // The loop runs scans + 1 times and so stops at the first scan that is not wanted: for 500 it
    // ends on the 501st header, and left() keeps the 500 scans before it. The source must hold
    // more scans than asked for.
    for (int i = 0; i <= scans; ++i)
        at = many.indexOf("\xFF\xDA", at + 1);
    return many.left(at) + QByteArray("\xFF\xD9", 2);
}

// A baseline JPEG with `bytes` inserted in the middle of its entropy-coded data.
QByteArray JpegWithBytesInScan(const QByteArray& jpeg, const QByteArray& bytes, double at = 0.5)
{
    // The scan header's length field counts itself but not the two marker bytes, hence sos + 2 +
    // length. A length of 12 puts the first coded byte at sos + 14.
    const int sos = writers::FindMarker(jpeg, 0xDA);
    const int data = sos + 2 + ((quint8(jpeg[sos + 2]) << 8) | quint8(jpeg[sos + 3]));
    QByteArray j = jpeg;
    // The span leaves out the two bytes of the end marker, so even at = 1 inserts before it. This
    // takes the file to have a single scan running up to that marker.
    return j.insert(data + qsizetype((j.size() - 2 - data) * at), bytes);
}

// Every quantisation table of a JPEG zeroed (8-bit tables).
QByteArray WithZeroQuantTables(QByteArray jpeg)
{
    // FindMarker gives a negative position when there is no table, and the JPEG then comes back
    // unchanged.
    for (int dqt = writers::FindMarker(jpeg, 0xDB); dqt >= 0;) {
        const int length = (quint8(jpeg[dqt + 2]) << 8) | quint8(jpeg[dqt + 3]);
        // One segment may carry several tables, each an id byte and 64 values, hence steps of 65
        // with k starting at 1 to keep the id. With two tables the length is 2 + 130 = 132, and i
        // takes dqt + 4 and dqt + 69 before the end at dqt + 134.
        for (int i = dqt + 4; i < dqt + 2 + length; i += 65)
            for (int k = 1; k <= 64; ++k)
                jpeg[i + k] = '\0';
        const int nextAt = jpeg.indexOf("\xFF\xDB", dqt + 2 + length);
        // A later table segment counts only if it stands before the first scan, so the search
        // never writes into or behind coded data.
        dqt = nextAt >= 0 && nextAt < writers::FindMarker(jpeg, 0xDA) ? nextAt : -1;
    }
    return jpeg;
}

} // namespace

// Rows that expect Loads give the size and a reference picture, the one that expects Throws gives
// the exact message, and the Refused rows need neither. Where a file is damaged but still loads,
// the reference decodes the untouched Baseline, so the row also proves that the damage cost no
// pixel.
std::vector<Row> JpegRows()
{
    std::vector<Row> r;
    // The two bytes kept are the start marker alone.
    r.push_back({.name = "JpegCutAtSoi", .make = [] { return CutAt(Baseline(), 2); }, .expect = Expect::Refused});
    // Thirty bytes from the marker are the marker, the length, the table id and 25 of the 64
    // values, so the segment claims more than the file holds.
    r.push_back({.name = "JpegCutInsideTables",
                 .make = [] { return CutAt(Baseline(), writers::FindMarker(Baseline(), 0xDB) + 30); },
                 .expect = Expect::Refused});
    r.push_back({.name = "JpegCutBeforeFirstScan",
                 .make = [] { return CutAt(Baseline(), writers::FindMarker(Baseline(), 0xDA)); },
                 .expect = Expect::Refused});
    r.push_back({.name = "JpegCutMidScan",
                 .make =
                     [] {
                         const QByteArray j = Baseline();
                         const int sos = writers::FindMarker(j, 0xDA);
                         // Half of what follows the scan marker is kept, so the headers are whole
                         // and the coded data runs out.
                         return CutAt(j, sos + (j.size() - sos) / 2);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "ProgressiveJpegCutMidScans",
                 .make =
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         return CutAt(j, j.size() * 2 / 3);
                     },
                 .expect = Expect::Refused});
    // A progressive file that stops between two scans would decode with no error at all.
    r.push_back({.name = "ProgressiveJpegCutBetweenScans",
                 .make =
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         // Five searches end on the fifth scan header, which leaves four whole
                         // scans and no end marker. Nothing in the bytes that remain is malformed.
                         qsizetype at = 0;
                         for (int scan = 0; scan < 5; ++scan)
                             at = j.indexOf("\xFF\xDA", at + 1);
                         return CutAt(j, at);
                     },
                 .expect = Expect::Refused});
    // Every pixel is there; only the end marker is missing.
    r.push_back({.name = "JpegWithoutEndMarker",
                 .make = [] { return CutAt(Baseline(), Baseline().size() - 2); },
                 .expect = Expect::Loads,
                 .width = 48,
                 .height = 40,
                 .reference = SameAsTurbo(Baseline)});
    // Stray bytes between two segments: a warning the pixels don't suffer from.
    r.push_back({.name = "JpegWithStrayBytesBeforeMarker",
                 .make =
                     [] {
                         // The bytes go in right before the frame header. None of them is 0xFF, so
                         // a reader that skips ahead to the next marker lands on the real one.
                         QByteArray j = Baseline();
                         return j.insert(writers::FindFrame(j), QByteArray("\x01\x02\x03", 3));
                     },
                 .expect = Expect::Loads,
                 .width = 48,
                 .height = 40,
                 .reference = SameAsTurbo(Baseline)});
    // Each side is within 65535, so it is the pixel count that breaks the limit: 65500 * 65500 =
    // 4,290,250,000. That product doesn't fit a signed 32-bit integer either.
    r.push_back({.name = "JpegClaims65500x65500",
                 .make = [] { return writers::WithJpegSize(Baseline(), 65500, 65500); },
                 .expect = Expect::Throws,
                 .message = "Image too large: 65500 x 65500 pixels; the limit is "
                            "100000000 pixels and 65535 pixels a side"});
    // Allowed by the limit, but the data runs out at once: refused without decoding to the end.
    r.push_back({.name = "JpegClaims10000x10000",
                 .make = [] { return CutAt(writers::WithJpegSize(Baseline(), 10000, 10000), 700); },
                 .expect = Expect::Refused});
    // manyScans isn't the number of scans in the file: 501 gives the 570 in the row's name. Rows
    // that need an exact count go through JpegOfScans.
    r.push_back({.name = "ProgressiveJpegWith570Scans",
                 .make = [] { return Jpeg(24, 16, JpegOptions{.manyScans = 501}); },
                 .expect = Expect::Refused});
    // The most scans a file of this size may have, and one more.
    r.push_back({.name = "ProgressiveJpegWith500Scans",
                 .make = [] { return JpegOfScans(500); },
                 .expect = Expect::Loads,
                 .width = 24,
                 .height = 16,
                 .reference = SameAsTurbo([] { return JpegOfScans(500); })});
    // One scan more than the row above, so a limit that is off by one in either direction fails
    // one of the two.
    r.push_back(
        {.name = "ProgressiveJpegWith501Scans", .make = [] { return JpegOfScans(501); }, .expect = Expect::Refused});
    r.push_back({.name = "ProgressiveJpegWith190Scans",
                 .make = [] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); },
                 .expect = Expect::Loads,
                 .width = 24,
                 .height = 16,
                 .reference = SameAsTurbo([] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); })});
    // The reference is the picture that was encoded, not another decoder's output, so it also
    // settles which way round the inks are. Quality 100 keeps the coding loss small enough for a
    // tolerance of 6, while inverted inks would be far outside it.
    r.push_back(
        {.name = "CmykJpeg",
         .make =
             [] { return writers::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Cmyk}); },
         .expect = Expect::Loads,
         .width = 40,
         .height = 32,
         .reference = [](QColor) { return Smooth(40, 32); },
         .tolerance = 6});
    // YCCK puts a luma and chroma conversion on top of the ink conversion, with rounding of its
    // own; the tolerance here is 8 against 6 for plain CMYK.
    r.push_back(
        {.name = "YcckJpeg",
         .make =
             [] { return writers::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Ycck}); },
         .expect = Expect::Loads,
         .width = 40,
         .height = 32,
         .reference = [](QColor) { return Smooth(40, 32); },
         .tolerance = 8});
    // 33 x 17 is one more than a multiple of 8 both ways, so the last block column and row hold a
    // single line of real pixels and the rest must be cropped. The reference encodes the picture
    // anew, which relies on the writer giving the same bytes each time.
    r.push_back({.name = "GrayscaleJpeg",
                 .make = [] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); },
                 .expect = Expect::Loads,
                 .width = 33,
                 .height = 17,
                 .reference = SameAsTurbo([] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); })});
    // With halved chroma and odd sides, 45 x 31 pixels have 23 x 16 chroma samples, so the last
    // column and row of pixels share their sample with nothing.
    r.push_back({.name = "ProgressiveJpeg",
                 .make = [] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); },
                 .expect = Expect::Loads,
                 .width = 45,
                 .height = 31,
                 .reference =
                     SameAsTurbo([] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); })});
    r.push_back({.name = "ArithmeticJpeg",
                 .make = [] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); },
                 .expect = Expect::Loads,
                 .width = 37,
                 .height = 29,
                 .reference = SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); })});
    // Progressive scans with arithmetic coding use another entropy decoder than the sequential
    // arithmetic row above.
    r.push_back(
        {.name = "ArithmeticProgressiveJpeg",
         .make = [] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); },
         .expect = Expect::Loads,
         .width = 37,
         .height = 29,
         .reference = SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); })});
    // Halved chroma makes the coding units 16 pixels high, so 50 lines take four rows of them,
    // with restarts in between at which the decoder must reset its state.
    r.push_back(
        {.name = "RestartMarkerJpeg",
         .make = [] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); },
         .expect = Expect::Loads,
         .width = 50,
         .height = 50,
         .reference = SameAsTurbo([] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); })});
    // The picture is the ordinary 8-bit one; only the precision it claims is changed.
    r.push_back({.name = "TwelveBitJpeg",
                 .make = [] { return writers::WithPrecision(Baseline(), 12); },
                 .expect = Expect::Refused});
    for (int w : {1, 2, 3, 5}) {
        // Indexed by width, with blanks for 0 and 4, which the loop doesn't use. A new width needs
        // its name at that index.
        static const char* names[] = {"", "Width1Jpeg", "Width2Jpeg", "Width3Jpeg", "", "Width5Jpeg"};
        // The width is captured by value because the row outlives the loop variable. The same
        // lambda feeds the file and its reference, so both see the same bytes.
        auto make = [w] { return Jpeg(w, 7, JpegOptions{.subsample420 = true}); };
        r.push_back({.name = names[w],
                     .make = make,
                     .expect = Expect::Loads,
                     .width = w,
                     .height = 7,
                     .reference = SameAsTurbo(make)});
    }
    r.push_back({.name = "OnePixelJpeg",
                 .make = [] { return Jpeg(1, 1); },
                 .expect = Expect::Loads,
                 .width = 1,
                 .height = 1,
                 .reference = SameAsTurbo([] { return Jpeg(1, 1); })});
    return r;
}

// What decides between Refused and Loads here is whether picture data can have suffered: bytes
// inside the coded data are refused, while a few stray ones before the tables or behind the last
// block leave the pixels as in Baseline.
std::vector<Row> JpegScanDamageRows()
{
    std::vector<Row> r;
    // JPEG damage found after decoding began.
    r.push_back({.name = "JpegFf00RunInsideScan",
                 .make =
                     [] {
                         // FF 00 is how coded data spells a plain 0xFF byte, so the run contains
                         // no marker. It reads as 160 one bits in a row, and JPEG's Huffman tables
                         // may not have a code made only of ones.
                         QByteArray run;
                         for (int i = 0; i < 20; ++i)
                             run.append(char(0xFF)).append('\0');
                         return JpegWithBytesInScan(Jpeg(64, 64), run);
                     },
                 .expect = Expect::Refused});
    // 0xFF is replaced so that the garbage can't form a marker, which would end the scan early and
    // be another kind of damage.
    r.push_back({.name = "JpegGarbageInsideScan",
                 .make = [] { return JpegWithBytesInScan(Jpeg(64, 64), Garbage(24).replace('\xFF', '\x01')); },
                 .expect = Expect::Refused});
    // Left-over data after the last scan is the same damage seen from the other end. The few
    // bytes the entropy decoder reads ahead before it knows the scan is done pass unseen.
    r.push_back({.name = "JpegGarbageAfterScanData",
                 .make =
                     [] {
                         // size() - 2 is the place just before the end marker, behind the last
                         // coded byte.
                         QByteArray j = Baseline();
                         return j.insert(j.size() - 2, Garbage(64).replace('\xFF', '\x01'));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "JpegThreeBytesAfterScanData",
                 .make =
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(j.size() - 2, QByteArray("\x12\x34\x56", 3));
                     },
                 .expect = Expect::Loads,
                 .width = 48,
                 .height = 40,
                 .reference = SameAsTurbo(Baseline)});
    r.push_back({.name = "JpegStrayBytesBeforeTables",
                 .make =
                     [] {
                         // The explicit length is needed because the first stray byte is zero,
                         // which would end a plain C string.
                         QByteArray j = Baseline();
                         return j.insert(writers::FindMarker(j, 0xDB), QByteArray("\x00\x7F", 2));
                     },
                 .expect = Expect::Loads,
                 .width = 48,
                 .height = 40,
                 .reference = SameAsTurbo(Baseline)});
    // The coded data is intact, but with every step zero each coefficient would come out as 0 and
    // the picture as flat grey.
    r.push_back({.name = "JpegZeroQuantTables",
                 .make = [] { return WithZeroQuantTables(Baseline()); },
                 .expect = Expect::Refused});
    r.push_back({.name = "ProgressiveJpegZeroQuantTables",
                 .make = [] { return WithZeroQuantTables(Jpeg(48, 40, JpegOptions{.progressive = true})); },
                 .expect = Expect::Refused});

    return r;
}

} // namespace loadertable
