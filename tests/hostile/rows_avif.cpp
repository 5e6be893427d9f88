// AVIF rows: files from libavif's own writer (AV1 through libaom, lossless, so that a file that
// loads can be held to the pixels it was made from), cut at every box, with lying sizes, offsets and
// counts, and under other formats' magic bytes.

#include "hostile/loadertable.h"

#include <QByteArray>
#include <QtEndian>

#include <avif/avif.h>

#include <cstdint>
#include <map>
#include <string>

using namespace loadertable;

namespace {

// R, G, B, A of pixel (x, y) of the rows' picture.
void Pixel(int x, int y, int frame, std::uint8_t rgba[4])
{
    // Sums past 255 wrap: red at x = 15 is 225 in frame 0, but 305, stored as 49, in frame 2. The
    // frame number changes red alone, by 40 a frame, which is what tells one frame of a sequence
    // from another.
    rgba[0] = std::uint8_t(30 + 13 * x + 40 * frame);
    rgba[1] = std::uint8_t(200 - 9 * y);
    rgba[2] = std::uint8_t((x * y * 7) ^ 0x5A);
    rgba[3] = std::uint8_t(x * 23 + y * 5);
}

// Describes one picture to both Encode and MadeReference, so a row must give both the same size,
// alpha and flat for file and reference to agree.
struct Made {
    int w = 16, h = 12;
    bool alpha = false;
    int frames = 1;
    bool flat = false; // one grey: a large picture in a few bytes
};

// Lossless, 4:4:4, identity matrix; a sequence for frames > 1.
QByteArray Encode(const Made& m)
{
    // Stays empty if a picture can't be converted, added or finished, so a failed encode yields an
    // empty file rather than a partial one.
    QByteArray out;
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    // Equal minimum and maximum leave the encoder no choice of quantizer. Lossless coding alone
    // would not keep the RGB values: the identity matrix, full range and 4:4:4 below are needed as
    // well.
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    bool ok = true;
    for (int f = 0; f < m.frames && ok; ++f) {
        avifImage* image = avifImageCreate(std::uint32_t(m.w), std::uint32_t(m.h), 8, AVIF_PIXEL_FORMAT_YUV444);
        // Identity stores green, blue and red as the three planes with no colour arithmetic, so
        // nothing is rounded on the way in. It needs 4:4:4, as subsampling would merge
        // neighbouring pixels.
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
        image->yuvRange = AVIF_RANGE_FULL;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        // Must come before the allocation, which works out the row size from the format. The byte
        // count per pixel used below has to match it.
        rgb.format = m.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        const int bytes = m.alpha ? 4 : 3;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                std::uint8_t px[4];
                Pixel(x, y, f, px);
                // Alpha is left as Pixel made it; flat evens out just the three colours.
                // MadeReference does the same.
                if (m.flat)
                    px[0] = px[1] = px[2] = 128;
                std::copy_n(px, bytes, rgb.pixels + std::size_t(y) * rgb.rowBytes + std::size_t(x) * bytes);
            }
        // The first failure ends the loop through ok. A lone picture is flagged as single so that
        // it becomes a still; frames of a sequence must go in without that flag, each lasting one
        // timescale unit.
        ok = avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK
            && avifEncoderAddImage(encoder, image, 1,
                                   m.frames == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE)
                == AVIF_RESULT_OK;
        // Both are freed on failure too, and before avifEncoderFinish runs: the encoder needs
        // neither once the frame has been added.
        avifRGBImageFreePixels(&rgb);
        avifImageDestroy(image);
    }
    // Starts out empty so that the avifRWDataFree below is valid even when avifEncoderFinish was
    // never reached.
    avifRWData data = AVIF_DATA_EMPTY;
    if (ok && avifEncoderFinish(encoder, &data) == AVIF_RESULT_OK)
        out = QByteArray(reinterpret_cast<const char*>(data.data), qsizetype(data.size));
    avifRWDataFree(&data);
    avifEncoderDestroy(encoder);
    return out;
}

const QByteArray& Still()
{
    // Encoded on first use and then kept, since the table runs each row several times. Rows that
    // damage the file work on a copy, so this one must stay unchanged.
    static const QByteArray file = Encode({});
    return file;
}
const QByteArray& WithAlpha()
{
    static const QByteArray file = Encode({.alpha = true});
    return file;
}
const QByteArray& Sequence()
{
    static const QByteArray file = Encode({.frames = 3});
    return file;
}

TImgBitmap MadeReference(const Made& m, QColor background)
{
    TImgBitmap out(m.w, m.h);
    // In R, G, B order to match px, not the bitmap's B, G, R.
    const int bg[3] = {background.red(), background.green(), background.blue()};
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            std::uint8_t px[4];
            // Frame 0 whatever m.frames says, because a sequence is expected to load as its first
            // frame.
            Pixel(x, y, 0, px);
            if (m.flat)
                px[0] = px[1] = px[2] = 128;
            // 2 - c turns R, G, B into the bitmap's B, G, R. Alpha blends over the background, and
            // the 127 rounds to nearest: at (1, 0) red is 43 and alpha 23, so over white it gives
            // (43 * 23 + 255 * 232 + 127) / 255 = 236.
            for (int c = 0; c < 3; ++c)
                out.ScanLine(y)[3 * x + 2 - c] =
                    m.alpha ? std::uint8_t((px[c] * px[3] + bg[c] * (255 - px[3]) + 127) / 255) : px[c];
        }
    return out;
}

// Where the box of `type` starts (its size field), the first one at or after `from`; -1 if none.
qsizetype BoxAt(const QByteArray& file, const char* type, qsizetype from = 0)
{
    // A box is a 4-byte size and then its type, hence the 4 added here and taken off below. This
    // is a plain byte search, not a walk through the boxes, so nested boxes are found without
    // opening their parents.
    const qsizetype at = file.indexOf(QByteArray(type, 4), from + 4);
    return at < 0 ? -1 : at - 4;
}

QByteArray Cut(const QByteArray& file, qsizetype size)
{
    // A negative size is BoxAt's -1 for a box that isn't there.
    return size < 0 ? QByteArray() : file.left(size);
}

QByteArray Be32At(QByteArray file, qsizetype at, quint32 value)
{
    // A field that doesn't lie wholly inside the file is left alone, and the file comes back
    // unchanged.
    if (at >= 0 && at + 4 <= file.size())
        qToBigEndian(value, file.data() + at);
    return file;
}

// The still picture with its `ispe` saying width x height.
QByteArray WithSize(quint32 width, quint32 height)
{
    // After the box's size, type and version with flags, 4 bytes each, come the width at 12 and
    // the height at 16. The AV1 data keeps its own 16 x 12.
    const qsizetype ispe = BoxAt(Still(), "ispe");
    return Be32At(Be32At(Still(), ispe + 12, width), ispe + 16, height);
}

// iloc version 0 with 4-byte offsets and lengths, one item of one extent, as libavif writes it:
// the extent's offset and length fields.
qsizetype ExtentOffsetField(const QByteArray& file)
{
    // 12 bytes of size, type and version with flags, then 2 each for the field widths, the item
    // count, the item's ID, its data reference and its extent count: 22 in all. The extent's
    // length follows 4 bytes after its offset.
    return BoxAt(file, "iloc") + 12 + 2 + 2 + 2 + 2 + 2;
}

// 12 x 9, 10 bits, identity matrix, every sample (alpha too) a value that no 8-bit one scales to, so
// that each is rounded to 8 bits on its own: round(v * 255 / 1023).
int Sample10(int x, int y, int plane)
{
    // Planes 0 to 2 are Y, U and V, and 3 is alpha. The remainder keeps samples within 0 to 1023:
    // at (11, 8) alpha is 979 + 328 + 789 + 2 = 2098, stored as 50.
    return (x * 89 + y * 41 + plane * 263 + 2) % 1024;
}

QByteArray Encode10BitWithAlpha()
{
    // The planes are filled directly instead of through avifImageRGBToYUV, so the file holds
    // exactly the samples that Sample10 gives and the reference can be computed from them.
    avifImage* image = avifImageCreate(12, 9, 10, AVIF_PIXEL_FORMAT_YUV444);
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    image->yuvRange = AVIF_RANGE_FULL;
    QByteArray out;
    if (avifImageAllocatePlanes(image, AVIF_PLANES_ALL) == AVIF_RESULT_OK) {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                // yuvRowBytes counts bytes, so the row is reached before the cast to 16-bit
                // samples; stepping after it would go twice as far.
                for (int p = 0; p < 3; ++p)
                    reinterpret_cast<std::uint16_t*>(image->yuvPlanes[p] + y * image->yuvRowBytes[p])[x] =
                        std::uint16_t(Sample10(x, y, p));
                reinterpret_cast<std::uint16_t*>(image->alphaPlane + y * image->alphaRowBytes)[x] =
                    std::uint16_t(Sample10(x, y, 3));
            }
        avifEncoder* encoder = avifEncoderCreate();
        encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
        encoder->speed = AVIF_SPEED_FASTEST;
        encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
        encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
        avifRWData data = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, image, &data) == AVIF_RESULT_OK)
            out = QByteArray(reinterpret_cast<const char*>(data.data), qsizetype(data.size));
        avifRWDataFree(&data);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(image);
    return out;
}

TImgBitmap Reference10BitWithAlpha(QColor background)
{
    TImgBitmap out(12, 9);
    // Adding 511, half the divisor rounded down, rounds to nearest: 265 becomes 68086 / 1023 = 66,
    // and 1023 becomes 255.
    auto to8 = [](int v) { return (v * 255 + 511) / 1023; };
    // In B, G, R order, unlike in MadeReference, so c indexes the background, the colour and the
    // bitmap alike.
    const int bg[3] = {background.blue(), background.green(), background.red()};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            // Identity: Y is green, U blue, V red.
            const int colour[3] = {to8(Sample10(x, y, 1)), to8(Sample10(x, y, 0)), to8(Sample10(x, y, 2))};
            // Alpha is rounded to 8 bits before blending, as the colours are. Blending at 10 bits
            // and rounding once could differ by a step, and this row has no tolerance.
            const int a = to8(Sample10(x, y, 3));
            for (int c = 0; c < 3; ++c)
                out.ScanLine(y)[3 * x + c] = std::uint8_t((colour[c] * a + bg[c] * (255 - a) + 127) / 255);
        }
    return out;
}

} // namespace

std::vector<Row> loadertable::AvifRows()
{
    // Files are made when a test calls make, not while this list is built. Rows with a reference
    // leave tolerance at 0, so their pixels must match exactly. Refused rows leave message empty,
    // and the table compares it, so an exception with a message fails them.
    std::vector<Row> r;
    r.push_back({.name = "AvifLoads",
                 .make = [] { return Still(); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor bg) { return MadeReference({}, bg); }});
    r.push_back({.name = "AvifWithAlphaLoads",
                 .make = [] { return WithAlpha(); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor bg) { return MadeReference({.alpha = true}, bg); }});
    r.push_back({.name = "Avif10BitWithAlphaLoads",
                 .make = [] { return Encode10BitWithAlpha(); },
                 .expect = Expect::Loads,
                 .width = 12,
                 .height = 9,
                 .reference = Reference10BitWithAlpha});
    // Shares the still's reference, since frame 0 has the same pixels. A later frame would show in
    // red: 70 instead of 30 at (0, 0) for the second.
    r.push_back({.name = "AvifSequenceLoadsItsFirstFrame",
                 .make = [] { return Sequence(); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor bg) { return MadeReference({}, bg); }});
    // A large flat picture in a few hundred bytes: within the limits, it loads.
    r.push_back({.name = "AvifLargeFlatPicture",
                 .make = [] { return Encode({.w = 4000, .h = 3000, .flat = true}); },
                 .expect = Expect::Loads,
                 .width = 4000,
                 .height = 3000,
                 .reference = [](QColor bg) { return MadeReference({.w = 4000, .h = 3000, .flat = true}, bg); }});

    // Cut at the start of every box, in the middle of the AV1 data, a byte short.
    for (const char* box : {"meta", "hdlr", "pitm", "iloc", "iinf", "infe", "iprp", "ipco", "ispe", "pixi", "av1C",
                            "colr", "ipma", "mdat"}) {
        // Row keeps a bare pointer to its name, so the strings must outlive this function. A map's
        // nodes don't move as more are added, which keeps the earlier pointers valid.
        static std::map<std::string, std::string> names;
        const std::string& name = names[box] = std::string("AvifCutAt_") + box;
        r.push_back({.name = name.c_str(),
                     .make = [box] { return Cut(Still(), BoxAt(Still(), box)); },
                     .expect = Expect::Refused});
    }
    r.push_back({.name = "AvifCutAfterFtyp",
                 .make = [] { return Cut(Still(), BoxAt(Still(), "meta")); },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifCutMidAv1Data",
                 .make =
                     [] {
                         const qsizetype mdat = BoxAt(Still(), "mdat");
                         // Keeps half the bytes from the start of mdat on: with mdat at 300 in a
                         // file of 500, the cut falls at 400. The boxes before mdat stay whole and
                         // describe data that is no longer all there.
                         return Cut(Still(), mdat + (Still().size() - mdat) / 2);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifOneByteShort",
                 .make = [] { return Cut(Still(), Still().size() - 1); },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifWithAlphaOneByteShort",
                 .make = [] { return Cut(WithAlpha(), WithAlpha().size() - 1); },
                 .expect = Expect::Refused});
    // The first frame is whole; the later ones are lost.
    r.push_back({.name = "AvifSequenceCutInItsLastFrame",
                 .make = [] { return Cut(Sequence(), Sequence().size() - 3); },
                 .expect = Expect::Refused});
    // Three bytes are too few for even the 8-byte header of another box. The length is given
    // because the literal consists of zeros.
    r.push_back({.name = "AvifTrailingBytes",
                 .make = [] { return Still() + QByteArray("\0\0\0", 3); },
                 .expect = Expect::Refused});

    // Lying sizes.
    r.push_back({.name = "AvifMetaLongerThanTheFile",
                 .make = [] { return Be32At(Still(), BoxAt(Still(), "meta"), quint32(Still().size())); },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifMdatLongerThanTheFile",
                 .make =
                     [] {
                         const qsizetype mdat = BoxAt(Still(), "mdat");
                         // The distance from mdat to the end of the file, plus one: the smallest
                         // lie that reaches past the end.
                         return Be32At(Still(), mdat, quint32(Still().size() - mdat + 1));
                     },
                 .expect = Expect::Refused});
    // 4 is less than the 8 bytes of size and type. Sizes 0 and 1 would not do, as they have
    // meanings of their own: up to the end of the file, and a 64-bit size to follow.
    r.push_back({.name = "AvifBoxSizeBelowItsHeader",
                 .make = [] { return Be32At(Still(), BoxAt(Still(), "meta"), 4); },
                 .expect = Expect::Refused});
    // libavif scales an AV1 frame to the size its `ispe` declares; within the limits that loads.
    r.push_back({.name = "AvifIspeLargerThanTheFrame",
                 .make = [] { return WithSize(64, 48); },
                 .expect = Expect::Loads,
                 .width = 64,
                 .height = 48});
    // No reference here, so the table checks the size and the row padding but not what the scaled
    // pixels look like.
    r.push_back({.name = "AvifIspeSmallerThanTheFrame",
                 .make = [] { return WithSize(8, 6); },
                 .expect = Expect::Loads,
                 .width = 8,
                 .height = 6});
    // 30 million pixels declared for a frame of 16 x 12, still under the limit of 100 million.
    r.push_back({.name = "AvifIspeBombInsideTheLimits",
                 .make = [] { return WithSize(6000, 5000); },
                 .expect = Expect::Loads,
                 .width = 6000,
                 .height = 5000});
    r.push_back({.name = "AvifIspeZero", .make = [] { return WithSize(0, 0); }, .expect = Expect::Refused});
    // 120 million pixels with both sides allowed, so the pixel count alone is exceeded. The next
    // row is the reverse: 700000 pixels, but one side over 65535.
    r.push_back(
        {.name = "AvifIspeOverTheLimit",
         .make = [] { return WithSize(12000, 10000); },
         .expect = Expect::Throws,
         .message = "Image too large: 12000 x 10000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    r.push_back(
        {.name = "AvifIspeWiderThanASide",
         .make = [] { return WithSize(70000, 10); },
         .expect = Expect::Throws,
         .message = "Image too large: 70000 x 10 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // Past libavif's own largest picture its parser refuses the file before the size can be read.
    r.push_back(
        {.name = "AvifIspeFarOverTheLimit", .make = [] { return WithSize(60000, 60000); }, .expect = Expect::Refused});
    // Offsets and lengths past the end.
    r.push_back({.name = "AvifExtentPastTheEnd",
                 .make = [] { return Be32At(Still(), ExtentOffsetField(Still()), quint32(Still().size() + 100)); },
                 .expect = Expect::Refused});
    // The offset stays right, but a length of the whole file counted from there ends past the last
    // byte.
    r.push_back({.name = "AvifExtentLongerThanTheFile",
                 .make = [] { return Be32At(Still(), ExtentOffsetField(Still()) + 4, quint32(Still().size())); },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifPrimaryItemMissing",
                 .make =
                     [] {
                         QByteArray f = Still();
                         // The 16-bit item ID follows the size, type and version with flags, 12
                         // bytes in all.
                         qToBigEndian(quint16(9), f.data() + BoxAt(f, "pitm") + 12); // no item 9
                         return f;
                     },
                 .expect = Expect::Refused});

    // Brands and magic bytes that lie.
    r.push_back({.name = "AvifBrandsNamingNoAvif",
                 .make =
                     [] {
                         QByteArray f = Still();
                         const int ftypEnd = int(qFromBigEndian<quint32>(f.constData()));
                         // The major brand is at 8 and the compatible brands start at 16. The 4
                         // bytes at 12 are the minor version, not a brand, and are kept. The box
                         // keeps its length, so later offsets still hold.
                         for (int at = 8; at + 4 <= ftypEnd; at += 4)
                             if (at != 12)
                                 f.replace(at, 4, "mp41");
                         return f;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifFtypOverPngData",
                 .make =
                     [] {
                         // The ftyp box is kept whole. The 29 bytes are the PNG signature (8), the
                         // chunk's length and type (8) and IHDR's data (13) for a 16 x 12 picture;
                         // the count is needed because of the zeros inside.
                         return Still().left(int(qFromBigEndian<quint32>(Still().constData())))
                             + QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x0C\x08\x02\0\0\0", 29);
                     },
                 .expect = Expect::Refused});
    // The four bytes in front also shift the data away from the offset in iloc, which counts from
    // the start of the file.
    r.push_back({.name = "AvifAfterJpegMagic",
                 .make = [] { return QByteArray("\xFF\xD8\xFF\xE0", 4) + Still(); },
                 .expect = Expect::Refused});
    r.push_back({.name = "AvifAfterGifMagic",
                 .make = [] { return QByteArray("GIF89a") + Still(); },
                 .expect = Expect::Refused});
    return r;
}
