// Valid GIFs, written here with giflib's own writer, by hand (LZW streams no common encoder
// writes: no leading clear code, a table left full without a clear) and, where installed, with
// netpbm's ppmtogif; loaded in both storages and compared pixel for pixel with what the test wrote.
// The picture is the logical screen; outside the first frame, and at its transparent index, it
// shows the background colour.

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"
#include "support/writers/gif.h"
#include "support/writers/giflib.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStandardPaths>

#include <gif_lib.h>

#include <string>
#include <vector>

namespace {

using conformance::kBackground;
using conformance::Lcg;

using Frame = writers::GifFrame;

struct GifCase {
    const char* name;
    int screenWidth, screenHeight;
    std::vector<GifColorType> global; // empty: none
    std::vector<Frame> frames;        // the first is the one shown
    bool gif89 = false;
};

std::vector<GifColorType> Table(int size, quint32 seed)
{
    Lcg r{seed};
    std::vector<GifColorType> t;
    for (int i = 0; i < size; ++i)
        t.push_back({GifByteType(r.Next(256)), GifByteType(r.Next(256)), GifByteType(r.Next(256))});
    return t;
}

// Indices below `colours`, in runs and noise, so that the code table fills in a large frame.
std::vector<std::uint8_t> Indices(int w, int h, int colours, quint32 seed)
{
    Lcg r{seed};
    std::vector<std::uint8_t> v;
    for (int i = 0; i < w * h; ++i)
        v.push_back(std::uint8_t(i % 11 < 4 ? (i / 11) % colours : r.Next(unsigned(colours))));
    return v;
}

Frame MakeFrame(int left, int top, int w, int h, int colours, quint32 seed)
{
    Frame f;
    f.left = left, f.top = top, f.width = w, f.height = h;
    f.indices = Indices(w, h, colours, seed);
    return f;
}

QByteArray EncodeWithGiflib(const GifCase& c)
{
    return writers::EncodeWithGiflib({c.screenWidth, c.screenHeight, c.global, c.frames, c.gif89});
}

TImgBitmap Expected(const GifCase& c)
{
    TImgBitmap out(c.screenWidth, c.screenHeight);
    out.Fill(kBackground);
    const Frame& f = c.frames.front();
    const std::vector<GifColorType>& table = f.local.empty() ? c.global : f.local;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int i = f.indices[std::size_t(y * f.width + x)];
            if (i == f.transparent)
                continue;
            std::uint8_t* px = out.ScanLine(f.top + y) + 3 * (f.left + x);
            px[0] = table[std::size_t(i)].Blue;
            px[1] = table[std::size_t(i)].Green;
            px[2] = table[std::size_t(i)].Red;
        }
    return out;
}

void ExpectLoadsAs(const QByteArray& gif, const TImgBitmap& want)
{
    conformance::ExpectLoadsAs(gif, "gif", want, kBackground);
}

std::vector<GifCase> Cases()
{
    std::vector<GifCase> v;
    static std::vector<std::string> names;
    names.reserve(200);
    auto add = [&](std::string name, GifCase c) {
        names.push_back(std::move(name));
        c.name = names.back().c_str();
        v.push_back(std::move(c));
    };
    add("Gif87a", {nullptr, 16, 9, Table(4, 1), {MakeFrame(0, 0, 16, 9, 4, 2)}, false});
    add("Gif89a", {nullptr, 16, 9, Table(4, 1), {MakeFrame(0, 0, 16, 9, 4, 2)}, true});
    {
        GifCase c{nullptr, 21, 13, Table(8, 3), {MakeFrame(0, 0, 21, 13, 8, 4)}, true};
        c.frames[0].transparent = 5;
        add("Transparent", c);
        c.frames[0].transparent = -1;
        c.frames[0].gce = true;
        add("ControlExtensionWithoutTransparency", c);
    }
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{9, 17}, std::pair{40, 33}, std::pair{7, 2}}) {
        GifCase c{nullptr, w, h, Table(16, 5), {MakeFrame(0, 0, w, h, 16, quint32(w * h))}, false};
        c.frames[0].interlaced = true;
        add("Interlaced_" + std::to_string(w) + "x" + std::to_string(h), c);
    }
    {
        GifCase c{nullptr, 19, 11, {}, {MakeFrame(0, 0, 19, 11, 32, 6)}, false};
        c.frames[0].local = Table(32, 7);
        add("LocalTableOnly", c);
        c.global = Table(32, 8);
        add("LocalTableOverGlobal", c);
    }
    {
        GifCase c{nullptr, 20, 12, Table(4, 9), {MakeFrame(0, 0, 20, 12, 4, 10), MakeFrame(2, 3, 10, 5, 4, 11)}, true};
        c.frames[1].transparent = 1;
        c.frames.push_back(MakeFrame(0, 0, 20, 12, 4, 12));
        add("SeveralFrames", c);
    }
    {
        GifCase c{nullptr, 30, 20, Table(8, 13), {MakeFrame(5, 4, 10, 10, 8, 14)}, false};
        add("FrameAtAnOffset", c);
        c.frames[0].transparent = 2;
        c.gif89 = true;
        add("FrameAtAnOffsetTransparent", c);
        c.frames[0] = MakeFrame(29, 19, 1, 1, 8, 15);
        add("OnePixelFrameInTheCorner", c);
    }
    // Every minimum code size: 2 (tables of 2 and 4 colours; 1-bit images) up to 8.
    for (int bits = 1; bits <= 8; ++bits)
        add("Colours" + std::to_string(1 << bits),
            {nullptr,
             37,
             23,
             Table(1 << bits, quint32(bits)),
             {MakeFrame(0, 0, 37, 23, 1 << bits, quint32(bits + 20))},
             false});
    // Large frames: the codes grow to 12 bits and the table is cleared when full.
    add("Large256Colours", {nullptr, 300, 200, Table(256, 30), {MakeFrame(0, 0, 300, 200, 256, 31)}, false});
    {
        GifCase c{nullptr, 301, 203, Table(4, 32), {MakeFrame(0, 0, 301, 203, 4, 33)}, false};
        c.frames[0].interlaced = true;
        add("LargeInterlaced4Colours", c);
    }
    return v;
}

class GifConformance : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifConformance, LoadsAsWritten)
{
    const GifCase& c = GetParam();
    const QByteArray gif = EncodeWithGiflib(c);
    ASSERT_EQ(gif.left(6), c.gif89 ? QByteArray("GIF89a") : QByteArray("GIF87a"));
    ExpectLoadsAs(gif, Expected(c));
}

INSTANTIATE_TEST_SUITE_P(Files, GifConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// LZW streams written by hand, the way some encoders do and giflib's writer does not, with every
// 12-bit code in the table before it is full.
using writers::LzwOptions;

QByteArray Lzw(const std::vector<std::uint8_t>& pixels, int minBits, LzwOptions o)
{
    o.lastCode = 4095;
    return writers::GifLzw(pixels, minBits, -1, o);
}

// A GIF89a around one frame that fills the screen, with `lzw` as its data.
QByteArray Container(int w, int h, const std::vector<GifColorType>& table, int minBits, const QByteArray& lzw)
{
    int tableBits = 1;
    while ((1 << tableBits) < int(table.size()))
        ++tableBits;
    QByteArray out("GIF89a");
    auto le16 = [&](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(w), le16(h);
    out.append(char(0x80 | 0x70 | (tableBits - 1))).append('\0').append('\0');
    for (const GifColorType& c : table)
        out.append(char(c.Red)).append(char(c.Green)).append(char(c.Blue));
    out.append(',');
    le16(0), le16(0), le16(w), le16(h);
    out.append('\0').append(char(minBits));
    for (qsizetype at = 0; at < lzw.size(); at += 255)
        out.append(char(std::min<qsizetype>(255, lzw.size() - at))).append(lzw.mid(at, 255));
    return out.append('\0').append(';');
}

struct HandCase {
    const char* name;
    int colours;
    int minBits;
    LzwOptions options;
};

class GifHandWrittenLzw : public ::testing::TestWithParam<HandCase> {};

TEST_P(GifHandWrittenLzw, LoadsAsWritten)
{
    const HandCase& h = GetParam();
    const int w = 257, ht = 190; // enough codes to fill the table several times
    GifCase c{"hand", w, ht, Table(h.colours, 40), {MakeFrame(0, 0, w, ht, h.colours, 41)}, true};
    ExpectLoadsAs(Container(w, ht, c.global, h.minBits, Lzw(c.frames[0].indices, h.minBits, h.options)), Expected(c));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, GifHandWrittenLzw,
    ::testing::Values(HandCase{"ClearAtOnce", 16, 4, {}}, HandCase{"NoLeadingClear", 16, 4, {.leadingClear = false}},
                      HandCase{"ClearDeferred", 16, 4, {.clearWhenFull = 500}},
                      HandCase{"NeverCleared", 16, 4, {.clearWhenFull = -1}},
                      HandCase{"NeverClearedNoLeadingClear", 256, 8, {.leadingClear = false, .clearWhenFull = -1}},
                      HandCase{"CodeSizeLargerThanTheTable", 4, 5, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid LZW at every minimum code size, with and without a leading clear code, the table cleared at
// once when full, some codes later, or never (its codes then stay 12 bits and define nothing): the
// LZW check must take every one of them, reading the codes at the widths giflib reads them.
struct ValidLzwCase {
    int minBits;
    LzwOptions options;
};

class GifValidLzw : public ::testing::TestWithParam<ValidLzwCase> {};

TEST_P(GifValidLzw, LoadsAsWritten)
{
    const ValidLzwCase& v = GetParam();
    const int w = 203, ht = 230; // fills the table several times even at 8 bits
    const int colours = 1 << v.minBits;
    GifCase c{"lzw", w, ht, Table(std::max(colours, 2), 42), {MakeFrame(0, 0, w, ht, colours, 43)}, true};
    ExpectLoadsAs(Container(w, ht, c.global, v.minBits, Lzw(c.frames[0].indices, v.minBits, v.options)), Expected(c));
}

std::vector<ValidLzwCase> ValidLzwCases()
{
    std::vector<ValidLzwCase> v;
    for (int bits = 0; bits <= 8; ++bits)
        for (bool leadingClear : {true, false})
            for (int clearWhenFull : {0, 1, 500, -1})
                v.push_back({bits, {.leadingClear = leadingClear, .clearWhenFull = clearWhenFull}});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Streams, GifValidLzw, ::testing::ValuesIn(ValidLzwCases()), [](const auto& info) {
    const ValidLzwCase& v = info.param;
    const int when = v.options.clearWhenFull;
    return "CodeSize" + std::to_string(v.minBits) + (v.options.leadingClear ? "" : "_NoLeadingClear")
        + (when == 0      ? "_ClearWhenFull"
               : when < 0 ? "_NeverCleared"
                          : "_ClearAfter" + std::to_string(when));
});

// Files from another encoder: netpbm's ppmtogif, when installed.
class PpmToGif : public ::testing::TestWithParam<bool> {};

TEST_P(PpmToGif, LoadsAsWritten)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ppmtogif"));
    if (tool.isEmpty())
        GTEST_SKIP() << "ppmtogif (netpbm) is not installed";
    const int w = 61, h = 27;
    const std::vector<GifColorType> table = Table(64, 50);
    GifCase c{"ppm", w, h, table, {MakeFrame(0, 0, w, h, 64, 51)}, false};
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    for (std::uint8_t i : c.frames[0].indices)
        ppm.append(char(table[i].Red)).append(char(table[i].Green)).append(char(table[i].Blue));
    ExpectLoadsAs(toolrun::Tool(tool, GetParam() ? QStringList{QStringLiteral("-interlace")} : QStringList{}, ppm),
                  Expected(c));
}

INSTANTIATE_TEST_SUITE_P(Tools, PpmToGif, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Interlaced" : "Plain"); });

} // namespace
