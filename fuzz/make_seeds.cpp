// Writes the fuzzers' starting inputs: make_seeds <loader dir> <selection dir>. Every picture is
// made here (small, of every kind the loader meets), never downloaded.

#include "hostile/hostilefiles.h"
#include "support/testimages.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdio>

using hostile::JpegColor;
using hostile::JpegOptions;
using testimages::Pattern;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <loader seeds dir> <selection seeds dir>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir loader(QString::fromLocal8Bit(argv[1])), selection(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(loader.path());
    QDir().mkpath(selection.path());

    const TImgBitmap p = Pattern(21, 13);
    const std::vector<QColor> palette = {Qt::red, Qt::green, Qt::blue, Qt::white};
    std::vector<unsigned char> runs;
    for (int i = 0; i < 20 * 14; ++i)
        runs.push_back(std::uint8_t((i / 9 + i % 3) % 4));
    // BMPs of each header kind and pixel layout our decoder reads.
    auto bmp = [](int header, int bits, int compression, std::array<std::uint32_t, 4> masks = {}, bool topDown = false) {
        testimages::BmpFile f;
        f.header = header;
        f.bits = bits;
        f.compression = compression;
        f.width = 7;
        f.height = 3;
        f.topDown = topDown;
        f.masks = masks;
        if (bits <= 8)
            for (int i = 0; i < std::min(1 << bits, 6); ++i)
                f.palette.push_back({std::uint8_t(40 * i), std::uint8_t(255 - 40 * i), std::uint8_t(i * 9)});
        for (int i = 0; i < f.width * f.height; ++i)
            f.pixels.push_back(bits <= 8 ? std::uint32_t(i % int(f.palette.size())) : std::uint32_t(i * 0x01234567u));
        return testimages::EncodeBmp(f);
    };
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"baseline.jpg", hostile::EncodeJpeg(p)},
        {"420.jpg", hostile::EncodeJpeg(p, JpegOptions{.subsample420 = true})},
        {"gray.jpg", hostile::EncodeJpeg(p, JpegOptions{.color = JpegColor::Gray})},
        {"progressive.jpg", hostile::EncodeJpeg(p, JpegOptions{.progressive = true})},
        {"arithmetic.jpg", hostile::EncodeJpeg(p, JpegOptions{.arithmetic = true})},
        {"restart.jpg", hostile::EncodeJpeg(p, JpegOptions{.restartRows = 1})},
        {"cmyk.jpg", hostile::EncodeJpeg(p, JpegOptions{.color = JpegColor::Cmyk})},
        {"ycck.jpg", hostile::EncodeJpeg(p, JpegOptions{.color = JpegColor::Ycck})},
        {"manyscans.jpg", hostile::EncodeJpeg(Pattern(8, 8), JpegOptions{.manyScans = 190})},
        {"onepixel.jpg", hostile::EncodeJpeg(Pattern(1, 1))},
        {"twelvebit.jpg", hostile::WithPrecision(hostile::EncodeJpeg(p), 12)},
        {"png.png", testimages::EncodeQt(p, "png")},
        {"bmp.bmp", testimages::EncodeQt(p, "bmp")},
        {"gif.gif", hostile::EncodeGif(5, 4, {Qt::red, Qt::green, Qt::blue, Qt::white},
                                       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 3)},
        {"ppm.ppm", testimages::EncodeQt(p, "ppm")},
        {"png16.png", [&] {
             QByteArray out;
             QBuffer buffer(&out);
             buffer.open(QIODevice::WriteOnly);
             testimages::ToQImage(p).convertToFormat(QImage::Format_RGBA64).save(&buffer, "png");
             return out;
         }()},
        {"rle8.bmp", hostile::BmpRle(8, 6, 3, palette, QByteArray("\x03\x01\x00\x02\x01\x01\x00\x00\x00\x04\x00\x01\x02\x03\x00\x00\x02\x02\x00\x01", 20))},
        {"rle4.bmp", hostile::BmpRle(4, 6, 3, palette, QByteArray("\x03\x12\x00\x00\x00\x04\x01\x23\x00\x02\x01\x01\x00\x01", 14))},
        {"core4.bmp", bmp(12, 4, 0)},
        {"os2full8.bmp", bmp(64, 8, 0)},
        {"info1.bmp", bmp(40, 1, 0)},
        {"info2topdown.bmp", bmp(40, 2, 0, {}, true)},
        {"fields565.bmp", bmp(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0})},
        {"alphafields4444.bmp", bmp(40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000})},
        {"v5alpha.bmp", bmp(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"v4wide.bmp", bmp(108, 32, 3, {0xFFFFF000, 0xFC0, 0x3F, 0}, true)},
        {"lzw.gif", hostile::GifWithData(24, 16, 2, 1, 20, 14, palette, 2, hostile::GifLzw(runs, 2))},
        {"mng.mng", hostile::MngLoop(3)},
    };
    for (const auto& [name, bytes] : files)
        if (!testimages::WriteFile(loader.filePath(QString::fromLatin1(name)), bytes) || bytes.isEmpty()) {
            std::fprintf(stderr, "make_seeds: could not write %s\n", name);
            return 1;
        }
    // Selection seeds: a size, then a few operations of each kind.
    for (int i = 0; i < 8; ++i) {
        QByteArray bytes;
        for (int k = 0; k < 64; ++k)
            bytes.append(char((k * 37 + i * 101) ^ (k >> 2)));
        testimages::WriteFile(selection.filePath(QStringLiteral("ops%1").arg(i)), bytes);
    }
    return 0;
}
