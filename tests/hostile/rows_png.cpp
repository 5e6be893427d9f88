// PNG: cut files and sizes past the limit, then files made chunk by chunk through libpng: a bad CRC
// on any chunk, damage anywhere in the compressed stream or data past it, padding under and over
// the cap, and header combinations the format has not.

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QtEndian>

#include <zlib.h>

#include <deque>
#include <string>

using namespace testimages;

namespace loadertable {

namespace {

// PNGs made chunk by chunk: the filtered rows (a filter byte, then the pixels) are ours, so that
// the compressed stream can be damaged or padded in any way.

// RGB, 8 bits, filter none: pixel (x, y) = (x * 9, y * 13, x + y).
QByteArray RgbRows(int w, int h)
{
    // Each row takes 1 + 3 * w bytes, so the 21 x 9 picture used by many rows is 9 * 64 = 576
    // bytes. Values wrap at 256 in wider or higher pictures: x = 39 gives 351, stored as 95.
    QByteArray raw;
    for (int y = 0; y < h; ++y) {
        raw.append('\0');
        for (int x = 0; x < w; ++x)
            raw.append(char(x * 9)).append(char(y * 13)).append(char(x + y));
    }
    return raw;
}

// The picture RgbRows describes, with the channels turned round because TImgBitmap stores blue
// first. The two formulas must change together; the casts wrap here just as they do there.
TImgBitmap RgbRowsReference(int w, int h)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x + y);
            p[1] = std::uint8_t(y * 13);
            p[2] = std::uint8_t(x * 9);
        }
    return out;
}

// raw compressed and flushed, then `emptyBlocks` empty stored blocks, a final empty block and the
// Adler-32: a valid stream that inflates to raw.
QByteArray ZlibPadded(const QByteArray& raw, int emptyBlocks)
{
    z_stream z{};
    deflateInit(&z, 9);
    // deflateBound covers a stream finished in one call; the 64 bytes more leave room for the
    // marker that a sync flush adds.
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // A sync flush writes out all the input and ends on a byte boundary without marking a final
    // block. Both matter: whole bytes can be appended, and the inflater goes on to read them.
    deflate(&z, Z_SYNC_FLUSH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    // Five bytes for each block: a header with the final bit clear, a length of 0 and its
    // complement FFFF. A block gives no output, so padding lengthens the stream without changing
    // what it inflates to.
    for (int i = 0; i < emptyBlocks; ++i)
        out.append("\x00\x00\x00\xFF\xFF", 5);
    // The bits are a set final flag, the fixed Huffman type and the seven-bit end-of-block code,
    // ten in all, which fill these two bytes.
    out.append("\x03\x00", 2);
    QByteArray adler(4, '\0');
    // The checksum is taken over the uncompressed bytes, so it is the same for any number of empty
    // blocks.
    qToBigEndian(quint32(adler32(1, reinterpret_cast<const Bytef*>(raw.constData()), uInt(raw.size()))), adler.data());
    return out + adler;
}

// raw followed by `zeros` zero bytes more than the rows hold, compressed as one stream.
QByteArray ZlibWithZeros(const QByteArray& raw, qint64 zeros)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    std::vector<char> buffer(1 << 16);
    // One block of 1 MiB is fed again and again, so the zeros never exist in memory as a whole.
    const QByteArray block(1 << 20, '\0');
    // A full output buffer means deflate may have more to give, so it is called again until it
    // leaves room. By then it has also taken all of the input, and the next call may replace
    // next_in.
    auto run = [&](const char* data, qsizetype n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), qsizetype(buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    run(raw.constData(), raw.size(), Z_NO_FLUSH);
    // The last round takes only what is left: 70,000,000 zeros are 66 full blocks and one of
    // 793,984 bytes. After it, left is zero or below and the loop ends.
    for (qint64 left = zeros; left > 0; left -= block.size())
        run(block.constData(), qsizetype(std::min<qint64>(left, block.size())), Z_NO_FLUSH);
    // No input remains; this call writes the final block and the Adler-32.
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// k counts red, green, blue. The step of 80 keeps the three channels of a pixel apart, so a
// swapped pair shows. Sums past 255 wrap: (10, 8, 2) gives 478, stored as 222.
unsigned char Adam7Pixel(int x, int y, int k)
{
    return std::uint8_t(x * 23 + y * 11 + k * 80);
}

// A valid file in truecolour, 8 bits a channel. The PngOfOurOwnRows row shows that it loads as it
// is, so a refusal of a damaged copy comes from the damage.
QByteArray RgbPng(int w, int h)
{
    return writers::PngOf(writers::PngIhdr(w, h, 8, 2), writers::Zlib(RgbRows(w, h)));
}

// One bit of the CRC of the first (or the last) chunk of `type` flipped.
QByteArray WithBadCrc(QByteArray png, const char* type, bool last = false)
{
    // A chunk is length, type, data and CRC, and the search finds the type, so the chunk starts 4
    // bytes earlier. For IHDR that is 8, the length is 13, and the byte changed is 8 + 8 + 13 =
    // 29, the first of the CRC. The type must occur in the file, and the match must be a chunk's
    // type and not the same letters inside data.
    const qsizetype at = (last ? png.lastIndexOf(QByteArray(type, 4)) : png.indexOf(QByteArray(type, 4))) - 4;
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
    png[at + 8 + length] = char(png[at + 8 + length] ^ 0x01);
    return png;
}

// The same PNG cut `keep` bytes into its first IDAT's data.
QByteArray CutInIdat(const QByteArray& png, double fraction)
{
    // The position after the type is the start of the data, and the length field lies 8 bytes
    // before it. The fraction applies to the data alone: 0.5 of a 900-byte chunk keeps everything
    // before the data and 450 bytes of it.
    const qsizetype at = png.indexOf("IDAT") + 4;
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + at - 8);
    return png.left(at + qsizetype(length * fraction));
}

// Palette of two colours; 4 x 2 pixels of indices 0..3 in 2 bits.
QByteArray PalettePng(const QByteArray& plte, const QByteArray& rows = QByteArray("\0\x1B\0\x1B", 4))
{
    // Each row is a filter byte of 0 and the byte 0x1B, which is 00 01 10 11 in bits: indices 0,
    // 1, 2 and 3. The palette has as many colours as plte has groups of three bytes, and an empty
    // plte leaves the chunk out.
    return writers::PngOf(writers::PngIhdr(4, 2, 2, 3), writers::Zlib(rows),
                          plte.isEmpty() ? QByteArray() : writers::PngChunk("PLTE", plte));
}

} // namespace

// The two size rows break one half of the limit each, and both must give the full message with the
// claimed size in it.
std::vector<Row> PngCutAndSizeRows()
{
    std::vector<Row> r;
    r.push_back({.name = "PngCutInHalf",
                 .make =
                     [] {
                         const QByteArray png = EncodeQt(Pattern(64, 64), "png");
                         return CutAt(png, png.size() / 2);
                     },
                 .expect = Expect::Refused});
    // Both sides are within 65535, but 60000 * 60000 is 3.6 billion pixels.
    r.push_back(
        {.name = "PngClaims60000x60000",
         .make = [] { return writers::WithPngSize(EncodeQt(Pattern(8, 8), "png"), 60000, 60000); },
         .expect = Expect::Throws,
         .message = "Image too large: 60000 x 60000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // Only 70000 pixels in all, so it is the length of the side that is refused.
    r.push_back(
        {.name = "PngClaims70000x1",
         .make = [] { return writers::WithPngSize(EncodeQt(Pattern(8, 1), "png"), 70000, 1); },
         .expect = Expect::Throws,
         .message = "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    return r;
}

// The rows build on one another: a file that loads comes with variants that differ in one place
// and must be refused. PngOf gets its data already damaged where the chunk CRCs are to match,
// while WithBadCrc spoils a finished file where they are not.
std::vector<Row> PngRows()
{
    std::vector<Row> r;
    // PNG: damage caught by the chunk CRC; 16-bit colour.
    r.push_back({.name = "PngDamagedPixelData",
                 .make =
                     [] {
                         QByteArray png = EncodeQt(Pattern(32, 32), "png");
                         // This is the position of the chunk type, so idat + 20 is the 17th byte
                         // of the data. The CRC stays as it was and no longer matches.
                         const int idat = int(png.indexOf("IDAT"));
                         png[idat + 20] = char(png[idat + 20] ^ 0x55);
                         return png;
                     },
                 .expect = Expect::Refused});
    // One bit flipped inside the compressed pixels and the chunk's CRC made right again: the
    // first such place that Qt's reader alone loads as a (wrong) picture.
    r.push_back({.name = "PngDamagedBehindAMatchingCrc",
                 .make =
                     [] {
                         const QByteArray png = EncodeQt(Pattern(64, 64), "png");
                         const int idat = int(png.indexOf("IDAT"));
                         const int length = int(qFromBigEndian<quint32>(png.constData() + idat - 4));
                         // The walk starts behind the zlib header and stops before the chunk's
                         // last four bytes, where a stream held in one IDAT has its Adler-32. So
                         // the flip falls on compressed pixels and not on the checksum.
                         for (int at = 10; at < length - 4; ++at) {
                             QByteArray p = png;
                             p[idat + 4 + at] = char(p[idat + 4 + at] ^ 0x10);
                             // A chunk's CRC covers the type and the data but not the length,
                             // hence 4 + length bytes from the type on. The new value goes right
                             // behind them, high byte first.
                             const QByteArray body = p.mid(idat, 4 + length);
                             const quint32 crc =
                                 quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
                             qToBigEndian(crc, p.data() + idat + 4 + length);
                             QBuffer buffer(&p);
                             buffer.open(QIODevice::ReadOnly);
                             // Many flips make the stream undecodable, which any reader notices.
                             // Only a flip that Qt's reader accepts is of use here, so the others
                             // are passed over.
                             if (!QImageReader(&buffer, "png").read().isNull())
                                 return p;
                         }
                         return QByteArray();
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngStreamShortOfRows",
                 .make =
                     [] {
                         // The stream is whole and holds 16 rows, but the header is changed to
                         // claim 32, so the data ends halfway down the picture.
                         return writers::WithPngSize(writers::EncodeLargePng(32, 16, 8,
                                                                             [](int x, int y, unsigned char* p) {
                                                                                 p[0] = p[1] = p[2] =
                                                                                     std::uint8_t(x + y);
                                                                             }),
                                                     32, 32);
                     },
                 .expect = Expect::Refused});
    // Widening 8 bits to 16 and narrowing again gives back the same value, so the 8-bit pattern
    // serves as the reference without a tolerance.
    r.push_back(
        {.name = "Png16Bit",
         .make = [] { return EncodeQImage(ToQImage(Pattern(21, 13)).convertToFormat(QImage::Format_RGBX64), "png"); },
         .expect = Expect::Loads,
         .width = 21,
         .height = 13,
         .reference = [](QColor) { return Pattern(21, 13); }});

    // PNG through libpng: a bad CRC on any chunk, damage anywhere in the compressed stream or
    // data past it, a cut file, and header combinations the format has not.
    r.push_back({.name = "PngOfOurOwnRows",
                 .make = [] { return RgbPng(21, 9); },
                 .expect = Expect::Loads,
                 .width = 21,
                 .height = 9,
                 .reference = [](QColor) { return RgbRowsReference(21, 9); }});
    // Adam7 written pass by pass here, not by libpng's writer.
    r.push_back({.name = "PngAdam7OfOurOwnPasses",
                 .make =
                     [] {
                         // The last argument of PngIhdr turns interlacing on. 11 x 9 is larger
                         // than the 8 x 8 cell of Adam7, so the passes run on into a second,
                         // partial cell both ways.
                         return writers::PngOf(writers::PngIhdr(11, 9, 8, 2, 1),
                                               writers::Zlib(writers::Adam7Rows(11, 9, 3, Adam7Pixel)));
                     },
                 .expect = Expect::Loads,
                 .width = 11,
                 .height = 9,
                 .reference =
                     [](QColor) {
                         // 2 - k turns the red-first channels of Adam7Pixel into the blue-first
                         // order of the bitmap.
                         TImgBitmap b(11, 9);
                         for (int y = 0; y < 9; ++y)
                             for (int x = 0; x < 11; ++x)
                                 for (int k = 0; k < 3; ++k)
                                     b.ScanLine(y)[3 * x + k] = Adam7Pixel(x, y, 2 - k);
                         return b;
                     }});
    // A private chunk of 80 MB is skipped in one pass: handed to libpng piece by piece, it would
    // gather the chunk in a buffer grown by each piece, minutes for this one.
    r.push_back({.name = "PngPrivateChunkOf80MB",
                 .make =
                     [] {
                         // The small first letter marks the chunk as ancillary and the small
                         // second one as private, so a reader that doesn't know it may pass over
                         // it. 80 << 20 is 83,886,080 bytes.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)),
                                               writers::PngChunk("prVt", QByteArray(80 << 20, 'm')));
                     },
                 .expect = Expect::Loads,
                 .width = 21,
                 .height = 9,
                 .reference = [](QColor) { return RgbRowsReference(21, 9); }});
    r.push_back({.name = "PngBadCrcInIhdr",
                 .make = [] { return WithBadCrc(RgbPng(21, 9), "IHDR"); },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadCrcInIdat",
                 .make = [] { return WithBadCrc(RgbPng(21, 9), "IDAT"); },
                 .expect = Expect::Refused});
    // Each chunk's CRC is checked outside libpng: the palette, the end, and the last of several
    // IDATs too.
    r.push_back({.name = "PngBadCrcInPlte",
                 .make =
                     [] {
                         // The same palette loads in the PngPaletteOfFour row, so the CRC is the
                         // only reason to refuse this file.
                         return WithBadCrc(
                             PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)), "PLTE");
                     },
                 .expect = Expect::Refused});
    // IEND has no data, so its CRC follows the type at once. By then every pixel has been read.
    r.push_back({.name = "PngBadCrcInIend",
                 .make = [] { return WithBadCrc(RgbPng(21, 9), "IEND"); },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadCrcInTheLastOfSeveralIdats",
                 .make =
                     [] {
                         // The 64 caps the data of each IDAT, which spreads the stream over
                         // several chunks, and true makes WithBadCrc take the last one.
                         return WithBadCrc(
                             writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)), {}, {}, 64),
                             "IDAT", true);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadCrcInAncillaryChunkBeforeIdat",
                 .make =
                     [] {
                         // The data is a keyword, a zero byte and the text, so the length is given
                         // rather than left to the zero.
                         return WithBadCrc(writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)),
                                                          writers::PngChunk("tEXt", QByteArray("Title\0x", 7))),
                                           "tEXt");
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadCrcInAncillaryChunkAfterIdat",
                 .make =
                     [] {
                         // Chunks in the third argument of PngOf go before the pixel data, those
                         // in the fourth behind it.
                         return WithBadCrc(writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)),
                                                          {}, writers::PngChunk("teSt", "private")),
                                           "teSt");
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadCrcInUnknownChunkBeforeIdat",
                 .make =
                     [] {
                         // libpng has no handler of its own for this type, unlike tEXt above, so
                         // the CRC must be checked for unknown chunks as well.
                         return WithBadCrc(writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)),
                                                          writers::PngChunk("prVt", "x")),
                                           "prVt");
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadAdler32",
                 .make =
                     [] {
                         // The checksum is spoiled before PngOf wraps the stream, so the chunk CRC
                         // matches and every pixel inflates correctly. Only the Adler-32 at the
                         // end of the stream tells.
                         QByteArray z = writers::Zlib(RgbRows(21, 9));
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), z);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadAdler32InItsOwnIdat",
                 .make =
                     [] {
                         // The four checksum bytes stand alone in a second IDAT. A reader that
                         // stops at the last row would never open that chunk.
                         QByteArray z = writers::Zlib(RgbRows(21, 9));
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), z.left(z.size() - 4), {},
                                               writers::PngChunk("IDAT", z.right(4)));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadAdler32BehindTheFinalBlock",
                 .make =
                     [] {
                         // The stream ends in the two bytes of the empty final block and four of
                         // checksum. Taking five off splits that block, so the second IDAT starts
                         // with its second byte and the rows are complete long before the stream
                         // is.
                         QByteArray z = ZlibPadded(RgbRows(21, 9), 0);
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), z.left(z.size() - 5), {},
                                               writers::PngChunk("IDAT", z.right(5)));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngExtraCompressedData",
                 .make =
                     [] {
                         // The three bytes follow the Adler-32 within the same chunk, so the
                         // stream itself is valid and finished.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2),
                                               writers::Zlib(RgbRows(21, 9)) + QByteArray("\x12\x34\x56", 3));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngExtraIdatAfterTheStream",
                 .make =
                     [] {
                         // Here the bytes past the stream have an IDAT of their own, which a
                         // reader done with the stream must still look at.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(RgbRows(21, 9)), {},
                                               writers::PngChunk("IDAT", QByteArray("\x12\x34\x56", 3)));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngTooMuchImageData",
                 .make =
                     [] {
                         // The rows take 576 bytes and the stream inflates to 1576. Its checksum
                         // covers all of them, so only the count of bytes is wrong.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2),
                                               writers::Zlib(RgbRows(21, 9) + QByteArray(1000, '\0')));
                     },
                 .expect = Expect::Refused});
    // The short form of a gigabyte of zeros past the rows: 70 MB, which compress to more than
    // the 64 KiB read after the last row.
    r.push_back({.name = "PngExcessZerosPastTheCap",
                 .make =
                     [] {
                         // Deflate shrinks data by 1032 to 1 at best, so 70,000,000 zeros need at
                         // least some 67,800 bytes, just above the 65,536 of the cap. Far fewer
                         // zeros would stay below it and test something else.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), ZlibWithZeros(RgbRows(21, 9), 70'000'000),
                                               {}, {}, 8192);
                     },
                 .expect = Expect::Refused});
    // A valid stream padded with empty blocks after the rows: loads under the cap, refused over it.
    r.push_back({.name = "PngEmptyBlocksAfterRowsUnderTheCap",
                 .make =
                     [] {
                         // 10,000 blocks of five bytes are 50,000 bytes, below the cap of 65,536.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), ZlibPadded(RgbRows(21, 9), 10'000), {},
                                               {}, 8192);
                     },
                 .expect = Expect::Loads,
                 .width = 21,
                 .height = 9,
                 .reference = [](QColor) { return RgbRowsReference(21, 9); }});
    r.push_back({.name = "PngBadAdler32AfterEmptyBlocks",
                 .make =
                     [] {
                         // The wrong checksum lies behind 50,000 bytes of padding that gives no
                         // output, so the reader has to go through all of it to find the damage.
                         QByteArray z = ZlibPadded(RgbRows(21, 9), 10'000);
                         z[z.size() - 1] = char(z[z.size() - 1] ^ 0x40);
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), z, {}, {}, 8192);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngEmptyBlocksAfterRowsOverTheCap",
                 .make =
                     [] {
                         // 20,000 blocks are 100,000 bytes. The stream is as valid as the one with
                         // 10,000; its length past the rows is what gets it refused.
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), ZlibPadded(RgbRows(21, 9), 20'000), {},
                                               {}, 8192);
                     },
                 .expect = Expect::Refused});
    for (double cut : {0.02, 0.5, 0.9, 0.999}) {
        // The rows are given pointers into these strings. The deque is static so that they outlive
        // the call, and it is a deque because push_back leaves its elements where they are; a
        // vector would move them as it grows.
        static std::deque<std::string> names;
        names.push_back("PngIdatCutAt" + std::to_string(int(cut * 1000)) + "Permille");
        // The cuts go from just inside the data to just before its end, and each also loses the
        // CRC and the IEND chunk.
        r.push_back({.name = names.back().c_str(),
                     .make = [cut] { return CutInIdat(RgbPng(40, 30), cut); },
                     .expect = Expect::Refused});
    }
    r.push_back({.name = "PngCutBeforeIend",
                 .make =
                     [] {
                         // An IEND chunk is 12 bytes: length, type and CRC. Without it the pixels
                         // are still complete, yet the file is refused, unlike a JPEG that lacks
                         // only its end marker.
                         const QByteArray p = RgbPng(21, 9);
                         return p.left(p.size() - 12);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngCutInsideIend",
                 .make =
                     [] {
                         const QByteArray p = RgbPng(21, 9);
                         // Three of the four CRC bytes are gone, while the type can still be read.
                         return p.left(p.size() - 3);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "PngBadFilterByte",
                 .make =
                     [] {
                         QByteArray raw = RgbRows(21, 9);
                         // A row is 1 + 21 * 3 = 64 bytes, so this is the filter byte of row 4,
                         // the fifth. The filters are numbered 0 to 4, which makes 5 the first
                         // that doesn't exist.
                         raw[4 * (1 + 21 * 3)] = char(5);
                         return writers::PngOf(writers::PngIhdr(21, 9, 8, 2), writers::Zlib(raw));
                     },
                 .expect = Expect::Refused});
    // Each pair is depth, then colour type. Types 1, 5 and 7 don't exist, nor do depths 3 and 32;
    // the other three join a real depth to a colour type that doesn't allow it, such as a palette
    // with 16 bits.
    for (std::pair<int, int> combination : {std::pair{4, 2}, std::pair{16, 3}, std::pair{1, 6}, std::pair{8, 1},
                                            std::pair{8, 5}, std::pair{8, 7}, std::pair{3, 0}, std::pair{32, 2}}) {
        const int depth = combination.first, colour = combination.second;
        // Static for the same reason as the names of the cut rows: the rows hold pointers into
        // them.
        static std::deque<std::string> names;
        names.push_back("PngColourType" + std::to_string(colour) + "Depth" + std::to_string(depth));
        r.push_back({.name = names.back().c_str(),
                     .make =
                         [depth, colour] {
                             return writers::PngOf(writers::PngIhdr(4, 2, depth, colour),
                                                   writers::Zlib(QByteArray(64, '\0')));
                         },
                     .expect = Expect::Refused});
    }
    // The widest row the format allows: refused before libpng sizes a row buffer for it.
    r.push_back(
        {.name = "PngClaims2147483647x1",
         .make = [] { return writers::WithPngSize(RgbPng(8, 1), 0x7fffffff, 1); },
         .expect = Expect::Throws,
         .message = "Image too large: 2147483647 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // The header says the pixels are palette indices, and for that colour type the PLTE chunk is
    // required.
    r.push_back({.name = "PngPaletteMissing", .make = [] { return PalettePng({}); }, .expect = Expect::Refused});
    r.push_back({.name = "PngPaletteOfFour",
                 .make = [] { return PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)); },
                 .expect = Expect::Loads,
                 .width = 4,
                 .height = 2,
                 .reference =
                     [](QColor) {
                         // Index x names palette entry x, whose bytes are 0x10 times 3x + 1, 3x +
                         // 2 and 3x + 3. Blue comes first in the bitmap, so x = 1 with k = 0 gives
                         // 0x60, the last byte of the second entry.
                         TImgBitmap b(4, 2);
                         for (int y = 0; y < 2; ++y)
                             for (int x = 0; x < 4; ++x)
                                 for (int k = 0; k < 3; ++k)
                                     b.ScanLine(y)[3 * x + k] = std::uint8_t(0x10 * (3 * x + 3 - k));
                         return b;
                     }});
    // Indices 2 and 3 with two colours: libpng's check for an index past the palette, an error here.
    r.push_back({.name = "PngIndexPastThePalette",
                 .make = [] { return PalettePng(QByteArray("\x10\x20\x30\x40\x50\x60", 6)); },
                 .expect = Expect::Refused});
    // The content decides the format, not the file name: a PNG called .gif loads as a PNG.
    r.push_back({.name = "PngNamedGif",
                 .make = [] { return RgbPng(21, 9); },
                 .expect = Expect::Loads,
                 .width = 21,
                 .height = 9,
                 .reference = [](QColor) { return RgbRowsReference(21, 9); },
                 .fileName = "timg.gif"});

    return r;
}

} // namespace loadertable
