// Valid WebP files from encoders that are not ours (cwebp, img2webp, webpmux, ImageMagick, Pillow),
// loaded in both storages. Lossless files must give exactly the pixels the test put in, alpha laid
// over the background. Lossy files are compared with ffmpeg's own WebP decoder: its Y, U, V (and A)
// planes must equal libwebp's bit for bit, and the picture must be those planes turned into B, G, R
// here (BT.601 studio range, chroma interpolated between the centred samples) within kLossyTolerance.
// The first frame of an animated file lies on its canvas; elsewhere the canvas shows the background.

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

// libwebp rounds the interpolated chroma to 8 bits and converts in 14-bit fixed point; the
// reference does both in floating point.
constexpr int kLossyTolerance = 2;

enum class Pattern { Smooth, Noise };
enum class Alpha { None, Opaque, Varied }; // no alpha channel; one that is all 255; every kind of value

// R, G, B, A a pixel, top row first.
struct Picture {
    int width = 0, height = 0;
    Alpha alpha = Alpha::None;
    std::vector<std::uint8_t> rgba;
};

Picture MakePicture(int w, int h, Pattern pattern, Alpha alpha, quint32 seed)
{
    Picture p{w, h, alpha, {}};
    Lcg r{seed};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (pattern == Pattern::Noise) {
                for (int k = 0; k < 3; ++k)
                    p.rgba.push_back(std::uint8_t(r.Next(256)));
            } else {
                p.rgba.push_back(std::uint8_t(128 + 120 * std::sin(x * 0.11 + seed)));
                p.rgba.push_back(std::uint8_t(128 + 120 * std::cos(y * 0.13 + x * 0.05)));
                p.rgba.push_back(std::uint8_t((x * 255) / std::max(1, w - 1)));
            }
            // Fully transparent and opaque stretches, and everything between.
            const unsigned a = (x + y) % 7 == 0 ? 0 : (x * 3 + y) % 5 == 0 ? 255 : r.Next(256);
            p.rgba.push_back(std::uint8_t(alpha == Alpha::Varied ? a : 255));
        }
    return p;
}

std::uint8_t Over(unsigned colour, unsigned a, unsigned background)
{
    return std::uint8_t((colour * a + background * (255 - a) + 127) / 255);
}

// The picture at (left, top) on a canvas of the background.
TImgBitmap OnCanvas(const Picture& p, int canvasWidth, int canvasHeight, int left, int top)
{
    TImgBitmap out(canvasWidth, canvasHeight);
    out.Fill(kBackground);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* s = &p.rgba[std::size_t(y * p.width + x) * 4];
            std::uint8_t* d = out.ScanLine(top + y) + 3 * (left + x);
            d[0] = Over(s[2], s[3], unsigned(kBackground.blue()));
            d[1] = Over(s[1], s[3], unsigned(kBackground.green()));
            d[2] = Over(s[0], s[3], unsigned(kBackground.red()));
        }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PPM, or a PAM with R, G, B, A when the picture has an alpha channel.
QString WriteSource(const QDir& dir, const QString& name, const Picture& p)
{
    QByteArray bytes;
    if (p.alpha == Alpha::None) {
        bytes = "P6\n" + QByteArray::number(p.width) + " " + QByteArray::number(p.height) + "\n255\n";
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            bytes.append(reinterpret_cast<const char*>(&p.rgba[i]), 3);
    } else {
        bytes = "P7\nWIDTH " + QByteArray::number(p.width) + "\nHEIGHT " + QByteArray::number(p.height)
            + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        bytes.append(reinterpret_cast<const char*>(p.rgba.data()), qsizetype(p.rgba.size()));
    }
    const QString path = dir.filePath(name + (p.alpha == Alpha::None ? ".ppm" : ".pam"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
}

// The picture WriteSource wrote, read back.
Picture ReadSource(const QString& path)
{
    const QByteArray bytes = ReadAll(path);
    Picture p;
    const bool pam = bytes.startsWith("P7");
    const QList<QByteArray> words = bytes.left(bytes.indexOf(pam ? "ENDHDR\n" : "255\n")).simplified().split(' ');
    p.width = words.value(pam ? 2 : 1).toInt();
    p.height = words.value(pam ? 4 : 2).toInt();
    p.alpha = pam ? Alpha::Varied : Alpha::None;
    const int channels = pam ? 4 : 3;
    const qsizetype at = bytes.size() - qsizetype(p.width) * p.height * channels;
    for (qsizetype i = at; i < bytes.size(); i += channels) {
        for (int k = 0; k < 3; ++k)
            p.rgba.push_back(std::uint8_t(bytes[i + k]));
        p.rgba.push_back(pam ? std::uint8_t(bytes[i + 3]) : 255);
    }
    return p;
}

// ffmpeg's own WebP decoder (libavcodec's, not libwebp): the planes of a still lossy file.
struct Planes {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v, a; // a: empty without alpha
};

Planes FfmpegPlanes(const QString& path, int width, int height, bool alpha)
{
    const QByteArray raw = toolrun::Tool(
        QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-c:v", "webp", "-i", path, "-f", "rawvideo", "-pix_fmt", alpha ? "yuva420p" : "yuv420p", "-"});
    Planes p;
    p.width = width, p.height = height;
    const std::size_t luma = std::size_t(width) * height;
    const std::size_t chroma = std::size_t((width + 1) / 2) * ((height + 1) / 2);
    if (std::size_t(raw.size()) != luma * (alpha ? 2 : 1) + 2 * chroma) {
        ADD_FAILURE() << "ffmpeg gave " << raw.size() << " bytes for " << width << "x" << height;
        return p;
    }
    const auto* b = reinterpret_cast<const std::uint8_t*>(raw.constData());
    p.y.assign(b, b + luma);
    p.u.assign(b + luma, b + luma + chroma);
    p.v.assign(b + luma + chroma, b + luma + 2 * chroma);
    if (alpha)
        p.a.assign(b + luma + 2 * chroma, b + 2 * luma + 2 * chroma);
    return p;
}

// The planes of one lossy bitstream from libwebp, the decoder under test, against ffmpeg's.
void ExpectSamePlanes(const QByteArray& file, const Planes& ff)
{
    int w = 0, h = 0, stride = 0, uvStride = 0;
    std::uint8_t *u = nullptr, *v = nullptr;
    std::uint8_t* y = WebPDecodeYUV(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()),
                                    &w, &h, &u, &v, &stride, &uvStride);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(w, ff.width);
    ASSERT_EQ(h, ff.height);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    int differ = 0;
    for (int r = 0; r < h; ++r)
        differ += !std::equal(y + r * stride, y + r * stride + w, ff.y.begin() + r * w);
    for (int r = 0; r < ch; ++r) {
        differ += !std::equal(u + r * uvStride, u + r * uvStride + cw, ff.u.begin() + r * cw);
        differ += !std::equal(v + r * uvStride, v + r * uvStride + cw, ff.v.begin() + r * cw);
    }
    WebPFree(y);
    EXPECT_EQ(differ, 0) << "rows of Y, U, V that differ from ffmpeg's";
}

// The planes as B, G, R, with the alpha plane laid over the background, placed at (left, top).
TImgBitmap FromPlanes(const Planes& p, int canvasWidth, int canvasHeight, int left, int top)
{
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    // Chroma sample i sits between luma samples 2i and 2i + 1.
    auto chroma = [&](const std::vector<std::uint8_t>& plane, int x, int y) {
        const double cx = std::clamp((x - 0.5) / 2, 0.0, cw - 1.0), cy = std::clamp((y - 0.5) / 2, 0.0, ch - 1.0);
        const int x0 = int(cx), y0 = int(cy), x1 = std::min(x0 + 1, cw - 1), y1 = std::min(y0 + 1, ch - 1);
        const double fx = cx - x0, fy = cy - y0;
        auto at = [&](int i, int j) { return double(plane[std::size_t(j * cw + i)]); };
        return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
    };
    auto clamp8 = [](double v) { return unsigned(std::clamp(std::lround(v), 0l, 255l)); };
    TImgBitmap out(canvasWidth, canvasHeight);
    out.Fill(kBackground);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double Y = 1.164 * (p.y[std::size_t(y * p.width + x)] - 16.0);
            const double U = chroma(p.u, x, y) - 128, V = chroma(p.v, x, y) - 128;
            const unsigned a = p.a.empty() ? 255 : p.a[std::size_t(y * p.width + x)];
            std::uint8_t* d = out.ScanLine(top + y) + 3 * (left + x);
            d[0] = Over(clamp8(Y + 2.018 * U), a, unsigned(kBackground.blue()));
            d[1] = Over(clamp8(Y - 0.813 * V - 0.391 * U), a, unsigned(kBackground.green()));
            d[2] = Over(clamp8(Y + 1.596 * V), a, unsigned(kBackground.red()));
        }
    return out;
}

// Decodes in both storages: the two agree exactly, and each is within `tolerance` of `want`.
void ExpectLoadsNear(const QByteArray& data, const TImgBitmap& want, int tolerance)
{
    TImgBitmap got[2] = {TImgBitmap(TStorage::Modern), TImgBitmap(TStorage::Legacy)};
    for (TImgBitmap& g : got) {
        ASSERT_TRUE(decode::Decode(data, "webp", g, kBackground));
        ASSERT_EQ(g.Width(), want.Width());
        ASSERT_EQ(g.Height(), want.Height());
    }
    EXPECT_TRUE(got[0].SameRows(got[1]));
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < 3 * want.Width(); ++x) {
            const int d = std::abs(int(got[1].ScanLine(y)[x]) - int(want.ScanLine(y)[x]));
            if (d > worst)
                worst = d, wx = x / 3, wy = y;
        }
    EXPECT_LE(worst, tolerance) << "at " << wx << "," << wy;
}

// How a row's file is made, and what it must load as.
enum class Reference {
    Exact,  // the picture, at (left, top) on the canvas
    Ffmpeg, // ffmpeg's decode of the file (of its first frame, taken out with webpmux, when animated)
};

struct WebpCase {
    std::string name;
    Picture picture; // the file's (first frame's) picture
    // Writes the file into the directory from the picture's source file; returns its path.
    std::function<QString(const QDir& dir, const QString& source)> make;
    Reference reference = Reference::Exact;
    bool animated = false;
    int canvasWidth = 0, canvasHeight = 0, left = 0, top = 0; // canvas 0: the picture's size
};

const QString kCwebp = QStringLiteral("/usr/bin/cwebp");
const QString kImg2webp = QStringLiteral("/usr/bin/img2webp");
const QString kWebpmux = QStringLiteral("/usr/bin/webpmux");
const QString kMagick = QStringLiteral("/usr/bin/convert-im6.q16");
const QString kPython = QStringLiteral("/usr/bin/python3");

auto Cwebp(QStringList options)
{
    return [options](const QDir& dir, const QString& source) {
        const QString out = dir.filePath("out.webp");
        toolrun::Tool(kCwebp, QStringList{"-quiet"} + options + QStringList{source, "-o", out});
        return out;
    };
}

auto Magick(QStringList options)
{
    return [options](const QDir& dir, const QString& source) {
        const QString out = dir.filePath("out.webp");
        toolrun::Tool(kMagick, QStringList{source} + options + QStringList{"webp:" + out});
        return out;
    };
}

// Pillow, from the picture's raw R, G, B, A.
auto Pillow(const char* saveOptions)
{
    const QString script = QStringLiteral("import sys\nfrom PIL import Image\n"
                                          "w, h, mode = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
                                          "im = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
                                          "im.convert(mode).save(sys.argv[2], 'WEBP', %1)\n")
                               .arg(QString::fromLatin1(saveOptions));
    return [script](const QDir& dir, const QString& source) {
        const Picture p = ReadSource(source);
        const QString raw = dir.filePath("source.rgba"), out = dir.filePath("out.webp");
        QFile f(raw);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(p.rgba.data()), qsizetype(p.rgba.size()));
        f.close();
        toolrun::Tool(kPython,
                      {"-c", script, raw, out, QString::number(p.width), QString::number(p.height),
                       p.alpha == Alpha::None ? "RGB" : "RGBA"});
        return out;
    };
}

// An animation of the picture and a second, different frame, by img2webp.
auto Img2webp(QStringList options)
{
    return [options](const QDir& dir, const QString& source) {
        const Picture first = ReadSource(source);
        const Picture second = MakePicture(first.width, first.height, Pattern::Noise, Alpha::None, 99);
        const QString out = dir.filePath("out.webp");
        toolrun::Tool(kImg2webp, options + QStringList{source, WriteSource(dir, "second", second), "-o", out});
        return out;
    };
}

// The picture as the first frame at (left, top), blended or not, before a larger opaque frame at
// 0,0 that sets the canvas size; by webpmux from cwebp's stills.
auto Webpmux(QStringList frameOptions, int left, int top, bool blend)
{
    return [=](const QDir& dir, const QString& source) {
        const QString first = dir.filePath("first.webp"), second = dir.filePath("second.webp");
        toolrun::Tool(kCwebp, QStringList{"-quiet"} + frameOptions + QStringList{source, "-o", first});
        const Picture big = MakePicture(40, 30, Pattern::Smooth, Alpha::None, 7);
        toolrun::Tool(kCwebp, {"-quiet", "-lossless", WriteSource(dir, "big", big), "-o", second});
        const QString out = dir.filePath("out.webp");
        const QString at = QStringLiteral("+100+%1+%2+0%3").arg(left).arg(top).arg(blend ? "+b" : "-b");
        toolrun::Tool(kWebpmux,
                      {"-frame", first, at, "-frame", second, "+100+0+0+0+b", "-loop", "0", "-bgcolor", "255,0,0,255",
                       "-o", out});
        return out;
    };
}

std::vector<WebpCase> Cases()
{
    const Picture smooth = MakePicture(37, 23, Pattern::Smooth, Alpha::None, 1);
    const Picture noise = MakePicture(300, 200, Pattern::Noise, Alpha::None, 2);
    const Picture alpha = MakePicture(29, 17, Pattern::Smooth, Alpha::Varied, 3);
    const Picture noiseAlpha = MakePicture(64, 48, Pattern::Noise, Alpha::Varied, 4);
    const Picture opaque = MakePicture(21, 14, Pattern::Smooth, Alpha::Opaque, 5);
    const Picture one = MakePicture(1, 1, Pattern::Noise, Alpha::None, 6);
    const Picture large = MakePicture(517, 301, Pattern::Smooth, Alpha::None, 8);
    const Picture odd = MakePicture(3, 5, Pattern::Noise, Alpha::None, 9);
    std::vector<WebpCase> v;
    // Lossless (VP8L): the pixels themselves.
    v.push_back({"CwebpLossless", smooth, Cwebp({"-lossless"})});
    v.push_back({"CwebpLosslessOnePixel", one, Cwebp({"-lossless"})});
    v.push_back({"CwebpLosslessNoiseZ9", noise, Cwebp({"-lossless", "-z", "9"})});
    v.push_back({"CwebpLosslessNoiseZ0", noise, Cwebp({"-lossless", "-z", "0"})});
    v.push_back({"CwebpLosslessAlpha", alpha, Cwebp({"-lossless"})});
    v.push_back({"CwebpLosslessAlphaExact", noiseAlpha, Cwebp({"-lossless", "-exact"})});
    v.push_back({"CwebpLosslessOpaqueAlphaChannel", opaque, Cwebp({"-lossless"})});
    v.push_back({"MagickLosslessAlpha", alpha, Magick({"-define", "webp:lossless=true"})});
    v.push_back({"PillowLossless", smooth, Pillow("lossless=True")});
    v.push_back({"PillowLosslessAlpha", noiseAlpha, Pillow("lossless=True, quality=100, method=6")});
    // The extended format around a lossless still, with a colour profile that is not applied.
    v.push_back({"ExtendedLosslessWithProfile", smooth, [](const QDir& dir, const QString& source) {
                     const QString still = dir.filePath("still.webp"), out = dir.filePath("out.webp");
                     toolrun::Tool(kCwebp, {"-quiet", "-lossless", source, "-o", still});
                     toolrun::Tool(kWebpmux, {"-set", "icc", source, still, "-o", out});
                     return out;
                 }});
    // Animations: the first frame on its canvas.
    v.push_back({"Img2webpLossless", smooth, Img2webp({"-lossless"}), Reference::Exact, true});
    v.push_back({"Img2webpLosslessAlpha", alpha, Img2webp({"-lossless"}), Reference::Exact, true});
    for (bool blend : {false, true}) {
        const std::string how = blend ? "Blended" : "NotBlended";
        v.push_back({"FirstFrameAtOffset" + how, smooth, Webpmux({"-lossless"}, 2, 4, blend), Reference::Exact, true,
                     40, 30, 2, 4});
        v.push_back({"FirstFrameWithAlphaAtOffset" + how, alpha, Webpmux({"-lossless", "-exact"}, 10, 12, blend),
                     Reference::Exact, true, 40, 30, 10, 12});
    }
    // Lossy (VP8, with ALPH for alpha): against ffmpeg's decode.
    for (const char* q : {"5", "75", "100"})
        v.push_back({std::string("CwebpLossyQ") + q, smooth, Cwebp({"-q", q}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyNoise", noise, Cwebp({"-q", "80", "-m", "6"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossySharpYuv", noise, Cwebp({"-q", "80", "-sharp_yuv"}), Reference::Ffmpeg});
    v.push_back(
        {"CwebpLossyLarge", large, Cwebp({"-q", "60", "-segments", "4", "-partition_limit", "50"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyOnePixel", one, Cwebp({"-q", "75"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyOddSize", odd, Cwebp({"-q", "90"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyAlpha", alpha, Cwebp({"-q", "75"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyAlphaQ20", noiseAlpha, Cwebp({"-q", "75", "-alpha_q", "20", "-alpha_filter", "best"}),
                 Reference::Ffmpeg});
    v.push_back(
        {"CwebpLossyAlphaUncompressed", noiseAlpha, Cwebp({"-q", "75", "-alpha_method", "0"}), Reference::Ffmpeg});
    v.push_back({"CwebpLossyAlphaExact", alpha, Cwebp({"-q", "90", "-exact"}), Reference::Ffmpeg});
    v.push_back({"MagickLossy", smooth, Magick({"-quality", "60"}), Reference::Ffmpeg});
    v.push_back({"PillowLossy", noise, Pillow("quality=70"), Reference::Ffmpeg});
    v.push_back({"PillowLossyAlpha", alpha, Pillow("quality=50"), Reference::Ffmpeg});
    v.push_back({"Img2webpLossy", smooth, Img2webp({"-lossy", "-q", "50"}), Reference::Ffmpeg, true});
    v.push_back(
        {"FirstLossyFrameAtOffset", smooth, Webpmux({"-q", "70"}, 2, 6, false), Reference::Ffmpeg, true, 40, 30, 2, 6});
    v.push_back({"FirstLossyFrameWithAlphaAtOffset", alpha, Webpmux({"-q", "70"}, 8, 10, true), Reference::Ffmpeg, true,
                 40, 30, 8, 10});
    for (WebpCase& c : v)
        if (c.canvasWidth == 0)
            c.canvasWidth = c.picture.width, c.canvasHeight = c.picture.height;
    return v;
}

void PrintTo(const WebpCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebpConformance : public ::testing::TestWithParam<WebpCase> {};

TEST_P(WebpConformance, LoadsAsTheReference)
{
    const WebpCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir dir(temp.path());
    const QByteArray file = ReadAll(c.make(dir, WriteSource(dir, "source", c.picture)));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(file.startsWith("RIFF") && file.mid(8, 4) == "WEBP");
    // The encoders wrote what the row is about.
    WebPBitstreamFeatures features;
    ASSERT_EQ(
        WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()), &features),
        VP8_STATUS_OK);
    EXPECT_EQ(bool(features.has_animation), c.animated);
    EXPECT_EQ(decode::DeclaredSize(file, "webp"), QSize(c.canvasWidth, c.canvasHeight));
    if (c.reference == Reference::Exact) {
        if (!c.animated) {
            EXPECT_EQ(features.format, 2) << "lossless";
        }
        conformance::ExpectLoadsAs(file, "webp", OnCanvas(c.picture, c.canvasWidth, c.canvasHeight, c.left, c.top),
                                   kBackground);
        return;
    }
    // The still that ffmpeg decodes: the file, or its first frame as a file of its own.
    QString still = dir.filePath("out.webp");
    if (c.animated) {
        still = dir.filePath("frame1.webp");
        toolrun::Tool(kWebpmux, {"-get", "frame", "1", dir.filePath("out.webp"), "-o", still});
    }
    const QByteArray stillBytes = ReadAll(still);
    int w = 0, h = 0;
    ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(stillBytes.constData()),
                            std::size_t(stillBytes.size()), &w, &h));
    ASSERT_EQ(QSize(w, h), QSize(c.picture.width, c.picture.height));
    if (!c.animated) {
        EXPECT_EQ(features.format, 1) << "lossy";
    }
    const Planes planes = FfmpegPlanes(still, w, h, c.picture.alpha == Alpha::Varied);
    ASSERT_FALSE(HasFailure());
    ExpectSamePlanes(stillBytes, planes);
    ExpectLoadsNear(file, FromPlanes(planes, c.canvasWidth, c.canvasHeight, c.left, c.top), kLossyTolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, WebpConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
