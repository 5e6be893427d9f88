// Writes the fuzzers' starting inputs: make_seeds <loader dir> <selection dir>. Every picture is
// made here (small, of every kind the loader meets), never downloaded.

#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdio>

using testimages::Pattern;
using writers::JpegColor;
using writers::JpegOptions;

// Builds all loader pictures in memory, writes them, then writes the selection inputs. Returns 2
// for wrong arguments and 1 when a loader picture is empty or cannot be written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <loader seeds dir> <selection seeds dir>\n", argv[0]);
        return 2;
    }
    // Must come before QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir loader(QString::fromLocal8Bit(argv[1])), selection(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(loader.path());
    QDir().mkpath(selection.path());

    // Neither side is a multiple of 8, so the JPEGs made from it end in partly filled blocks.
    const TImgBitmap p = Pattern(21, 13);
    const std::vector<QColor> palette = {Qt::red, Qt::green, Qt::blue, Qt::white};
    std::vector<unsigned char> runs;
    // Palette indexes for a 20 x 14 frame, kept within 0 to 3 by the modulo: i = 10 gives (1 + 1)
    // % 4 = 2.
    for (int i = 0; i < 20 * 14; ++i)
        runs.push_back(std::uint8_t((i / 9 + i % 3) % 4));
    // BMPs of each header kind and pixel layout our decoder reads.
    auto bmp = [](int header, int bits, int compression, std::array<std::uint32_t, 4> masks = {},
                  bool topDown = false) {
        testimages::BmpFile f;
        f.header = header;
        f.bits = bits;
        f.compression = compression;
        f.width = 7;
        f.height = 3;
        f.topDown = topDown;
        f.masks = masks;
        // Only depths up to 8 bits have a palette, and it is cut at 6 entries: 2 for 1 bit, 4 for
        // 2 bits, and 6 for 4 or 8 bits, fewer than those depths can address.
        if (bits <= 8)
            for (int i = 0; i < std::min(1 << bits, 6); ++i)
                f.palette.push_back({std::uint8_t(40 * i), std::uint8_t(255 - 40 * i), std::uint8_t(i * 9)});
        // Indexes wrap at the palette's size, so none points past its end. Deeper pixels get
        // multiples of one constant, which spreads their values over the channels.
        for (int i = 0; i < f.width * f.height; ++i)
            f.pixels.push_back(bits <= 8 ? std::uint32_t(i % int(f.palette.size())) : std::uint32_t(i * 0x01234567u));
        return testimages::EncodeBmp(f);
    };
    // GIF variants of one frame: interlaced, GIF87a, a local table instead of the global one, and a
    // second frame after the first.
    const QByteArray lzwGif = writers::GifWithData(24, 16, 2, 1, 20, 14, palette, 2, writers::GifLzw(runs, 2));
    // The edits below use fixed offsets: 13 bytes of header and screen descriptor, 12 of global
    // table (4 colours of 3 bytes), then the 10-byte frame descriptor. They hold only while the
    // writer puts nothing between the table and that descriptor.
    QByteArray interlacedGif = lzwGif, gif87a = lzwGif, localGif = lzwGif, twoFrames = lzwGif;
    // The last byte of the frame descriptor holds its flags, and 0x40 marks the frame as
    // interlaced. The pixel data stays as it was, so the rows are merely shown in another order.
    interlacedGif[13 + 12 + 9] = char(0x40);
    gif87a[4] = '7';
    // Clears the top bit of the screen flags, which announces a global table; the table itself has
    // to go as well, or its bytes would be read as the next block.
    localGif[10] = char(quint8(localGif[10]) & 0x7F);
    // Saved before the removal, to be put back as the frame's own table.
    const QByteArray table = localGif.mid(13, 12);
    localGif.remove(13, 12);
    // With the global table gone the frame descriptor starts at 13. In its flags 0x80 announces a
    // local table and the low bits 1 give it 2^(1+1) = 4 colours, whose place is right after the
    // descriptor.
    localGif[13 + 9] = char(0x81);
    localGif.insert(13 + 10, table);
    // Drops the trailer byte, which would end the file after the first frame. The appended part
    // runs from the frame descriptor to the end and so brings its own trailer.
    twoFrames.chop(1);
    twoFrames += lzwGif.mid(13 + 12, lzwGif.size() - 13 - 12);
    // PNGs of the branches Qt's writer never takes: palettes with alpha, colour keys, Adam7.
    const auto index = [](int x, int y, int) { return std::uint8_t((x + 2 * y) % 4); };
    // Component 3 is alpha: 0 in the first column and 40 more in each next one, wrapping at column
    // 7, where 280 becomes 24.
    const auto rgba = [](int x, int y, int k) { return std::uint8_t(k == 3 ? x * 40 : x * 20 + y * 7 + k * 50); };
    const QByteArray plte("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12);
    // The explicit length is needed because the data contains zero bytes, at which a plain C
    // string would end. Three rows of a filter byte and two bytes for five 2-bit indexes make 9.
    const QByteArray paletteRows("\0\x1B\x40\0\xE4\x80\0\x39\xC0", 9);
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"baseline.jpg", writers::EncodeJpeg(p)},
        {"420.jpg", writers::EncodeJpeg(p, JpegOptions{.subsample420 = true})},
        {"gray.jpg", writers::EncodeJpeg(p, JpegOptions{.color = JpegColor::Gray})},
        {"progressive.jpg", writers::EncodeJpeg(p, JpegOptions{.progressive = true})},
        {"arithmetic.jpg", writers::EncodeJpeg(p, JpegOptions{.arithmetic = true})},
        {"restart.jpg", writers::EncodeJpeg(p, JpegOptions{.restartRows = 1})},
        {"cmyk.jpg", writers::EncodeJpeg(p, JpegOptions{.color = JpegColor::Cmyk})},
        {"ycck.jpg", writers::EncodeJpeg(p, JpegOptions{.color = JpegColor::Ycck})},
        {"manyscans.jpg", writers::EncodeJpeg(Pattern(8, 8), JpegOptions{.manyScans = 190})},
        {"onepixel.jpg", writers::EncodeJpeg(Pattern(1, 1))},
        {"twelvebit.jpg", writers::WithPrecision(writers::EncodeJpeg(p), 12)},
        {"png.png", testimages::EncodeQt(p, "png")},
        {"bmp.bmp", testimages::EncodeQt(p, "bmp")},
        {"gif.gif",
         writers::EncodeGif(5, 4, {Qt::red, Qt::green, Qt::blue, Qt::white},
                            {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 3)},
        {"ppm.ppm", testimages::EncodeQt(p, "ppm")},
        {"png16.png",
         [&] {
             // Converted to 16 bits a channel before saving, so that Qt writes a 16-bit PNG.
             QByteArray out;
             QBuffer buffer(&out);
             buffer.open(QIODevice::WriteOnly);
             testimages::ToQImage(p).convertToFormat(QImage::Format_RGBA64).save(&buffer, "png");
             return out;
         }()},
        {"rle8.bmp",
         writers::BmpRle(
             8, 6, 3, palette,
             QByteArray("\x03\x01\x00\x02\x01\x01\x00\x00\x00\x04\x00\x01\x02\x03\x00\x00\x02\x02\x00\x01", 20))},
        {"rle4.bmp",
         writers::BmpRle(4, 6, 3, palette, QByteArray("\x03\x12\x00\x00\x00\x04\x01\x23\x00\x02\x01\x01\x00\x01", 14))},
        {"core4.bmp", bmp(12, 4, 0)},
        {"os2full8.bmp", bmp(64, 8, 0)},
        {"info1.bmp", bmp(40, 1, 0)},
        {"info2topdown.bmp", bmp(40, 2, 0, {}, true)},
        {"fields565.bmp", bmp(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0})},
        {"alphafields4444.bmp", bmp(40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000})},
        {"v5alpha.bmp", bmp(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"v4wide.bmp", bmp(108, 32, 3, {0xFFFFF000, 0xFC0, 0x3F, 0}, true)},
        {"lzw.gif", writers::GifWithData(24, 16, 2, 1, 20, 14, palette, 2, writers::GifLzw(runs, 2))},
        {"mng.mng", writers::MngLoop(3)},
        {"interlaced.gif", interlacedGif},
        {"gif87a.gif", gif87a},
        {"local-table.gif", localGif},
        {"two-frames.gif", twoFrames},
        {"palette-trns.png",
         writers::PngOf(writers::PngIhdr(5, 3, 2, 3), writers::Zlib(paletteRows),
                        writers::PngChunk("PLTE", plte) + writers::PngChunk("tRNS", QByteArray("\0\x80", 2)))},
        {"grey16-key.png",
         writers::PngOf(writers::PngIhdr(2, 2, 16, 0),
                        writers::Zlib(QByteArray("\0\x12\x34\x12\x35\0\xFF\0\x12\x34", 10)),
                        writers::PngChunk("tRNS", QByteArray("\x12\x34", 2)))},
        {"grey-alpha.png",
         writers::PngOf(writers::PngIhdr(3, 2, 8, 4),
                        writers::Zlib(QByteArray("\0\x10\xFF\x20\x80\x30\0\x2\x40\x01\x50\x02\x60\x03", 14)))},
        {"adam7-rgba.png",
         writers::PngOf(writers::PngIhdr(9, 7, 8, 6, 1), writers::Zlib(writers::Adam7Rows(9, 7, 4, rgba)))},
        {"adam7-palette.png",
         writers::PngOf(writers::PngIhdr(9, 7, 8, 3, 1), writers::Zlib(writers::Adam7Rows(9, 7, 1, index)),
                        writers::PngChunk("PLTE", plte))},
    };
    // An empty array means that an encoder produced nothing, so it counts as a failure even if the
    // file was written. The first failure ends the run, and files already written stay.
    for (const auto& [name, bytes] : files)
        if (!testimages::WriteFile(loader.filePath(QString::fromLatin1(name)), bytes) || bytes.isEmpty()) {
            std::fprintf(stderr, "make_seeds: could not write %s\n", name);
            return 1;
        }
    // Selection seeds: a size, then a few operations of each kind.
    for (int i = 0; i < 8; ++i) {
        QByteArray bytes;
        // A fixed formula, so each run writes the same eight inputs; i shifts the whole sequence.
        // Only the low byte is kept: i = 1, k = 4 gives (148 + 101) ^ 1 = 248.
        for (int k = 0; k < 64; ++k)
            bytes.append(char((k * 37 + i * 101) ^ (k >> 2)));
        testimages::WriteFile(selection.filePath(QStringLiteral("ops%1").arg(i)), bytes);
    }
    return 0;
}
