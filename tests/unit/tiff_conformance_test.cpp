// Valid TIFFs of every kind the decoder has a branch for, written by other encoders (Pillow,
// ImageMagick, netpbm's pnmtotiff, and libtiff's tiffcp and tiffset rewriting their files), loaded
// in both storages and compared with the pixels the test put in: 16-bit samples rounded to 8 bits,
// alpha laid over the background, CMYK inks multiplied out. Lossy codecs (JPEG, WebP) and Y, Cb, Cr
// samples are compared within a stated tolerance; the orientation tag against ImageMagick's own
// turning of the same file.

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

enum class Kind { Grey, GreyAlpha, Rgb, Rgba, Cmyk, YCbCr };

int Channels(Kind k)
{
    switch (k) {
    case Kind::Grey:
        return 1;
    case Kind::GreyAlpha:
        return 2;
    case Kind::Rgb:
    case Kind::YCbCr:
        return 3;
    default:
        return 4;
    }
}

// What the test puts in. Samples are at `depth` bits, row-major, Channels(kind) a pixel.
struct Picture {
    Kind kind = Kind::Rgb;
    int depth = 8;
    int width = 37, height = 21;
    std::vector<unsigned> samples;
};

enum class Pattern {
    Noise,      // every sample drawn at random
    FewColours, // pixels drawn from `colours` random colours (palette files)
    Smooth,     // gentle gradients, for lossy codecs
    Blocks,     // 2 x 2 blocks of one colour, for subsampled chroma
};

Picture MakePicture(Kind kind, int depth, Pattern pattern, int colours, int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.kind = kind;
    p.depth = depth;
    const int channels = Channels(kind);
    const unsigned top = 1u << depth;
    Lcg r{quint32(int(kind) * 7919 + depth * 31 + int(pattern) * 3 + colours)};
    std::vector<unsigned> table;
    for (int i = 0; i < colours * channels; ++i)
        table.push_back(r.Next(top));
    std::vector<unsigned> block(std::size_t(p.width * p.height * channels));
    for (unsigned& v : block)
        v = r.Next(top);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int k = 0; k < channels; ++k) {
                unsigned v = 0;
                switch (pattern) {
                case Pattern::Noise:
                    v = r.Next(top);
                    break;
                case Pattern::FewColours:
                    v = table[std::size_t(((x * 7 + y * 3) % colours) * channels + k)];
                    break;
                case Pattern::Smooth:
                    v = unsigned((top - 1) * (x * (k + 1) + y * (3 - k % 3)) / (p.width * (k + 1) + p.height * 3));
                    break;
                case Pattern::Blocks:
                    v = block[std::size_t(((y / 2 * 2) * p.width + x / 2 * 2) * channels + k)];
                    if (k == 0)
                        v = r.Next(top); // Y at every pixel, Cb and Cr a block
                    break;
                }
                p.samples.push_back(v);
            }
    return p;
}

unsigned To8(unsigned v, int depth)
{
    return depth == 16 ? (v * 255 + 32767) / 65535 : depth == 8 ? v : v * 255 / ((1u << depth) - 1);
}

std::uint8_t Over(unsigned colour, unsigned alpha, int background)
{
    return std::uint8_t((colour * alpha + unsigned(background) * (255 - alpha) + 127) / 255);
}

// Premultiplied colour over the background.
std::uint8_t OverPremultiplied(unsigned colour, unsigned alpha, int background)
{
    return std::uint8_t(std::min(255u, colour + ((255 - alpha) * unsigned(background) + 127) / 255));
}

std::uint8_t Clamp8(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0l, 255l));
}

enum class Alpha { Unassociated, Associated };

// The picture as it must show: B, G, R over the background.
TImgBitmap Expected(const Picture& p, Alpha alpha = Alpha::Unassociated)
{
    TImgBitmap out(p.width, p.height);
    const int channels = Channels(p.kind);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned* s = p.samples.data() + std::size_t(y * p.width + x) * channels;
            unsigned c[4];
            for (int k = 0; k < channels; ++k)
                c[k] = To8(s[k], p.depth);
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            switch (p.kind) {
            case Kind::Grey:
                px[0] = px[1] = px[2] = std::uint8_t(c[0]);
                break;
            case Kind::GreyAlpha:
                px[0] = Over(c[0], c[1], kBackground.blue());
                px[1] = Over(c[0], c[1], kBackground.green());
                px[2] = Over(c[0], c[1], kBackground.red());
                break;
            case Kind::Rgb:
                px[0] = std::uint8_t(c[2]), px[1] = std::uint8_t(c[1]), px[2] = std::uint8_t(c[0]);
                break;
            case Kind::Rgba:
                if (alpha == Alpha::Associated) {
                    // The encoder premultiplied the colours; compose its values.
                    auto pre = [&](unsigned v) { return (v * c[3] + 127) / 255; };
                    px[0] = OverPremultiplied(pre(c[2]), c[3], kBackground.blue());
                    px[1] = OverPremultiplied(pre(c[1]), c[3], kBackground.green());
                    px[2] = OverPremultiplied(pre(c[0]), c[3], kBackground.red());
                } else {
                    px[0] = Over(c[2], c[3], kBackground.blue());
                    px[1] = Over(c[1], c[3], kBackground.green());
                    px[2] = Over(c[0], c[3], kBackground.red());
                }
                break;
            case Kind::Cmyk: {
                const unsigned k = 255 - c[3];
                px[0] = std::uint8_t(((255 - c[2]) * k + 127) / 255);
                px[1] = std::uint8_t(((255 - c[1]) * k + 127) / 255);
                px[2] = std::uint8_t(((255 - c[0]) * k + 127) / 255);
                break;
            }
            case Kind::YCbCr: {
                // Full-range BT.601 with the reference range 0..255 and 128 as no chroma.
                const double Y = c[0], cb = double(c[1]) - 128, cr = double(c[2]) - 128;
                px[2] = Clamp8(Y + 1.402 * cr);
                px[1] = Clamp8(Y - 0.344136 * cb - 0.714136 * cr);
                px[0] = Clamp8(Y + 1.772 * cb);
                break;
            }
            }
        }
    return out;
}

// The source files every recipe starts from: the samples raw (16 bits little-endian), as a PAM,
// and as a PGM/PPM where the kind has no alpha.
void WriteSources(const Picture& p, const QString& dir)
{
    const int channels = Channels(p.kind);
    QByteArray raw, samples;
    const unsigned maxval = (1u << p.depth) - 1;
    for (unsigned v : p.samples) {
        if (p.depth == 16) {
            raw += char(v & 0xFF), raw += char(v >> 8);
            samples += char(v >> 8), samples += char(v & 0xFF);
        } else {
            raw += char(p.depth == 8 ? v : To8(v, p.depth));
            samples += char(v);
        }
    }
    const QByteArray size = QByteArray::number(p.width) + " " + QByteArray::number(p.height);
    static const char* const kTuples[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    QByteArray pam;
    if (channels <= 4 && p.kind != Kind::Cmyk && p.kind != Kind::YCbCr)
        pam = "P7\nWIDTH " + QByteArray::number(p.width) + "\nHEIGHT " + QByteArray::number(p.height) + "\nDEPTH "
            + QByteArray::number(channels) + "\nMAXVAL " + QByteArray::number(maxval) + "\nTUPLTYPE "
            + kTuples[channels - 1] + "\nENDHDR\n" + samples;
    QByteArray pnm;
    if (p.kind == Kind::Grey || p.kind == Kind::Rgb)
        pnm = (p.kind == Kind::Grey ? "P5\n" : "P6\n") + size + "\n" + QByteArray::number(maxval) + "\n" + samples;
    for (const auto& [name, bytes] :
         {std::pair{"src.raw", raw}, std::pair{"src.pam", pam}, std::pair{"src.pnm", pnm}}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
}

// Pillow: the raw samples in `mode`, converted to `convert` unless "-", saved with `compression`.
const char kPillow[] = "import sys\n"
                       "from PIL import Image\n"
                       "src, out, mode, w, h, convert, compression = sys.argv[1:8]\n"
                       "im = Image.frombytes(mode, (int(w), int(h)), open(src, 'rb').read())\n"
                       "if convert != '-':\n"
                       "    im = im.convert(convert)\n"
                       "im.save(out, format='TIFF', compression=compression)\n";

struct Step {
    QString program;      // "pil", or a tool's path
    QStringList args;     // IN and OUT stand for the files
    bool toOut = false;   // the tool writes OUT itself; otherwise its standard output is OUT
    bool inPlace = false; // the tool changes IN (tiffset): OUT is IN
};

// Runs the steps, each on the file the last one made (the first on its own IN), and returns the
// last file's bytes.
QByteArray RunSteps(const Picture& p, const std::vector<Step>& steps, const QString& dir)
{
    QString in;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const QString out = s.inPlace ? in : dir + "/step" + QString::number(i) + ".tif";
        QStringList args;
        for (const QString& a : s.args)
            args << (a == "IN"                  ? in
                         : a == "OUT"           ? out
                         : a == "tiff:OUT"      ? "tiff:" + out
                         : a.startsWith("src.") ? dir + "/" + a
                                                : a);
        QString program = s.program;
        if (program == "pil") {
            program = "/usr/bin/python3";
            args = QStringList{
                "-c",    kPillow, dir + "/src.raw", out, args[0], QString::number(p.width), QString::number(p.height),
                args[1], args[2]};
        }
        QProcess process;
        if (!s.toOut && !s.inPlace && program != "/usr/bin/python3")
            process.setStandardOutputFile(out);
        process.start(program, args);
        if (!process.waitForStarted() || !process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                          << process.readAllStandardError().toStdString();
            return {};
        }
        in = out;
    }
    QFile f(in);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kTiffcp = "/usr/bin/tiffcp", kConvert = "/usr/bin/convert-im6.q16", kPnmToTiff = "/usr/bin/pnmtotiff",
              kTiffset = "/usr/bin/tiffset";

Step Pil(const char* mode, const char* compression, const char* convert = "-")
{
    return {"pil", {mode, convert, compression}};
}
Step Tiffcp(QStringList options)
{
    return {kTiffcp,
            options << "IN"
                    << "OUT",
            true};
}
Step Im(const char* source, QStringList options)
{
    return {kConvert, QStringList{source} << options << "tiff:OUT", true};
}
Step PnmToTiff(QStringList options)
{
    return {kPnmToTiff, options << "src.pnm"};
}
Step SetTag(int tag, int value)
{
    return {kTiffset, {"-s", QString::number(tag), QString::number(value), "IN"}, false, true};
}

struct TiffCase {
    std::string name;
    Kind kind;
    int depth;
    Pattern pattern;
    std::vector<Step> steps;
    int tolerance = 0; // largest difference of any channel from the reference
    int colours = 0;
    Alpha alpha = Alpha::Unassociated;
    int width = 37, height = 21;
};

void ExpectNear(const QByteArray& data, const TImgBitmap& want, int tolerance)
{
    ASSERT_FALSE(data.isEmpty());
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap got(storage);
        ASSERT_TRUE(decode::Decode(data, "tiff", got, kBackground));
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        int worst = 0, at = 0;
        for (int y = 0; y < want.Height(); ++y)
            for (int i = 0; i < 3 * want.Width(); ++i) {
                const int d = std::abs(int(got.ScanLine(y)[i]) - int(want.ScanLine(y)[i]));
                if (d > worst)
                    worst = d, at = y * 3 * want.Width() + i;
            }
        EXPECT_LE(worst, tolerance) << "at byte " << at;
    }
}

std::vector<TiffCase> Cases()
{
    using P = Pattern;
    const Step rgbNone = Pil("RGB", "raw");
    std::vector<TiffCase> v = {
        // Pillow, every compression it writes through libtiff, and the modes.
        {"Rgb8_None", Kind::Rgb, 8, P::Noise, {rgbNone}},
        {"Rgb8_PackBits", Kind::Rgb, 8, P::Noise, {Pil("RGB", "packbits")}},
        {"Rgb8_Lzw", Kind::Rgb, 8, P::Noise, {Pil("RGB", "tiff_lzw")}},
        {"Rgb8_Deflate", Kind::Rgb, 8, P::Noise, {Pil("RGB", "tiff_adobe_deflate")}},
        {"Rgb8_Lzma", Kind::Rgb, 8, P::Noise, {Pil("RGB", "lzma")}},
        {"Rgb8_Zstd", Kind::Rgb, 8, P::Noise, {Pil("RGB", "zstd")}},
        {"Grey8_None", Kind::Grey, 8, P::Noise, {Pil("L", "raw")}},
        {"Grey1_None", Kind::Grey, 1, P::Noise, {Pil("L", "raw", "1")}},
        {"Grey1_Group3", Kind::Grey, 1, P::Noise, {Pil("L", "group3", "1")}},
        {"Grey1_Group4", Kind::Grey, 1, P::Noise, {Pil("L", "group4", "1")}},
        {"Grey16_None", Kind::Grey, 16, P::Noise, {Pil("I;16", "raw")}},
        {"GreyAlpha8_Lzw", Kind::GreyAlpha, 8, P::Noise, {Pil("LA", "tiff_lzw")}},
        {"Rgba8_Deflate", Kind::Rgba, 8, P::Noise, {Pil("RGBA", "tiff_adobe_deflate")}},
        {"Cmyk8_None", Kind::Cmyk, 8, P::Noise, {Pil("CMYK", "raw")}},
        {"YCbCr8_None", Kind::YCbCr, 8, P::Noise, {Pil("YCbCr", "raw")}, 1},
        // tiffcp rewriting Pillow's files: tiles, planes, strips, byte order, BigTIFF, predictors.
        {"Rgb8_Tiles", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-t", "-w", "16", "-l", "16"})}},
        {"Rgb8_Separate", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-p", "separate", "-r", "4"})}},
        {"Rgb8_SeparateTilesLzw",
         Kind::Rgb,
         8,
         P::Noise,
         {rgbNone, Tiffcp({"-p", "separate", "-t", "-w", "16", "-l", "32", "-c", "lzw"})}},
        {"Rgb8_PackBitsStripsOf3", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-c", "packbits", "-r", "3"})}},
        {"Rgb8_LzwPredictor", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-c", "lzw:2"})}},
        {"Rgb8_DeflatePredictorTiles", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-c", "zip:2", "-t"})}},
        {"Rgb8_LzmaSeparate", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-c", "lzma", "-p", "separate"})}},
        {"Rgb8_ZstdTiles", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-c", "zstd", "-t"})}},
        {"Rgb8_BigTiff", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-8", "-c", "zip"})}},
        {"Rgb8_BigEndian", Kind::Rgb, 8, P::Noise, {rgbNone, Tiffcp({"-B"})}},
        {"Grey16_BigEndianLzw", Kind::Grey, 16, P::Noise, {Pil("I;16", "raw"), Tiffcp({"-B", "-c", "lzw:2"})}},
        {"Grey1_Group3From2d", Kind::Grey, 1, P::Noise, {Pil("L", "raw", "1"), Tiffcp({"-c", "g3:2d:fill"})}},
        {"Grey1_Group4Tiles", Kind::Grey, 1, P::Noise, {Pil("L", "raw", "1"), Tiffcp({"-c", "g4", "-t"})}},
        {"Grey1_LeastBitFirst", Kind::Grey, 1, P::Noise, {Pil("L", "raw", "1"), Tiffcp({"-f", "lsb2msb"})}},
        {"Rgba8_SeparateTiles", Kind::Rgba, 8, P::Noise, {Pil("RGBA", "raw"), Tiffcp({"-p", "separate", "-t"})}},
        {"Cmyk8_Separate", Kind::Cmyk, 8, P::Noise, {Pil("CMYK", "raw"), Tiffcp({"-p", "separate"})}},
        {"GreyAlpha8_Separate", Kind::GreyAlpha, 8, P::Noise, {Pil("LA", "raw"), Tiffcp({"-p", "separate"})}},
        // Lossy codecs on gentle gradients, against the pixels put in.
        {"Rgb8_JpegYCbCr", Kind::Rgb, 8, P::Smooth, {rgbNone, Tiffcp({"-c", "jpeg:95"})}, 6},
        // Whole tiles: the encoder's chroma at a partial tile's edge mixes in the padding it invents.
        {"Rgb8_JpegYCbCrTiles",
         Kind::Rgb,
         8,
         P::Smooth,
         {rgbNone, Tiffcp({"-c", "jpeg:95", "-t", "-w", "16", "-l", "16"})},
         6,
         0,
         Alpha::Unassociated,
         48,
         32},
        {"Rgb8_JpegRgb", Kind::Rgb, 8, P::Smooth, {rgbNone, Tiffcp({"-c", "jpeg:r:95"})}, 6},
        {"Grey8_Jpeg", Kind::Grey, 8, P::Smooth, {Pil("L", "raw"), Tiffcp({"-c", "jpeg:95"})}, 4},
        {"Rgb8_PillowJpeg", Kind::Rgb, 8, P::Smooth, {Pil("RGB", "jpeg")}, 12},
        {"Rgb8_Webp", Kind::Rgb, 8, P::Smooth, {rgbNone, Tiffcp({"-c", "webp:p100"})}, 6},
        {"Rgba8_Webp", Kind::Rgba, 8, P::Smooth, {Pil("RGBA", "raw"), Tiffcp({"-c", "webp:p100"})}, 6},
        // ImageMagick: 16 bits, palettes by colour count, alpha both ways, CMYK.
        {"Rgb16_Im", Kind::Rgb, 16, P::Noise, {Im("src.pam", {"-depth", "16", "-compress", "zip"})}},
        {"Rgba16_ImUnassociated",
         Kind::Rgba,
         16,
         P::Noise,
         {Im("src.pam", {"-depth", "16", "-define", "tiff:alpha=unassociated"})}},
        {"Rgba8_ImUnassociated",
         Kind::Rgba,
         8,
         P::Noise,
         {Im("src.pam", {"-depth", "8", "-define", "tiff:alpha=unassociated"})}},
        // ImageMagick premultiplies in its own arithmetic: within 1 of premultiplying here.
        {"Rgba8_ImAssociated",
         Kind::Rgba,
         8,
         P::Noise,
         {Im("src.pam", {"-depth", "8", "-define", "tiff:alpha=associated"})},
         1,
         0,
         Alpha::Associated},
        {"Rgba16_ImAssociated",
         Kind::Rgba,
         16,
         P::Noise,
         {Im("src.pam", {"-depth", "16", "-define", "tiff:alpha=associated"})},
         1,
         0,
         Alpha::Associated},
        // (ImageMagick's own separate planes premultiply the later colours more than once.)
        {"Rgba8_ImAssociatedSeparate",
         Kind::Rgba,
         8,
         P::Noise,
         {Im("src.pam", {"-depth", "8", "-define", "tiff:alpha=associated"}), Tiffcp({"-p", "separate"})},
         1,
         0,
         Alpha::Associated},
        {"Palette1_Im", Kind::Rgb, 8, P::FewColours, {Im("src.pam", {"-type", "Palette"})}, 0, 2},
        {"Palette2_Im", Kind::Rgb, 8, P::FewColours, {Im("src.pam", {"-type", "Palette"})}, 0, 4},
        {"Palette4_Im", Kind::Rgb, 8, P::FewColours, {Im("src.pam", {"-type", "Palette"})}, 0, 16},
        {"Palette8_ImLzw",
         Kind::Rgb,
         8,
         P::FewColours,
         {Im("src.pam", {"-type", "Palette", "-compress", "lzw"})},
         0,
         200},
        {"Cmyk8_Im", Kind::Cmyk, 8, P::Noise, {Im("cmyk:src.raw", {"-compress", "lzw"})}},
        // netpbm: sub-byte grey, min-is-white, palettes, 16-bit colour.
        {"Grey2_Pnm", Kind::Grey, 2, P::Noise, {PnmToTiff({})}},
        {"Grey4_PnmMinIsWhite", Kind::Grey, 4, P::Noise, {PnmToTiff({"-miniswhite"})}},
        {"Grey8_PnmMinIsWhite", Kind::Grey, 8, P::Noise, {PnmToTiff({"-miniswhite", "-lzw"})}},
        {"Grey16_PnmMinIsWhite", Kind::Grey, 16, P::Noise, {PnmToTiff({"-miniswhite", "-flate"})}},
        {"Grey1_PnmMinIsWhiteG4", Kind::Grey, 1, P::Noise, {PnmToTiff({"-miniswhite", "-g4"})}},
        {"Palette8_Pnm", Kind::Rgb, 8, P::FewColours, {PnmToTiff({"-packbits"})}, 0, 50},
        {"Rgb16_Pnm", Kind::Rgb, 16, P::Noise, {PnmToTiff({"-truecolor"})}},
    };
    return v;
}

class TiffConformance : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffConformance, LoadsAsPutIn)
{
    const TiffCase& c = GetParam();
    Picture p = MakePicture(c.kind, c.depth, c.pattern, c.colours, c.width, c.height);
    if (c.depth == 1) // Pillow's 1-bit mode is made from 0 and 255
        for (unsigned& s : p.samples)
            s &= 1;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteSources(p, dir.path());
    std::vector<Step> steps = c.steps;
    if (steps.front().program == kConvert && steps.front().args.front() == "cmyk:src.raw")
        steps.front().args = QStringList{"-size", QString("%1x%2").arg(p.width).arg(p.height), "-depth", "8",
                                         "cmyk:" + dir.path() + "/src.raw"}
            + steps.front().args.mid(1);
    const QByteArray tiff = RunSteps(p, steps, dir.path());
    if (c.tolerance == 0)
        conformance::ExpectLoadsAs(tiff, "tiff", Expected(p, c.alpha), kBackground);
    else
        ExpectNear(tiff, Expected(p, c.alpha), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The picture ImageMagick decodes from a file, as a binary PPM, turned as its orientation tag says.
TImgBitmap ImTurned(const QString& file)
{
    const QByteArray ppm = toolrun::Tool(kConvert, {file, "-auto-orient", "-depth", "8", "ppm:-"});
    const QList<QByteArray> head = ppm.left(64).split('\n');
    if (head.size() < 3 || head[0] != "P6")
        return TImgBitmap();
    const QList<QByteArray> size = head[1].split(' ');
    const int w = size[0].toInt(), h = size[1].toInt();
    const qsizetype at = head[0].size() + head[1].size() + head[2].size() + 3;
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                out.ScanLine(y)[3 * x + k] = std::uint8_t(ppm[at + (y * w + x) * 3 + 2 - k]);
    return out;
}

struct TurnCase {
    std::string name;
    Kind kind;
    std::vector<Step> steps;
    int tolerance = 0;
};

class TiffOrientation : public ::testing::TestWithParam<std::tuple<TurnCase, int>> {};

// Every orientation, applied as the picture, on each way the rows come out of the decoder.
TEST_P(TiffOrientation, TurnedAsImageMagickTurnsIt)
{
    const auto& [c, orientation] = GetParam();
    const Picture p = MakePicture(c.kind, 8, Pattern::Noise, 0, 37, 21);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteSources(p, dir.path());
    std::vector<Step> steps = c.steps;
    steps.push_back(SetTag(TIFFTAG_ORIENTATION, orientation));
    const QByteArray tiff = RunSteps(p, steps, dir.path());
    const QString file = dir.path() + "/step" + QString::number(steps.size() - 2) + ".tif";
    const TImgBitmap want = ImTurned(file);
    ASSERT_EQ(want.Width(), orientation >= 5 ? 21 : 37);
    if (c.tolerance == 0)
        conformance::ExpectLoadsAs(tiff, "tiff", want, kBackground);
    else
        ExpectNear(tiff, want, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiffOrientation,
    ::testing::Combine(
        ::testing::Values(TurnCase{"Rgb8Rows", Kind::Rgb, {Pil("RGB", "raw")}},
                          TurnCase{"Grey8Rows", Kind::Grey, {Pil("L", "lzw")}},
                          TurnCase{"Rgb8Tiles", Kind::Rgb, {Pil("RGB", "raw"), Tiffcp({"-t"})}},
                          TurnCase{"Rgb8Separate", Kind::Rgb, {Pil("RGB", "raw"), Tiffcp({"-p", "separate"})}},
                          TurnCase{"YCbCr8", Kind::YCbCr, {Pil("YCbCr", "raw")}, 1}),
        ::testing::Range(1, 9)),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)); });

// Small files written with libtiff's own writer, for values no other encoder here writes.
struct Fixture {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 8, samples = 3, photometric = PHOTOMETRIC_RGB;
    std::vector<std::uint16_t> extra = {};
    std::vector<std::uint16_t> colormap = {}; // r, then g, then b
    std::uint16_t subsampling[2] = {1, 1};
    std::uint32_t rowsPerStrip = 0; // 0: one strip
    QByteArray strip = {};          // the data as stored
};

QByteArray WriteFixture(const Fixture& f)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + "/f.tif").toLocal8Bit();
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip ? f.rowsPerStrip : f.height);
    if (!f.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(f.extra.size()), f.extra.data());
    if (!f.colormap.empty()) {
        const std::size_t n = f.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, f.colormap.data(), f.colormap.data() + n, f.colormap.data() + 2 * n);
    }
    if (f.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, f.subsampling[0], f.subsampling[1]);
        float reference[6] = {0, 255, 128, 255, 128, 255};
        TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, reference);
    }
    const std::uint32_t rows = f.rowsPerStrip ? f.rowsPerStrip : f.height;
    const tmsize_t stripBytes = f.strip.size() / qsizetype((f.height + rows - 1) / rows);
    for (std::uint32_t s = 0; s * rows < f.height; ++s)
        TIFFWriteRawStrip(tif, s, const_cast<char*>(f.strip.constData()) + stripBytes * s, stripBytes);
    TIFFClose(tif);
    QFile file(dir.path() + "/f.tif");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TImgBitmap Row(const std::vector<std::array<std::uint8_t, 3>>& bgr)
{
    TImgBitmap out(int(bgr.size()), 1);
    for (std::size_t x = 0; x < bgr.size(); ++x)
        std::memcpy(out.ScanLine(0) + 3 * x, bgr[x].data(), 3);
    return out;
}

// Premultiplied colour composed as c + (255 - a) * background / 255, rounded, and held at 255
// where a file's colour exceeds its alpha; unassociated alpha by the one formula of every format.
TEST(TiffAlpha, ComposedOverTheBackgroundExactly)
{
    // R, G, B, A a pixel; the background is B 201, G 142, R 37.
    const std::uint8_t pixels[] = {100, 50, 0, 128, 0, 0, 0, 0, 255, 255, 255, 0, 30, 20, 10, 255, 200, 100, 0, 1};
    Fixture f{5, 1, 8, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}};
    f.strip = QByteArray(reinterpret_cast<const char*>(pixels), sizeof pixels);
    // By hand: 100 + 127 * 37 / 255 = 118.4; 0 + 201 * 254 / 255 = 200.2; 255 + 201 = 456 held at 255.
    conformance::ExpectLoadsAs(WriteFixture(f), "tiff",
                               Row({{100, 121, 118}, {201, 142, 37}, {255, 255, 255}, {10, 20, 30}, {200, 241, 237}}),
                               kBackground);
    f.extra = {EXTRASAMPLE_UNASSALPHA};
    // By hand: (100 * 128 + 37 * 127 + 127) / 255 = 69; a = 1: (200 + 37 * 254 + 127) / 255 = 38.
    conformance::ExpectLoadsAs(WriteFixture(f), "tiff",
                               Row({{100, 96, 69}, {201, 142, 37}, {201, 142, 37}, {10, 20, 30}, {200, 142, 38}}),
                               kBackground);
}

// 16-bit colour map entries are rounded to 8 bits, not cut to their high byte.
TEST(TiffPalette, EntriesRoundedToEightBits)
{
    Fixture f{4, 1, 2, 1, PHOTOMETRIC_PALETTE};
    // Red entries at rounding edges; green and blue the same values reversed.
    const std::uint16_t red[4] = {0x0080, 0x0081, 0xFE80, 0xFF7F};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            f.colormap.push_back(k == 0 ? red[i] : red[3 - i]);
    f.strip = QByteArray("\x1B", 1); // indices 0, 1, 2, 3
    // By hand: 0x0080 * 255 / 65535 = 0.498, 0x0081 = 0.502, 0xFE80 = 253.5 (up), 0xFF7F = 254.5 (up).
    conformance::ExpectLoadsAs(WriteFixture(f), "tiff", Row({{255, 255, 0}, {254, 254, 1}, {1, 1, 254}, {0, 0, 255}}),
                               kBackground);
}

// Y, Cb, Cr stored subsampled without JPEG: each block of Y samples with one Cb and one Cr.
TEST(TiffYCbCr, SubsampledBlocksAsPutIn)
{
    for (std::uint16_t h : {1, 2, 4})
        for (std::uint16_t v : {1, 2}) {
            SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(v));
            const int width = 10, height = 6; // blocks cut at the right edge when h = 4
            Picture p = MakePicture(Kind::YCbCr, 8, Pattern::Noise, 0, width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 1; k < 3; ++k) // the block's first pixel's chroma through the block
                        p.samples[std::size_t((y * width + x) * 3 + k)] =
                            p.samples[std::size_t(((y / v * v) * width + x / h * h) * 3 + k)];
            Fixture f{std::uint32_t(width), std::uint32_t(height), 8, 3, PHOTOMETRIC_YCBCR};
            f.subsampling[0] = h, f.subsampling[1] = v;
            for (int by = 0; by < height; by += v)
                for (int bx = 0; bx < (width + h - 1) / h * h; bx += h) {
                    for (int y = by; y < by + v; ++y)
                        for (int x = bx; x < bx + h; ++x)
                            f.strip += char(p.samples[std::size_t((y * width + std::min(x, width - 1)) * 3)]);
                    f.strip += char(p.samples[std::size_t((by * width + bx) * 3 + 1)]);
                    f.strip += char(p.samples[std::size_t((by * width + bx) * 3 + 2)]);
                }
            ExpectNear(WriteFixture(f), Expected(p), 1);
        }
}

} // namespace
