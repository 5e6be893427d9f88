// Icons and cursors written by other programs (icoutils' icotool, ImageMagick, Pillow) from
// pictures the test makes, loaded in both storages and compared pixel for pixel with those
// pictures: the entry with the most pixels, then the most colour bits, is the one shown, and its
// transparent pixels show the background (a 32-bit entry's alpha laid over it by the one formula).

#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using conformance::kBackground;

// A picture of `colours` colours; alpha 0 or 255 (binary), or graded through every level.
struct Picture {
    int width, height, colours;
    bool gradedAlpha = false;
    int seed = 0;
    bool blackAndWhite = false; // two colours, black and white (for 1-bit encoders)
};

QColor Colour(const Picture& p, int x, int y)
{
    const int i = (x * 7 + y * 3 + p.seed) % p.colours;
    if (p.blackAndWhite)
        return i ? QColor(255, 255, 255) : QColor(0, 0, 0);
    return QColor((i * 53 + p.seed * 11) % 256, (i * 101 + p.seed) % 256, (i * 29 + 7) % 256);
}

int Alpha(const Picture& p, int x, int y)
{
    if (p.gradedAlpha)
        return (x * 13 + y * 37 + p.seed) % 256;
    return (x * y + p.seed) % 7 == 3 ? 0 : 255;
}

QImage Image(const Picture& p, bool withAlpha)
{
    QImage im(p.width, p.height, QImage::Format_ARGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            QColor c = Colour(p, x, y);
            c.setAlpha(withAlpha ? Alpha(p, x, y) : 255);
            im.setPixelColor(x, y, c);
        }
    return im;
}

std::uint8_t Over(int colour, int a, int background)
{
    return std::uint8_t((colour * a + background * (255 - a) + 127) / 255);
}

TImgBitmap Expected(const Picture& p, bool withAlpha)
{
    TImgBitmap out(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const QColor c = Colour(p, x, y);
            const int a = withAlpha ? Alpha(p, x, y) : 255;
            std::uint8_t* px = out.ScanLine(y) + 3 * x;
            px[0] = Over(c.blue(), a, kBackground.blue());
            px[1] = Over(c.green(), a, kBackground.green());
            px[2] = Over(c.red(), a, kBackground.red());
        }
    return out;
}

QByteArray Read(const QTemporaryDir& dir, const char* name)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class Tool { Icotool, ImageMagick, Pillow };

// One input picture and how the tool is to store it.
struct Input {
    Picture picture;
    const char* how; // icotool: the bit depth, or "png" (a raw PNG entry); Pillow: the mode to save
};

struct IcoCase {
    const char* name;
    Tool tool;
    std::vector<Input> inputs;
    std::size_t shown;     // the input the loaded picture is
    bool withAlpha = true; // the entry keeps the picture's transparency
    bool cursor = false;   // icotool: a cursor with a hot spot
    const char* pillowFormat = "png";
};

const char* kPillowScript = R"(
import sys
from PIL import Image
out, fmt, mode, *inputs = sys.argv[1:]
im = Image.open(inputs[0])
if mode == '1':
    im = im.convert('L').convert('1')
elif mode == 'P':
    rgb = im.convert('RGB')
    colours = sorted(set(rgb.getdata()))
    index = {c: i for i, c in enumerate(colours)}
    im = Image.new('P', rgb.size)
    im.putpalette([v for c in colours for v in c])
    im.putdata([index[c] for c in rgb.getdata()])
else:
    im = im.convert(mode)
im.save(out, sizes=[(im.width, im.height), (16, 16)], bitmap_format=fmt)
)";

QByteArray Make(const IcoCase& c, const QTemporaryDir& dir)
{
    QStringList files;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        const Input& in = c.inputs[i];
        const QString name = QStringLiteral("in%1.png").arg(i);
        EXPECT_TRUE(Image(in.picture, true).save(dir.filePath(name), "PNG"));
        files << name;
    }
    QStringList args;
    switch (c.tool) {
    case Tool::Icotool:
        args << QStringLiteral("-c") << QStringLiteral("-o") << QStringLiteral("out.ico");
        if (c.cursor)
            args << QStringLiteral("--cursor") << QStringLiteral("-X") << QStringLiteral("3") << QStringLiteral("-Y")
                 << QStringLiteral("4");
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray how = c.inputs[std::size_t(i)].how;
            if (how == "png")
                args << QStringLiteral("-r") << files[i];
            else
                args << QStringLiteral("-b") << QString::fromLatin1(how) << files[i];
        }
        toolrun::Tool(QStringLiteral("/usr/bin/icotool"), args, {}, dir.path());
        break;
    case Tool::ImageMagick:
        toolrun::Tool(QStringLiteral("/usr/bin/convert-im6.q16"), files << QStringLiteral("out.ico"), {}, dir.path());
        break;
    case Tool::Pillow:
        toolrun::Tool(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), QString::fromLatin1(kPillowScript), QStringLiteral("out.ico"),
                                  QString::fromLatin1(c.pillowFormat), QString::fromLatin1(c.inputs[0].how)}
                          + files,
                      {}, dir.path());
        break;
    }
    return Read(dir, "out.ico");
}

class IcoConformance : public ::testing::TestWithParam<IcoCase> {};

TEST_P(IcoConformance, LoadsTheLargestEntryAsWritten)
{
    const IcoCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray ico = Make(c, dir);
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(int(ico[2]), c.cursor ? 2 : 1);
    EXPECT_EQ(decode::FormatFromContent(ico), QByteArray("ico"));
    const Picture& shown = c.inputs[c.shown].picture;
    EXPECT_EQ(decode::DeclaredSize(ico, "ico"), QSize(shown.width, shown.height));
    conformance::ExpectLoadsAs(ico, "ico", Expected(shown, c.withAlpha), kBackground);
}

std::vector<IcoCase> Cases()
{
    const Picture two{37, 21, 2}, sixteen{37, 21, 16, false, 1}, palette{37, 21, 200, false, 2};
    const Picture many{37, 21, 5000, false, 3}, graded{37, 21, 5000, true, 4};
    const Picture small{16, 16, 16, false, 5}, wide{48, 40, 5000, true, 6}, mid{32, 32, 5000, true, 7};
    const Picture wideBinary{48, 40, 5000, false, 13};
    const Picture large{256, 256, 5000, true, 8};
    // Pillow's bitmap entries keep no mask (32 bits aside) and pad its rows only at widths of 32.
    const Picture pillow{64, 32, 200, false, 9}, pillowBw{64, 32, 2, false, 10, true};
    const Picture pillowAlpha{64, 32, 5000, true, 11};
    return {
        {"Icotool1Bit", Tool::Icotool, {{two, "1"}}, 0},
        {"Icotool4Bits", Tool::Icotool, {{sixteen, "4"}}, 0},
        {"Icotool8Bits", Tool::Icotool, {{palette, "8"}}, 0},
        {"Icotool24Bits", Tool::Icotool, {{many, "24"}}, 0},
        {"Icotool32BitsAlpha", Tool::Icotool, {{graded, "32"}}, 0},
        {"IcotoolPngEntry", Tool::Icotool, {{graded, "png"}}, 0},
        {"IcotoolCursor", Tool::Icotool, {{graded, "32"}}, 0, true, true},
        {"IcotoolMostPixelsFirst", Tool::Icotool, {{wide, "32"}, {small, "8"}, {mid, "png"}}, 0},
        {"IcotoolMostPixelsLast", Tool::Icotool, {{small, "8"}, {mid, "32"}, {wideBinary, "24"}}, 2},
        // The same size twice: the one with more colour bits, wherever it stands.
        {"IcotoolMoreBitsSecond", Tool::Icotool, {{palette, "8"}, {graded, "32"}}, 1},
        {"IcotoolMoreBitsFirst", Tool::Icotool, {{graded, "32"}, {palette, "8"}}, 0},
        {"IcotoolPngOverBitmapOfFewerBits", Tool::Icotool, {{sixteen, "4"}, {graded, "png"}}, 1},
        {"ImageMagickBitmaps", Tool::ImageMagick, {{small, ""}, {wide, ""}}, 1},
        // 256 x 256: a PNG entry, its directory size 0.
        {"ImageMagickPng256", Tool::ImageMagick, {{mid, ""}, {large, ""}}, 1},
        {"PillowPng", Tool::Pillow, {{pillowAlpha, "RGBA"}}, 0},
        {"PillowBitmap32Bits", Tool::Pillow, {{pillowAlpha, "RGBA"}}, 0, true, false, "bmp"},
        {"PillowBitmap24Bits", Tool::Pillow, {{pillow, "RGB"}}, 0, false, false, "bmp"},
        {"PillowBitmap8Bits", Tool::Pillow, {{pillow, "P"}}, 0, false, false, "bmp"},
        {"PillowBitmap1Bit", Tool::Pillow, {{pillowBw, "1"}}, 0, false, false, "bmp"},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, IcoConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pillow writes a bitmap entry's mask rows without their padding to 4 bytes: at a width that is not
// a multiple of 32 the directory then gives the entry fewer bytes than its mask needs, and the file
// is refused like any other whose directory lies about an entry's size.
TEST(IcoPillow, MaskRowsWithoutPaddingRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const IcoCase c{"pillow", Tool::Pillow, {{{24, 24, 5000, false, 12}, "RGB"}}, 0, false, false, "bmp"};
    const QByteArray ico = Make(c, dir);
    ASSERT_GE(ico.size(), 6);
    TImgBitmap out;
    EXPECT_FALSE(decode::Decode(ico, "ico", out, kBackground));
    EXPECT_EQ(out.Width(), 0);
}

} // namespace
