// Valid TGA files from Pillow and netpbm's ppmtotga, and variants no common encoder writes (5-bit
// channels, every origin, colour maps of every entry size and with a first-entry index, packets that
// run on into the next row, 2.0 footers with extension and developer areas) written here; loaded in
// both storages and compared pixel for pixel with the pixels the test put in. 5-bit channels widen
// as (v * 255 + 15) / 31; alpha is laid over the background with the loader's one formula.
// ImageMagick is no reference: its writer stores rows in the other order from what its header says.

#include "conformance.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

using Bgra = std::array<std::uint8_t, 4>;

std::uint8_t Widen5(unsigned v)
{
    return std::uint8_t((v * 255 + 15) / 31);
}

// What a test TGA holds: its header's choices and the screen's pixels (top row first) as the
// format's own samples: B, G, R, A bytes, 5-bit values for 15/16 bits, grey and alpha, or indices.
struct TgaSpec {
    int type = 2; // 1, 2, 3 and 9, 10, 11
    int depth = 24;
    int width = 13, height = 7;
    int alphaBits = 0;
    bool rightToLeft = false, topDown = false;
    int mapEntryBits = 0; // 0: no colour map
    int mapFirst = 0, mapLength = 0;
    int idLength = 0;
    bool crossRows = false; // run-length packets run on past a row's end
    int footer = 0;         // 0 none; 1 footer only; 2 with an extension area; 3 and a developer area
    int attributes = 3;     // the extension area's attribute type
    std::string name = {};
};

struct Image {
    std::vector<Bgra> screen;       // the colours the file stands for, alpha as it is meant
    std::vector<QByteArray> stored; // each pixel's bytes as the file stores it, screen order
    QByteArray map;                 // the colour map's bytes
    std::vector<Bgra> mapColours;
};

// 5-bit (and 1-bit alpha) pixels as 16-bit words.
QByteArray Word(unsigned v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

// An entry or pixel of `bits` of a random colour; `bgra` gets the colour it stands for.
QByteArray RandomColour(int bits, bool alpha, Lcg& r, Bgra& bgra)
{
    if (bits == 15 || bits == 16) {
        const unsigned b = r.Next(32), g = r.Next(32), red = r.Next(32), a = r.Next(2);
        bgra = {Widen5(b), Widen5(g), Widen5(red), std::uint8_t(bits == 16 && alpha && a == 0 ? 0 : 255)};
        return Word(b | g << 5 | red << 10 | a << 15);
    }
    QByteArray s;
    for (int k = 0; k < bits / 8; ++k)
        s.append(char(r.Next(256)));
    const Bgra raw = {std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]),
                      std::uint8_t(bits == 32 ? std::uint8_t(s[3]) : 255)};
    bgra = raw;
    if (bits == 32 && !alpha)
        bgra[3] = 255;
    return s;
}

bool AlphaUsed(const TgaSpec& s)
{
    return s.alphaBits != 0 && (s.footer < 2 || s.attributes == 3);
}

Image MakeImage(const TgaSpec& s, quint32 seed)
{
    Lcg r{seed};
    Image im;
    const bool alpha = AlphaUsed(s);
    const int n = s.width * s.height;
    if (s.mapEntryBits) {
        for (int i = 0; i < s.mapLength; ++i) {
            Bgra c{};
            im.map += RandomColour(s.mapEntryBits, alpha, r, c);
            im.mapColours.push_back(c);
        }
    }
    // Runs of the same pixel now and then, so that run packets are written.
    for (int i = 0; i < n; ++i) {
        if (i > 0 && r.Next(3) == 0) {
            im.screen.push_back(im.screen.back());
            im.stored.push_back(im.stored.back());
            continue;
        }
        Bgra c{};
        QByteArray px;
        if ((s.type & 7) == 1) {
            const int k = int(r.Next(unsigned(s.mapLength)));
            px = QByteArray(1, char(s.mapFirst + k));
            c = im.mapColours[std::size_t(k)];
        } else if ((s.type & 7) == 3) {
            const std::uint8_t g = std::uint8_t(r.Next(256)), a = std::uint8_t(r.Next(256));
            px = QByteArray(1, char(g));
            if (s.depth == 16)
                px.append(char(a));
            c = {g, g, g, std::uint8_t(s.depth == 16 && alpha ? a : 255)};
        } else {
            px = RandomColour(s.depth, alpha, r, c);
        }
        im.screen.push_back(c);
        im.stored.push_back(px);
    }
    return im;
}

QByteArray Le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}
QByteArray Le32(quint32 v)
{
    return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16));
}

// The pixels in file order: rows from the bottom unless top-down, right to left when asked.
std::vector<QByteArray> FileOrder(const TgaSpec& s, const Image& im)
{
    std::vector<QByteArray> out;
    for (int fy = 0; fy < s.height; ++fy)
        for (int fx = 0; fx < s.width; ++fx) {
            const int y = s.topDown ? fy : s.height - 1 - fy;
            const int x = s.rightToLeft ? s.width - 1 - fx : fx;
            out.push_back(im.stored[std::size_t(y * s.width + x)]);
        }
    return out;
}

QByteArray RunLength(const TgaSpec& s, const std::vector<QByteArray>& px)
{
    QByteArray out;
    std::size_t i = 0;
    while (i < px.size()) {
        // A packet stops at a row's end unless the case lets it run on.
        const std::size_t rowEnd = s.crossRows ? px.size() : (i / std::size_t(s.width) + 1) * std::size_t(s.width);
        const std::size_t limit = std::min<std::size_t>(rowEnd, i + 128);
        std::size_t j = i + 1;
        while (j < limit && px[j] == px[i])
            ++j;
        if (j - i >= 2) {
            out.append(char(0x80 | (j - i - 1))).append(px[i]);
        } else {
            j = i + 1;
            while (j < limit && (j + 1 >= limit || px[j + 1] != px[j]))
                ++j;
            out.append(char(j - i - 1));
            for (std::size_t k = i; k < j; ++k)
                out.append(px[k]);
        }
        i = j;
    }
    return out;
}

QByteArray Encode(const TgaSpec& s, const Image& im)
{
    QByteArray f;
    f.append(char(s.idLength)).append(char(s.mapEntryBits ? 1 : 0)).append(char(s.type));
    f += Le16(s.mapEntryBits ? s.mapFirst : 0) + Le16(s.mapEntryBits ? s.mapLength : 0);
    f.append(char(s.mapEntryBits));
    f += Le16(3) + Le16(5); // a screen origin, which the picture ignores
    f += Le16(s.width) + Le16(s.height);
    f.append(char(s.depth)).append(char(s.alphaBits | (s.rightToLeft ? 0x10 : 0) | (s.topDown ? 0x20 : 0)));
    for (int i = 0; i < s.idLength; ++i)
        f.append(char('A' + i % 26));
    f += im.map;
    const std::vector<QByteArray> px = FileOrder(s, im);
    if (s.type >= 9) {
        f += RunLength(s, px);
    } else {
        for (const QByteArray& p : px)
            f += p;
    }
    if (s.footer == 0)
        return f;
    quint32 extension = 0, directory = 0;
    if (s.footer >= 3) {
        // A developer field, then the directory that points at it.
        const quint32 field = quint32(f.size());
        f += QByteArray("developer's own data");
        directory = quint32(f.size());
        f += Le16(1) + Le16(40000) + Le32(field) + Le32(20);
    }
    if (s.footer >= 2) {
        extension = quint32(f.size());
        // Its size, author, comments, stamps, job, software, key colour, aspect and gamma (482 bytes),
        // no colour correction table, postage stamp or scan-line table, the attribute type.
        f += Le16(495) + QByteArray(480, 'x') + Le32(0) + Le32(0) + Le32(0) + char(s.attributes);
    }
    return f + Le32(extension) + Le32(directory) + QByteArray("TRUEVISION-XFILE.\0", 18);
}

TImgBitmap Expected(const TgaSpec& s, const Image& im)
{
    TImgBitmap out(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const Bgra& c = im.screen[std::size_t(y * s.width + x)];
            const unsigned a = c[3];
            const int bg[3] = {kBackground.blue(), kBackground.green(), kBackground.red()};
            for (int k = 0; k < 3; ++k)
                out.ScanLine(y)[3 * x + k] =
                    std::uint8_t((c[std::size_t(k)] * a + unsigned(bg[k]) * (255 - a) + 127) / 255);
        }
    return out;
}

void PrintTo(const TgaSpec& s, std::ostream* os)
{
    *os << s.name;
}

std::vector<TgaSpec> Specs()
{
    std::vector<TgaSpec> v;
    auto add = [&](std::string name, TgaSpec s) {
        s.name = std::move(name);
        v.push_back(s);
        if (s.type < 9) { // and the same run-length coded
            s.name += "Rle";
            s.type += 8;
            v.push_back(s);
        }
    };
    const char* origins[] = {"BottomLeft", "BottomRight", "TopLeft", "TopRight"};
    for (int o = 0; o < 4; ++o) {
        TgaSpec s;
        s.rightToLeft = o & 1, s.topDown = o & 2;
        add(std::string("TrueColour24") + origins[o], s);
        s.type = 1, s.depth = 8, s.mapEntryBits = 24, s.mapLength = 40;
        add(std::string("Mapped") + origins[o], s);
        s.type = 3, s.depth = 16, s.alphaBits = 8, s.mapEntryBits = 0, s.mapLength = 0;
        add(std::string("GreyAlpha") + origins[o], s);
    }
    add("TrueColour32Alpha", {.depth = 32, .alphaBits = 8});
    add("TrueColour32NoAlphaBits", {.depth = 32});
    add("TrueColour16AlphaBit", {.depth = 16, .alphaBits = 1});
    add("TrueColour16NoAlphaBits", {.depth = 16});
    add("TrueColour15", {.depth = 15});
    add("Grey8", {.type = 3, .depth = 8});
    add("Grey16NoAlphaBits", {.type = 3, .depth = 16});
    add("TrueColourWithAColourMap", {.mapEntryBits = 32, .mapLength = 7});
    for (int bits : {15, 16, 24, 32}) {
        const std::string b = std::to_string(bits);
        add("MapOf" + b + "Bits", {.type = 1, .depth = 8, .mapEntryBits = bits, .mapLength = 256});
        add("MapOf" + b + "BitsWithAlpha",
            {.type = 1,
             .depth = 8,
             .alphaBits = bits == 32 ? 8
                 : bits == 16        ? 1
                                     : 0,
             .mapEntryBits = bits,
             .mapLength = 20});
    }
    add("MapFromEntry10", {.type = 1, .depth = 8, .mapEntryBits = 24, .mapFirst = 10, .mapLength = 30});
    add("MapFromEntry200", {.type = 1, .depth = 8, .mapEntryBits = 24, .mapFirst = 200, .mapLength = 56});
    add("ImageId", {.idLength = 255});
    add("OnePixel", {.width = 1, .height = 1});
    add("OneRow", {.width = 300, .height = 1});
    add("OneColumn", {.width = 1, .height = 200});
    add("Large", {.width = 517, .height = 263});
    add("PacketsAcrossRows", {.type = 10, .width = 5, .height = 40, .crossRows = true});
    add("PacketsAcrossRowsMapped",
        {.type = 9, .depth = 8, .width = 3, .height = 50, .mapEntryBits = 24, .mapLength = 2, .crossRows = true});
    add("Footer", {.footer = 1});
    add("FooterExtensionAlpha", {.depth = 32, .alphaBits = 8, .footer = 2, .attributes = 3});
    add("FooterExtensionNoAlpha", {.depth = 32, .alphaBits = 8, .footer = 2, .attributes = 0});
    add("FooterExtensionAlphaUndefined", {.depth = 32, .alphaBits = 8, .footer = 2, .attributes = 2});
    add("FooterDeveloperArea", {.depth = 32, .alphaBits = 8, .footer = 3, .attributes = 3});
    return v;
}

class TgaConformance : public ::testing::TestWithParam<TgaSpec> {};

TEST_P(TgaConformance, LoadsAsWritten)
{
    const TgaSpec& s = GetParam();
    const Image im = MakeImage(s, quint32(std::hash<std::string>()(s.name)));
    conformance::ExpectLoadsAs(Encode(s, im), "tga", Expected(s, im), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Files, TgaConformance, ::testing::ValuesIn(Specs()),
                         [](const auto& info) { return info.param.name; });

// Files from other encoders, from pixels the test put in: Pillow (every mode it writes, plain and
// run-length, both row orders, an ID field) and netpbm's ppmtotga.
struct ToolCase {
    std::string name;
    std::string command; // reads in.png or in.ppm from $DIR, writes the TGA on its output
    const char* mode;    // the test picture's Pillow mode
};
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

// The test picture: B, G, R, A of each pixel, top row first. Grey modes use the red channel; "P"
// pictures take their colours from a palette of 24.
std::vector<Bgra> ToolPixels(const char* mode, int w, int h)
{
    Lcg r{77};
    std::vector<Bgra> palette;
    // "P5": colours that 5-bit channels hold exactly, for 15-bit colour maps.
    const bool five = std::string(mode) == "P5";
    auto channel = [&] { return five ? Widen5(r.Next(32)) : std::uint8_t(r.Next(256)); };
    for (int i = 0; i < 24; ++i)
        palette.push_back({channel(), channel(), channel(), 255});
    std::vector<Bgra> px;
    const std::string m = mode;
    for (int i = 0; i < w * h; ++i) {
        Bgra c = i % 4 == 1 && i > 0 ? px.back() : palette[r.Next(24)];
        if (m[0] != 'P' && i % 4 != 1)
            c = {std::uint8_t(r.Next(256)), std::uint8_t(r.Next(256)), std::uint8_t(r.Next(256)),
                 std::uint8_t(r.Next(256))};
        if (m == "L" || m == "LA")
            c[0] = c[1] = c[2];
        if (m == "1")
            c[0] = c[1] = c[2] = c[0] & 1 ? 255 : 0;
        if (m != "RGBA" && m != "LA")
            c[3] = 255;
        px.push_back(c);
    }
    return px;
}

std::vector<ToolCase> ToolCases()
{
    std::vector<ToolCase> c;
    for (const char* mode : {"P", "L", "LA", "RGB", "RGBA"})
        for (const char* compression : {"None", "\"tga_rle\""})
            for (int orientation : {-1, 1})
                c.push_back({std::string("Pillow_") + mode + (compression[0] == 'N' ? "" : "_Rle")
                                 + (orientation > 0 ? "_TopDown" : ""),
                             std::string("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                         "im = Image.open(sys.argv[1]).convert(\"")
                                 + mode + "\"); im.save(sys.stdout.buffer, \"TGA\", compression=" + compression
                                 + ", orientation=" + std::to_string(orientation)
                                 + ", id_section=b\"procbench\")' \"$DIR/in.png\"",
                             mode});
    // Pillow's bilevel pictures: 1 bit a pixel, uncompressed (it cannot read its own run-length ones).
    for (int orientation : {-1, 1})
        c.push_back({std::string("Pillow_1") + (orientation > 0 ? "_TopDown" : ""),
                     std::string("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                 "im = Image.open(sys.argv[1]).convert(\"1\"); im.save(sys.stdout.buffer, \"TGA\", "
                                 "orientation=")
                         + std::to_string(orientation) + ")' \"$DIR/in.png\"",
                     "1"});
    for (const char* options : {"-rgb", "-rgb -norle", "-cmap", "-cmap -norle", "-cmap16", "-mono", "-mono -norle"}) {
        const std::string o = options;
        std::string name = "Ppmtotga" + o;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        c.push_back({name, "ppmtotga " + o + " \"$DIR/in.ppm\"",
                     o.find("mono") != std::string::npos         ? "L"
                         : o.find("cmap16") != std::string::npos ? "P5"
                         : o.find("cmap") != std::string::npos   ? "P"
                                                                 : "RGB"});
    }
    return c;
}

class TgaFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(TgaFromTools, LoadsAsWritten)
{
    const ToolCase& c = GetParam();
    const int w = 37, h = 19;
    const std::vector<Bgra> px = ToolPixels(c.mode, w, h);
    // The picture as a PPM (for ppmtotga) and a PNG (for Pillow): with alpha, or with a palette
    // (netpbm's pnmtopng writes one for so few colours) for "P".
    QByteArray ppm = "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    QByteArray pam = "P7\nWIDTH " + QByteArray::number(w) + "\nHEIGHT " + QByteArray::number(h)
        + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const Bgra& p : px) {
        ppm.append(char(p[2])).append(char(p[1])).append(char(p[0]));
        pam.append(char(p[2])).append(char(p[1])).append(char(p[0])).append(char(p[3]));
    }
    const QByteArray png = c.mode[0] == 'P' ? toolrun::Pipe("pnmtopng", ppm) : toolrun::Pipe("pamtopng", pam);
    const QByteArray tga = toolrun::Pipe(c.command, {}, {{"in.png", png}, {"in.ppm", ppm}});
    TImgBitmap want(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bgra& p = px[std::size_t(y * w + x)];
            const int bg[3] = {kBackground.blue(), kBackground.green(), kBackground.red()};
            for (int k = 0; k < 3; ++k)
                want.ScanLine(y)[3 * x + k] =
                    std::uint8_t((p[std::size_t(k)] * p[3] + unsigned(bg[k]) * (255u - p[3]) + 127) / 255);
        }
    // Found by its content alone, too.
    EXPECT_EQ(decode::FormatFromContent(tga), QByteArray("tga"));
    conformance::ExpectLoadsAs(tga, "tga", want, kBackground);
}

INSTANTIATE_TEST_SUITE_P(Tools, TgaFromTools, ::testing::ValuesIn(ToolCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
