// Valid AVIF files from avifenc and ImageMagick, loaded in both storages. Lossless files (4:4:4,
// identity matrix, lossless alpha) must give exactly the pixels they were made from, turned,
// mirrored and cropped as the file says. Lossy files are checked against libaom: ffmpeg decodes the
// same AV1 data with libaom-av1, its planes must equal libavif's exactly (AV1 decoding is
// bit-exact), and this test's own conversion of them to B, G, R (the file's matrix and range,
// bilinear chroma) must be within one step of ours in each channel (two for limited range, whose
// integer steps libavif rounds on the way).

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

// R, G, B, A of a picture, top-down.
struct Rgba {
    // Rows follow each other without padding, so `px` holds 4 * w * h bytes and At needs x and y
    // inside the picture.
    int w = 0, h = 0;
    std::vector<std::uint8_t> px; // 4 a pixel
    const std::uint8_t* At(int x, int y) const { return px.data() + 4 * (std::size_t(y) * w + x); }
};

// Gradients with noise on them, so that chroma differs from pixel to pixel; alpha sweeps 0..255.
Rgba Picture(int w, int h, quint32 seed)
{
    // The seed fixes the whole picture, so a test can compare a file with its source without
    // storing either.
    Lcg r{seed};
    Rgba p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ramp stops at 200 to leave room for the noise, and the sum is capped at 255. The
            // max(1, ...) keeps a picture one pixel wide from dividing by zero.
            p.px.push_back(std::uint8_t(std::min(255u, unsigned(x * 200 / std::max(1, w - 1)) + r.Next(56))));
            p.px.push_back(std::uint8_t(std::min(255u, unsigned(y * 200 / std::max(1, h - 1)) + r.Next(56))));
            p.px.push_back(std::uint8_t(r.Next(256)));
            // The first column is fully transparent and the second opaque, so both extremes occur
            // in each row; further on the value wraps, as in 2 * 37 + 1 * 11 = 85 at (2, 1).
            p.px.push_back(std::uint8_t(x == 0 ? 0 : x == 1 ? 255 : (x * 37 + y * 11) % 256));
        }
    return p;
}

bool WritePng(const Rgba& p, bool alpha, const QString& path)
{
    // Without alpha the fourth byte is dropped, so the encoder sees an opaque picture.
    QImage image(p.w, p.h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* s = p.At(x, y);
            // Going through scanLine matters for three-byte pixels: QImage pads rows to four
            // bytes, so 37 pixels take 112 bytes, not 111.
            std::uint8_t* d = image.scanLine(y) + (alpha ? 4 : 3) * x;
            std::copy_n(s, alpha ? 4 : 3, d);
        }
    return image.save(path, "PNG");
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened looks like an empty one; the callers treat both as a failure.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the picture must look like: the source turned (anticlockwise quarter turns), then mirrored
// (0: top and bottom exchanged, 1: left and right), after the crop.
struct Shape {
    // These must repeat by hand what the case's avifenc arguments ask for, since nothing here
    // reads them back from the file.
    int quarterTurns = 0;
    int mirror = -1;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0; // cropW 0: none
};

// Applies crop, turns and mirror in that order, the order AVIF prescribes. Another order would
// give another picture: mirroring before a quarter turn exchanges the other pair of sides.
Rgba Transformed(const Rgba& in, const Shape& s)
{
    Rgba c = in;
    if (s.cropW > 0) {
        // The rectangle must lie inside the source, as At does not check it.
        c = {s.cropW, s.cropH, {}};
        for (int y = 0; y < s.cropH; ++y)
            for (int x = 0; x < s.cropW; ++x)
                c.px.insert(c.px.end(), in.At(s.cropX + x, s.cropY + y), in.At(s.cropX + x, s.cropY + y) + 4);
    }
    for (int t = 0; t < s.quarterTurns; ++t) { // one turn anticlockwise: the right column becomes the top row
        // Width and height change places with each turn. A 37 x 23 picture becomes 23 x 37, and
        // its new top left pixel comes from (36, 0), the old top right.
        Rgba r{c.h, c.w, {}};
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                r.px.insert(r.px.end(), c.At(c.w - 1 - y, x), c.At(c.w - 1 - y, x) + 4);
        c = r;
    }
    if (s.mirror >= 0) {
        // Built in a second picture, since mirroring in place would overwrite pixels still to be
        // read.
        Rgba m{c.w, c.h, {}};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const std::uint8_t* p = s.mirror == 0 ? c.At(x, c.h - 1 - y) : c.At(c.w - 1 - x, y);
                m.px.insert(m.px.end(), p, p + 4);
            }
        c = m;
    }
    return c;
}

// Says how the file's colour relates to its alpha, and so which formula Composed uses; None
// ignores the source's alpha altogether.
enum class Alpha { None, Straight, Premultiplied };

// Premultiplied colour as avifenc stores it at `depth` bits, read back in 8: round(c * a / max).
int Premultiplied(int c, int a, int depth)
{
    // Each intermediate value is rounded because the file stores whole numbers. At 10 bits c = 200
    // and a = 128 become 802 and 514, their product 802 * 514 / 1023 rounds to 403, and back in 8
    // bits that is 100.
    const double max = (1 << depth) - 1;
    const double cd = std::round(c * max / 255), ad = std::round(a * max / 255);
    return int(std::lround(std::round(cd * ad / max) * 255 / max));
}

// Gives the expected bitmap: the picture laid over the background colour that the decoder is also
// given. `depth` matters to premultiplied files alone.
TImgBitmap Composed(const Rgba& p, Alpha alpha, int depth)
{
    TImgBitmap out(p.w, p.h);
    const int bg[3] = {kBackground.red(), kBackground.green(), kBackground.blue()};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* s = p.At(x, y);
            const int a = s[3];
            std::uint8_t* d = out.ScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                int v = s[c];
                // Adding 127 rounds the division to the nearest value. Alpha 255 gives exactly the
                // source and alpha 0 exactly the background.
                if (alpha == Alpha::Straight)
                    v = (v * a + bg[c] * (255 - a) + 127) / 255;
                else if (alpha == Alpha::Premultiplied)
                    v = std::min(255, Premultiplied(v, a, depth) + ((255 - a) * bg[c] + 127) / 255);
                // The source is R, G, B and the bitmap B, G, R, so channel 0 goes to byte 2.
                d[2 - c] = std::uint8_t(v);
            }
        }
    return out;
}

// Decodes in both storages; every channel of every pixel within `tolerance` of `want`.
void ExpectNear(const QByteArray& data, const TImgBitmap& want, int tolerance)
{
    // An exact match goes to the shared conformance check; the loop below serves the cases that
    // allow a difference.
    if (tolerance == 0) {
        conformance::ExpectLoadsAs(data, "avif", want, kBackground);
        return;
    }
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap got(storage);
        // A failed ASSERT leaves this function, not the test that called it, so it also skips the
        // second storage.
        ASSERT_TRUE(decode::Decode(data, "avif", got, kBackground));
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        // The largest difference and its place are kept, so that a bad picture gives one message
        // per storage instead of one per pixel.
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < want.Height(); ++y)
            for (int x = 0; x < want.Width() * 3; ++x) {
                const int d = std::abs(int(got.ScanLine(y)[x]) - int(want.ScanLine(y)[x]));
                if (d > worst)
                    worst = d, wx = x / 3, wy = y;
            }
        EXPECT_LE(worst, tolerance) << "at " << wx << "," << wy
                                    << (storage == TStorage::Legacy ? " legacy" : " modern");
    }
}

// ---- Lossless files: the source pixels.

struct LosslessCase {
    // `args` tells avifenc what to do and the other fields tell the test what to expect, so the
    // two have to be changed together.
    const char* name;
    int w, h;
    QStringList args; // to avifenc, besides -l
    Alpha alpha = Alpha::None;
    Shape shape = {};
    int frames = 1; // a sequence of that many different pictures; the first is shown
    // Read only for premultiplied cases, so the other 10 and 12 bit cases can leave it at 8.
    int depth = 8;
    // Premultiplied colour above 8 bits is avifenc's own rounding of c * a at that depth, which the
    // test follows only to within a step.
    int tolerance = 0;
};

class AvifLossless : public ::testing::TestWithParam<LosslessCase> {};

// Makes the PNGs, has avifenc pack them losslessly, and compares our decode with the source pixels
// after the same crop, turn, mirror and blend have been worked out here.
TEST_P(AvifLossless, LoadsAsMade)
{
    const LosslessCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args{QStringLiteral("-l")};
    args += c.args;
    std::vector<Rgba> frames;
    for (int f = 0; f < c.frames; ++f) {
        // A different seed for each frame makes the frames distinct, so showing any but the first
        // would fail.
        frames.push_back(Picture(c.w, c.h, quint32(7 + f)));
        const QString png = dir.filePath(QStringLiteral("in%1.png").arg(f));
        ASSERT_TRUE(WritePng(frames.back(), c.alpha != Alpha::None, png));
        args << png;
    }
    const QString avif = dir.filePath(QStringLiteral("out.avif"));
    // avifenc takes its output name last, after the inputs.
    args << avif;
    toolrun::Tool(QStringLiteral("avifenc"), args);
    const QByteArray data = ReadAll(avif);
    ASSERT_FALSE(data.isEmpty());
    // The file opens with a box of size (4 bytes), "ftyp" (4) and then the major brand, which
    // tells a sequence from a still image. This proves that the case made the kind of file it is
    // meant to test.
    EXPECT_EQ(data.mid(8, 4), c.frames > 1 ? QByteArray("avis") : QByteArray("avif"));
    // The geometry comes first and the blend after it, which is possible because alpha travels
    // with its pixel through Transformed.
    ExpectNear(data, Composed(Transformed(frames.front(), c.shape), c.alpha, c.depth), c.tolerance);
}

const QStringList kIrot1{QStringLiteral("--irot"), QStringLiteral("1")};

// Shapes are positional: {1, 0} is one turn and then mirror 0, and {0, -1, 5, 3, 21, 13} is a crop
// with neither turn nor mirror. In the last case the 30 x 15 crop becomes 15 x 30 when turned, and
// is then mirrored left to right. The odd sizes make exchanged dimensions show up. The case's name
// becomes the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, AvifLossless,
    ::testing::Values(
        LosslessCase{"Rgb8", 37, 23, {}}, LosslessCase{"Rgb10", 37, 23, {"-d", "10"}},
        LosslessCase{"Rgb12", 36, 21, {"-d", "12"}}, LosslessCase{"OnePixel", 1, 1, {}},
        LosslessCase{"Alpha8", 37, 23, {}, Alpha::Straight},
        LosslessCase{"Alpha10", 37, 23, {"-d", "10"}, Alpha::Straight},
        LosslessCase{"Alpha12", 37, 23, {"-d", "12"}, Alpha::Straight},
        LosslessCase{"AlphaPremultiplied", 37, 23, {"--premultiply"}, Alpha::Premultiplied},
        LosslessCase{"AlphaPremultiplied10", 37, 23, {"-d", "10", "--premultiply"}, Alpha::Premultiplied, {}, 1, 10, 1},
        LosslessCase{"Grid2x2", 128, 128, {"-g", "2x2"}}, LosslessCase{"Sequence", 37, 23, {}, Alpha::None, {}, 3},
        LosslessCase{"SequenceWithAlpha", 37, 23, {}, Alpha::Straight, {}, 2},
        LosslessCase{"RotatedOnce", 37, 23, kIrot1, Alpha::None, {1}},
        LosslessCase{"RotatedTwice", 37, 23, {"--irot", "2"}, Alpha::None, {2}},
        LosslessCase{"RotatedThrice", 37, 23, {"--irot", "3"}, Alpha::None, {3}},
        LosslessCase{"MirroredTopBottom", 37, 23, {"--imir", "0"}, Alpha::None, {0, 0}},
        LosslessCase{"MirroredLeftRight", 37, 23, {"--imir", "1"}, Alpha::None, {0, 1}},
        LosslessCase{"RotatedThenMirrored", 37, 23, {"--irot", "1", "--imir", "0"}, Alpha::None, {1, 0}},
        LosslessCase{"RotatedWithAlpha", 37, 23, {"--irot", "3"}, Alpha::Straight, {3}},
        LosslessCase{"Cropped", 37, 23, {"--crop", "5,3,21,13"}, Alpha::None, {0, -1, 5, 3, 21, 13}},
        LosslessCase{"CroppedWithAlpha", 37, 23, {"--crop", "4,2,20,11"}, Alpha::Straight, {0, -1, 4, 2, 20, 11}},
        LosslessCase{"CroppedRotatedMirrored",
                     37,
                     23,
                     {"--crop", "2,6,30,15", "--irot", "1", "--imir", "1"},
                     Alpha::None,
                     {1, 1, 2, 6, 30, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lossy files: libaom's planes.

struct Matrix {
    // The weights of red and blue in luma; green's is what remains to 1, so 0.299 and 0.114 leave
    // 0.587.
    double kr, kb;
};
const Matrix kBt601{0.299, 0.114}, kBt709{0.2126, 0.0722}, kBt2020{0.2627, 0.0593};

struct LossyCase {
    // As with the lossless cases, the fields after `args` must describe the file those arguments
    // produce: FromPlanes takes the matrix and range from here, not from the file.
    const char* name;
    int w, h;
    int depth;
    const char* yuv; // 420, 422, 444, 400
    QStringList args;
    Matrix matrix = kBt601;
    bool full = true;
    bool alpha = false; // lossless alpha over lossy colour
    // ImageMagick is not passed `depth` and `yuv`; for its file they state what it is expected to
    // write.
    bool imageMagick = false;
    int frames = 1;
};

// Y, U, V planes as ffmpeg's libaom-av1 decoder writes them, 1 or 2 bytes a sample.
struct Planes {
    // `cw` and `ch` are the size of the chroma planes. Samples keep the file's own depth, rows are
    // unpadded, and a monochrome picture leaves `u` and `v` empty.
    int w = 0, h = 0, cw = 0, ch = 0, depth = 8;
    bool mono = false;
    std::vector<int> y, u, v;
};

// Names the format in ffmpeg's way: 8 bit 4:2:0 is yuv420p, 10 bit is yuv420p10le, and monochrome
// is gray or gray10le. It has to match the file, or ffmpeg would convert the samples and they
// would no longer be the decoder's own.
QString PixelFormat(const LossyCase& c)
{
    QString f = QString::fromLatin1(c.yuv) == QLatin1String("400") ? QStringLiteral("gray")
                                                                   : QStringLiteral("yuv%1p").arg(c.yuv);
    if (c.depth > 8)
        f += QStringLiteral("%1le").arg(c.depth);
    return f;
}

Planes AomPlanes(const QString& avif, const LossyCase& c, const QString& rawPath)
{
    // The decoder is named before the input so that it applies to reading; one frame of the first
    // video stream is written, without any header.
    toolrun::Tool(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-c:v", "libaom-av1", "-i", avif, "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo",
                   "-pix_fmt", PixelFormat(c), "-y", rawPath});
    const QByteArray raw = ReadAll(rawPath);
    Planes p;
    p.w = c.w, p.h = c.h, p.depth = c.depth;
    const QString yuv = QString::fromLatin1(c.yuv);
    p.mono = yuv == QLatin1String("400");
    // Odd sizes round up: 37 x 23 has chroma of 19 x 12 in 4:2:0 and 19 x 23 in 4:2:2.
    p.cw = yuv == QLatin1String("444") ? c.w : (c.w + 1) / 2;
    p.ch = yuv == QLatin1String("420") ? (c.h + 1) / 2 : c.h;
    const int bytes = c.depth > 8 ? 2 : 1;
    // For 37 x 23 in 4:2:0 that is 851 + 2 * 228 = 1307 bytes at 8 bits and 2614 above.
    const qsizetype want = qsizetype(p.w * p.h + (p.mono ? 0 : 2 * p.cw * p.ch)) * bytes;
    if (raw.size() != want) {
        // ASSERT cannot be used in a function that returns a value. The empty planes returned here
        // make the caller stop.
        ADD_FAILURE() << "ffmpeg wrote " << raw.size() << " bytes, not " << want;
        return {};
    }
    const auto* s = reinterpret_cast<const std::uint8_t*>(raw.constData());
    // Each call moves `s` on, so the planes must be taken in the order of the file: Y, U, V.
    // Two-byte samples have the low byte first, so 34 02 is 0x234 = 564.
    auto take = [&](std::vector<int>& plane, int n) {
        for (int i = 0; i < n; ++i, s += bytes)
            plane.push_back(bytes == 2 ? s[0] | s[1] << 8 : s[0]);
    };
    take(p.y, p.w * p.h);
    if (!p.mono) {
        take(p.u, p.cw * p.ch);
        take(p.v, p.cw * p.ch);
    }
    return p;
}

// libavif's own decode of the same file must hold the same planes.
void ExpectSamePlanes(const QByteArray& data, const Planes& aom)
{
    avifDecoder* d = avifDecoderCreate();
    avifImage* image = avifImageCreateEmpty();
    // ffmpeg used libaom, so libavif is told to use dav1d: the comparison is then between two
    // independent decoders.
    d->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    ASSERT_EQ(avifDecoderReadMemory(d, image, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                    std::size_t(data.size())),
              AVIF_RESULT_OK);
    auto sample = [&](int plane, int x, int y) {
        // Row steps are in bytes and may include padding, so the row is found first and read as 16
        // bit samples after that.
        const std::uint8_t* row = image->yuvPlanes[plane] + std::size_t(y) * image->yuvRowBytes[plane];
        return image->depth > 8 ? int(reinterpret_cast<const std::uint16_t*>(row)[x]) : int(row[x]);
    };
    EXPECT_EQ(int(image->depth), aom.depth);
    EXPECT_EQ(int(image->width), aom.w);
    // Differences are counted and checked once, which keeps a wrong plane from printing a message
    // per sample.
    int differ = 0;
    for (int y = 0; y < aom.h; ++y)
        for (int x = 0; x < aom.w; ++x)
            differ += sample(AVIF_CHAN_Y, x, y) != aom.y[std::size_t(y * aom.w + x)];
    // A monochrome image has no chroma planes to read, so the loop condition ends it at once.
    for (int y = 0; !aom.mono && y < aom.ch; ++y)
        for (int x = 0; x < aom.cw; ++x) {
            differ += sample(AVIF_CHAN_U, x, y) != aom.u[std::size_t(y * aom.cw + x)];
            differ += sample(AVIF_CHAN_V, x, y) != aom.v[std::size_t(y * aom.cw + x)];
        }
    EXPECT_EQ(differ, 0) << "samples that differ from libaom's";
    avifImageDestroy(image);
    avifDecoderDestroy(d);
}

// Chroma at luma (x, y): the nearest chroma sample 3/4, its neighbour on the side of (x, y) 1/4,
// in each subsampled direction (chroma centred between two luma samples), the edges repeated.
double Chroma(const std::vector<int>& plane, const Planes& p, int x, int y)
{
    const bool sx = p.cw != p.w, sy = p.ch != p.h;
    // Gives the two chroma positions to mix for luma position i. Positions 4 and 5 both belong to
    // sample 2, but 4 leans towards sample 1 and 5 towards 3. At the edges the neighbour is
    // clamped to the sample itself, so position 0 gives {0, 0}.
    auto near = [](int i, bool sub, int n) {
        if (!sub)
            return std::pair{i, i};
        const int c = i / 2;
        const int other = i % 2 == 0 ? std::max(c - 1, 0) : std::min(c + 1, n - 1);
        return std::pair{c, other};
    };
    const auto [x0, x1] = near(x, sx, p.cw);
    const auto [y0, y1] = near(y, sy, p.ch);
    auto at = [&](int cx, int cy) { return double(plane[std::size_t(cy * p.cw + cx)]); };
    // In 4:2:0 the four weights are 9/16, 3/16, 3/16 and 1/16. In a direction that is not
    // subsampled the weight is 1 and the second sample counts for nothing.
    const double wx = sx ? 0.75 : 1, wy = sy ? 0.75 : 1;
    return wx * wy * at(x0, y0) + (1 - wx) * wy * at(x1, y0) + wx * (1 - wy) * at(x0, y1)
        + (1 - wx) * (1 - wy) * at(x1, y1);
}

// Works out the expected bitmap from the planes in floating point, rounding once per channel. It
// is written apart from the decoder under test, so an error in one is not repeated in the other.
TImgBitmap FromPlanes(const Planes& p, const LossyCase& c, const Rgba& source)
{
    TImgBitmap out(p.w, p.h);
    // `scale` carries 8 bit range limits to the file's depth: it is 1 at 8 bits, 4 at 10 and 16 at
    // 12.
    const double max = (1 << p.depth) - 1, scale = double(1 << (p.depth - 8));
    const double kr = c.matrix.kr, kb = c.matrix.kb, kg = 1 - kr - kb;
    const int bg[3] = {kBackground.red(), kBackground.green(), kBackground.blue()};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double yv = p.y[std::size_t(y * p.w + x)];
            // Limited range puts black at 16 and white at 235, times `scale`: at 10 bits 940 gives
            // (940 - 64) / 876 = 1.
            double Y = c.full ? yv / max : (yv - 16 * scale) / (219 * scale);
            double cb = 0, cr = 0;
            if (!p.mono) {
                const double u = Chroma(p.u, p, x, y), v = Chroma(p.v, p, x, y);
                // Chroma is centred on no colour, which is 128 at 8 bits and 512 at 10, and comes
                // out as roughly -0.5 to 0.5.
                cb = c.full ? (u - (max + 1) / 2) / max : (u - 128 * scale) / (224 * scale);
                cr = c.full ? (v - (max + 1) / 2) / max : (v - 128 * scale) / (224 * scale);
            }
            // Limited files can hold luma beyond black and white; it is cut off before chroma is
            // added, because cutting only the final sum would give other colours.
            Y = std::clamp(Y, 0.0, 1.0);
            // These follow from the luma weights: for BT.601 red is Y + 1.402 * cr and blue Y +
            // 1.772 * cb. In a monochrome file cb and cr stay 0, so all three equal Y.
            const double rgb[3] = {Y + 2 * (1 - kr) * cr, Y - (2 * kr * (1 - kr) * cr + 2 * kb * (1 - kb) * cb) / kg,
                                   Y + 2 * (1 - kb) * cb};
            std::uint8_t* d = out.ScanLine(y) + 3 * x;
            for (int k = 0; k < 3; ++k) {
                int v = int(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255));
                if (c.alpha) {
                    // Alpha is taken from the source picture, which holds only because the test
                    // has it stored without loss.
                    const int a = source.At(x, y)[3];
                    v = (v * a + bg[k] * (255 - a) + 127) / 255;
                }
                d[2 - k] = std::uint8_t(v);
            }
        }
    return out;
}

class AvifLossy : public ::testing::TestWithParam<LossyCase> {};

// Encodes with loss, then checks in two stages: the decoded planes against libaom's, and the final
// pixels against this test's conversion of those planes. A failure of the second stage alone
// points at conversion or blending, not at AV1 decoding.
TEST_P(AvifLossy, LoadsAsLibaomDecodes)
{
    const LossyCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Rgba source = Picture(c.w, c.h, 3);
    const QString avif = dir.filePath(QStringLiteral("out.avif"));
    QStringList inputs;
    for (int f = 0; f < c.frames; ++f) {
        const QString png = dir.filePath(QStringLiteral("in%1.png").arg(f));
        // Later frames use other seeds, so a wrong frame cannot pass for the first; the first is
        // kept in `source` for its alpha.
        ASSERT_TRUE(WritePng(f == 0 ? source : Picture(c.w, c.h, quint32(f + 30)), c.alpha, png));
        inputs << png;
    }
    if (c.imageMagick) {
        toolrun::Tool(QStringLiteral("convert-im6.q16"), QStringList{inputs.front()} + c.args + QStringList{avif});
    } else {
        // avifenc's quantizer runs from 0, lossless, to 63; this range makes the colour clearly
        // lossy.
        QStringList args{"-d", QString::number(c.depth), "-y", QString::fromLatin1(c.yuv), "--min", "18", "--max",
                         "30"};
        // Quantizer 0 at both ends keeps alpha lossless, as FromPlanes needs.
        if (c.alpha)
            args << "--minalpha"
                 << "0"
                 << "--maxalpha"
                 << "0";
        toolrun::Tool(QStringLiteral("avifenc"), args + c.args + inputs + QStringList{avif});
    }
    const QByteArray data = ReadAll(avif);
    ASSERT_FALSE(data.isEmpty());
    const Planes planes = AomPlanes(avif, c, dir.filePath(QStringLiteral("aom.yuv")));
    // Stops here when AomPlanes has failed, since the comparisons below index the planes without
    // checking their size.
    ASSERT_FALSE(planes.y.empty());
    ExpectSamePlanes(data, planes);
    ExpectNear(data, FromPlanes(planes, c, source), c.full ? 1 : 2);
}

const QStringList kLimited{QStringLiteral("-r"), QStringLiteral("l")};
// The three numbers are primaries, transfer and matrix. The last decides the conversion to R, G,
// B, so it must agree with the case's `matrix`: 1 is BT.709 and 9 is BT.2020.
const QStringList kCicp709{QStringLiteral("--cicp"), QStringLiteral("1/1/1")};

// The values after the arguments are matrix, full range, alpha, ImageMagick and frame count. Odd
// sizes such as 37 x 23 exercise chroma planes that are rounded up and the repeated edge samples
// in Chroma.
INSTANTIATE_TEST_SUITE_P(
    Files, AvifLossy,
    ::testing::Values(LossyCase{"Yuv420", 37, 23, 8, "420", {}}, LossyCase{"Yuv422", 37, 23, 8, "422", {}},
                      LossyCase{"Yuv444", 37, 23, 8, "444", {}}, LossyCase{"Monochrome", 37, 23, 8, "400", {}},
                      LossyCase{"Yuv420Bits10", 37, 23, 10, "420", {}},
                      LossyCase{"Yuv422Bits12", 38, 22, 12, "422", {}},
                      LossyCase{"Yuv444Bits12", 20, 31, 12, "444", {}},
                      LossyCase{"MonochromeBits10", 37, 23, 10, "400", {}},
                      LossyCase{"Yuv420Limited", 37, 23, 8, "420", kLimited, kBt601, false},
                      LossyCase{"Yuv444Bits10Limited", 37, 23, 10, "444", kLimited, kBt601, false},
                      LossyCase{"Yuv420Bt709", 37, 23, 8, "420", kCicp709, kBt709},
                      LossyCase{"Yuv422Bt709Limited", 37, 23, 8, "422", kCicp709 + kLimited, kBt709, false},
                      LossyCase{"Yuv420Bt2020", 37, 23, 10, "420", {"--cicp", "9/16/9"}, kBt2020},
                      LossyCase{"Yuv420Alpha", 37, 23, 8, "420", {}, kBt601, true, true},
                      LossyCase{"Yuv420Sequence", 37, 23, 8, "420", {}, kBt601, true, false, false, 3},
                      LossyCase{"ImageMagick", 40, 24, 8, "420", {"-quality", "60"}, kBt601, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
