// Valid PBM, PGM, PPM and PAM files from netpbm's tools, ImageMagick and Pillow, loaded in both
// storages and compared pixel for pixel with the pixels the test put in or, where a tool made or
// rescaled them, with netpbm's own reading: its plain-text output at maxval 255 (pamdepth 255),
// parsed here. Alpha is laid over the background with the loader's one formula.

#include "conformance.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <functional>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

// Samples a pixel (1 grey or 3 RGB), runs and noise, so that every value shows up.
struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> alpha; // empty: opaque
};

Picture Make(int width, int height, int channels, quint32 seed, bool withAlpha = false)
{
    Picture p{width, height, channels, {}, {}};
    Lcg r{seed};
    for (int i = 0; i < width * height * channels; ++i)
        p.samples.push_back(std::uint8_t(i % 7 < 2 ? (i * 37) & 0xFF : r.Next(256)));
    if (withAlpha)
        for (int i = 0; i < width * height; ++i)
            p.alpha.push_back(std::uint8_t(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : r.Next(256)));
    return p;
}

// Bilevel pixels, 1 for black as PBM stores them.
Picture MakeBits(int width, int height, quint32 seed)
{
    Picture p{width, height, 1, {}, {}};
    Lcg r{seed};
    for (int i = 0; i < width * height; ++i)
        p.samples.push_back(std::uint8_t(r.Next(2)));
    return p;
}

QByteArray Header(const char* magic, const Picture& p, int maxval = 255)
{
    QByteArray h = QByteArray(magic) + '\n' + QByteArray::number(p.width) + ' ' + QByteArray::number(p.height) + '\n';
    return maxval > 0 ? h + QByteArray::number(maxval) + '\n' : h;
}

// P5 or P6 of the samples; P4 of bits.
QByteArray Raw(const Picture& p)
{
    QByteArray out = Header(p.channels == 3 ? "P6" : "P5", p);
    return out.append(reinterpret_cast<const char*>(p.samples.data()), qsizetype(p.samples.size()));
}
QByteArray RawBits(const Picture& p)
{
    QByteArray out = Header("P4", p, 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; x += 8) {
            unsigned byte = 0;
            for (int k = 0; k < 8 && x + k < p.width; ++k)
                byte |= unsigned(p.samples[std::size_t(y * p.width + x + k)]) << (7 - k);
            out.append(char(byte));
        }
    return out;
}
// The alpha channel as a P5.
QByteArray AlphaPgm(const Picture& p)
{
    Picture a{p.width, p.height, 1, p.alpha, {}};
    return Raw(a);
}

TImgBitmap Expected(const Picture& p, bool bits = false)
{
    TImgBitmap out(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(y * p.width + x);
            const std::uint8_t* s = p.samples.data() + i * std::size_t(p.channels);
            unsigned r = s[0], g = s[0], b = s[0];
            if (bits)
                r = g = b = s[0] ? 0 : 255;
            else if (p.channels == 3)
                g = s[1], b = s[2];
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            if (!p.alpha.empty()) {
                const unsigned a = p.alpha[i];
                auto over = [a](unsigned c, int bg) {
                    return std::uint8_t((c * a + unsigned(bg) * (255 - a) + 127) / 255);
                };
                px[0] = over(b, kBackground.blue()), px[1] = over(g, kBackground.green()),
                px[2] = over(r, kBackground.red());
            } else {
                px[0] = std::uint8_t(b), px[1] = std::uint8_t(g), px[2] = std::uint8_t(r);
            }
        }
    return out;
}

// netpbm's plain output (P1, or P2/P3 at maxval 255) as a bitmap; empty when it is not one.
TImgBitmap ParsePlain(const QByteArray& text)
{
    const QList<QByteArray> t = text.simplified().split(' ');
    if (t.size() < 3)
        return TImgBitmap();
    const QByteArray magic = t[0];
    const int w = t[1].toInt(), h = t[2].toInt();
    const bool bits = magic == "P1";
    const int channels = magic == "P3" ? 3 : 1;
    qsizetype at = bits ? 3 : 4;
    if (w <= 0 || h <= 0 || (!bits && (t.size() < 4 || t[3] != "255")))
        return TImgBitmap();
    std::vector<int> values;
    if (bits) {
        for (qsizetype i = at; i < t.size(); ++i)
            for (char c : t[i])
                values.push_back(c - '0');
    } else {
        for (qsizetype i = at; i < t.size(); ++i)
            values.push_back(t[i].toInt());
    }
    if (values.size() != std::size_t(w) * h * channels)
        return TImgBitmap();
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int* v = values.data() + (std::size_t(y) * w + x) * channels;
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            if (bits)
                px[0] = px[1] = px[2] = v[0] ? 0 : 255;
            else if (channels == 1)
                px[0] = px[1] = px[2] = std::uint8_t(v[0]);
            else
                px[0] = std::uint8_t(v[2]), px[1] = std::uint8_t(v[1]), px[2] = std::uint8_t(v[0]);
        }
    return out;
}

// netpbm's reading of a PNM or PAM file, at maxval 255.
TImgBitmap Netpbm(const QByteArray& file)
{
    const QByteArray plain = toolrun::Pipe("pamtopnm -assume | pnmtopnm -plain", file);
    if (plain.startsWith("P1"))
        return ParsePlain(plain);
    return ParsePlain(toolrun::Pipe("pamtopnm -assume | pamdepth 255 | pnmtopnm -plain", file));
}

QByteArray Pillow(const char* script, const QByteArray& input = {})
{
    return toolrun::Pipe(std::string("/usr/bin/python3 -c '") + script + "'", input);
}

struct PnmCase {
    std::string name;
    std::function<QByteArray()> file;
    std::function<TImgBitmap()> reference; // unset: netpbm's reading of the same file
};
void PrintTo(const PnmCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<PnmCase> Cases()
{
    std::vector<PnmCase> v;
    const Picture rgb = Make(29, 17, 3, 1), grey = Make(31, 13, 1, 2), bits = MakeBits(23, 9, 3);
    auto pipe = [](std::string command, QByteArray in) { return [command, in] { return toolrun::Pipe(command, in); }; };
    auto exact = [](Picture p, bool b = false) { return [p, b] { return Expected(p, b); }; };

    // Plain and raw, from the pixels the test put in.
    v.push_back({"RawPpm", [rgb] { return Raw(rgb); }, exact(rgb)});
    v.push_back({"RawPgm", [grey] { return Raw(grey); }, exact(grey)});
    v.push_back({"RawPbm", [bits] { return RawBits(bits); }, exact(bits, true)});
    v.push_back({"PlainPpmFromNetpbm", pipe("pnmtopnm -plain", Raw(rgb)), exact(rgb)});
    v.push_back({"PlainPgmFromNetpbm", pipe("pnmtoplainpnm", Raw(grey)), exact(grey)});
    v.push_back({"PlainPbmFromNetpbm", pipe("pnmtopnm -plain", RawBits(bits)), exact(bits, true)});
    v.push_back({"PlainPpmFromImageMagick", pipe("convert-im6.q16 ppm:- -compress none ppm:-", Raw(rgb)), exact(rgb)});
    v.push_back(
        {"PlainPgmFromImageMagick", pipe("convert-im6.q16 pgm:- -compress none pgm:-", Raw(grey)), exact(grey)});
    v.push_back({"PlainPbmFromImageMagick", pipe("convert-im6.q16 pbm:- -compress none pbm:-", RawBits(bits)),
                 exact(bits, true)});
    // 16 bits a sample: 8-bit samples times 257 come back exactly.
    v.push_back({"Ppm16BitsFromImageMagick", pipe("convert-im6.q16 ppm:- -depth 16 ppm:-", Raw(rgb)), exact(rgb)});
    v.push_back({"PlainPgm16BitsFromImageMagick",
                 pipe("convert-im6.q16 pgm:- -depth 16 -compress none pgm:-", Raw(grey)), exact(grey)});
    // Pillow's writer.
    const char* resave = "import sys; from PIL import Image; im = Image.open(sys.stdin.buffer); "
                         "im.save(sys.stdout.buffer, \"PPM\")";
    v.push_back({"PpmFromPillow", [=] { return Pillow(resave, Raw(rgb)); }, exact(rgb)});
    v.push_back({"PgmFromPillow", [=] { return Pillow(resave, Raw(grey)); }, exact(grey)});
    v.push_back({"PbmFromPillow", [=] { return Pillow(resave, RawBits(bits)); }, exact(bits, true)});
    v.push_back({"Pgm16BitsFromPillow",
                 [] {
                     return Pillow("import sys; from PIL import Image; im = Image.new(\"I\", (37, 11)); "
                                   "im.putdata([(i * 4099) % 65536 for i in range(37 * 11)]); "
                                   "im.save(sys.stdout.buffer, \"PPM\")");
                 },
                 {}});

    // netpbm's generators, against netpbm's own reading.
    v.push_back({"PgmRamp", pipe("pgmramp -lr 300 7", {}), {}});
    v.push_back({"PgmRampDiagonal", pipe("pgmramp -diagonal -maxval 1000 41 23", {}), {}});
    v.push_back({"PpmPatGingham", pipe("ppmpat -gingham3 -randomseed 5 33 21", {}), {}});
    v.push_back({"PpmPatArgyle", pipe("ppmpat -argyle2 -randomseed 7 40 18", {}), {}});
    v.push_back({"PbmMakeGrey", pipe("pbmmake -gray 19 7", {}), {}});
    v.push_back({"PlainPbmMakeGrey", pipe("pbmmake -gray 19 7 | pnmtopnm -plain", {}), {}});

    // Raw P4 rows are padded to a byte: every width around a byte boundary.
    for (int w : {1, 7, 8, 9, 15, 16, 17, 33}) {
        const Picture b = MakeBits(w, 5, quint32(w));
        v.push_back({"PbmWidth" + std::to_string(w), [b] { return RawBits(b); }, exact(b, true)});
        v.push_back({"PbmThresholdWidth" + std::to_string(w),
                     pipe("pamthreshold -simple | pamtopnm", Raw(Make(w, 5, 1, 9))),
                     {}});
    }

    // Every kind of maxval, rescaled by netpbm (pamdepth), in raw and plain files: one byte a
    // sample up to 255, two from 256.
    for (int maxval : {1, 2, 3, 7, 15, 100, 254, 255, 256, 257, 1000, 4095, 32768, 65534, 65535}) {
        const std::string m = std::to_string(maxval);
        v.push_back({"PpmMaxval" + m, pipe("pamdepth " + m, Raw(rgb)), {}});
        v.push_back({"PgmMaxval" + m, pipe("pamdepth " + m, Raw(grey)), {}});
        v.push_back({"PlainPpmMaxval" + m, pipe("pamdepth " + m + " | pnmtopnm -plain", Raw(rgb)), {}});
        v.push_back({"PlainPgmMaxval" + m, pipe("pamdepth " + m + " | pnmtopnm -plain", Raw(grey)), {}});
    }

    // PAM, from netpbm.
    v.push_back({"PamRgb", pipe("pamtopam", Raw(rgb)), exact(rgb)});
    v.push_back({"PamGrayscale", pipe("pamtopam", Raw(grey)), exact(grey)});
    v.push_back({"PamBlackAndWhite", pipe("pamtopam", RawBits(bits)), exact(bits, true)});
    v.push_back({"PamRgb16Bits", pipe("pamdepth 65535 | pamtopam", Raw(rgb)), exact(rgb)});
    v.push_back({"PamGrayscaleMaxval1000", pipe("pamdepth 1000 | pamtopam", Raw(grey)), {}});
    {
        Picture a = Make(27, 14, 3, 11, true), ga = Make(25, 12, 1, 12, true);
        const std::map<std::string, QByteArray> files = {
            {"c.ppm", Raw(a)}, {"a.pgm", AlphaPgm(a)}, {"g.pgm", Raw(ga)}, {"ga.pgm", AlphaPgm(ga)}};
        auto stack = [files](std::string command) {
            return [command, files] { return toolrun::Pipe(command, {}, files); };
        };
        v.push_back({"PamRgbAlpha", stack("pamstack -tupletype RGB_ALPHA c.ppm a.pgm"), exact(a)});
        v.push_back(
            {"PamRgbAlpha16Bits", stack("pamstack -tupletype RGB_ALPHA c.ppm a.pgm | pamdepth 65535"), exact(a)});
        v.push_back({"PamGrayscaleAlpha", stack("pamstack -tupletype GRAYSCALE_ALPHA g.pgm ga.pgm"), exact(ga)});
        v.push_back({"PamGrayscaleAlpha16Bits",
                     stack("pamstack -tupletype GRAYSCALE_ALPHA g.pgm ga.pgm | pamdepth 65535"), exact(ga)});
        // Without a tuple type, the depth tells what the samples are.
        v.push_back({"PamDepth4WithoutType", stack("pamstack c.ppm a.pgm"), exact(a)});
        v.push_back({"PamDepth2WithoutType", stack("pamstack g.pgm ga.pgm"), exact(ga)});
        v.push_back({"PamDepth3WithoutType", pipe("pamtopam | grep -av ^TUPLTYPE", Raw(rgb)), exact(rgb)});
        v.push_back({"PamDepth1WithoutType", pipe("pamtopam | grep -av ^TUPLTYPE", Raw(grey)), exact(grey)});
    }

    // Comments wherever netpbm takes them (netpbm reads each of these files the same way): in the
    // header, right after the last header number (the raster starts after the comment's end of
    // line), and between plain samples, even with no other whitespace around them.
    v.push_back({"RawPpmWithComments",
                 [rgb] {
                     QByteArray f = "P6# after the magic\n#\n" + QByteArray::number(rgb.width) + "#in the header\r"
                         + QByteArray::number(rgb.height) + "\t# tab\n255#right before the raster\n";
                     return f.append(reinterpret_cast<const char*>(rgb.samples.data()), qsizetype(rgb.samples.size()));
                 },
                 {}});
    v.push_back({"PlainPgmWithComments",
                 [grey] {
                     QByteArray f = "P2\n# made by hand\n" + QByteArray::number(grey.width) + " "
                         + QByteArray::number(grey.height) + "\n255\n";
                     for (std::size_t i = 0; i < grey.samples.size(); ++i)
                         f += QByteArray::number(grey.samples[i]) + (i % 3 == 0 ? "#c\n" : i % 3 == 1 ? "\r\n\t" : " ");
                     return f;
                 },
                 exact(grey)});
    v.push_back({"PlainPbmWithoutSeparatorsAndComments",
                 [bits] {
                     QByteArray f = Header("P1", bits, 0);
                     for (std::size_t i = 0; i < bits.samples.size(); ++i)
                         f += QByteArray(bits.samples[i] ? "1" : "0") + (i % 10 == 9 ? "# ten\n" : "");
                     return f;
                 },
                 exact(bits, true)});
    v.push_back({"PlainPpmLastSampleAtTheEnd", pipe("pnmtopnm -plain | head -c -1", Raw(rgb)), exact(rgb)});
    // Only the first image of a file is read.
    v.push_back({"TwoImages", [rgb, grey] { return Raw(rgb) + Raw(grey); }, exact(rgb)});
    v.push_back({"ImageAndGarbage", [grey] { return Raw(grey) + QByteArray("\xFF\0garbage", 9); }, exact(grey)});
    return v;
}

class PnmConformance : public ::testing::TestWithParam<PnmCase> {};

TEST_P(PnmConformance, LoadsAsReferenced)
{
    const PnmCase& c = GetParam();
    const QByteArray file = c.file();
    ASSERT_FALSE(file.isEmpty());
    const TImgBitmap want = c.reference ? c.reference() : Netpbm(file);
    ASSERT_FALSE(want.IsEmpty()) << "no reference";
    conformance::ExpectLoadsAs(file, "pnm", want, kBackground);
}

INSTANTIATE_TEST_SUITE_P(Files, PnmConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
