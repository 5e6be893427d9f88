#pragma once
// Unusual and hostile image files, made on the spot: JPEGs written through the libjpeg API (any
// scan script, arithmetic coding, restart markers, CMYK), byte patches of headers, and GIFs
// written by hand (Qt has no GIF writer), PNGs chunk by chunk. Shared by the hostile-input tests and the fuzzers'
// seeds.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>

#include <vector>

namespace hostile {

enum class JpegColor { Rgb, Gray, Cmyk, Ycck };

struct JpegOptions {
    int quality = 95;
    JpegColor color = JpegColor::Rgb;
    bool progressive = false; // the library's own simple progression
    int manyScans = 0;        // > 0: a valid progressive script of about this many scans (at least 10)
    bool arithmetic = false;
    int restartRows = 0; // a restart marker every this many MCU rows
    bool subsample420 = false;
};

// Encodes a bitmap. CMYK files get the pixel's inks (C = 255 - R and so on, K = 0), stored inverted
// with an Adobe marker, as nearly every CMYK JPEG is.
QByteArray EncodeJpeg(const TImgBitmap& bitmap, const JpegOptions& options = {});
// The number of start-of-scan markers in a JPEG.
int CountScans(const QByteArray& jpeg);

// Offset of the first marker FF xx (xx = code) after the start of the file, or -1.
int FindMarker(const QByteArray& jpeg, unsigned char code);
// Offset of the first start-of-frame marker (any SOFn), or -1.
int FindFrame(const QByteArray& jpeg);
// Rewrites the frame header's sample precision, or width and height.
QByteArray WithPrecision(QByteArray jpeg, int bits);
QByteArray WithJpegSize(QByteArray jpeg, int width, int height);

// A PNG with its IHDR width and height replaced (and the chunk's CRC made right again).
QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height);
// A 24-bit BMP header declaring width x height, followed by `pixelBytes` bytes of pixels.
QByteArray BmpHeader(int width, int height, int pixelBytes);

// A GIF89a of palette indices (row-major); transparentIndex < 0: none.
QByteArray EncodeGif(int width, int height, const std::vector<QColor>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex = -1);

// A JPEG of width x height made row by row, without the whole image in memory: pixel (x, y) is
// colour(x, y) as B, G, R (CMYK files store its inks as EncodeJpeg does).
using PixelColour = void (*)(int x, int y, unsigned char bgr[3]);
QByteArray EncodeLargeJpeg(int width, int height, PixelColour colour, const JpegOptions& options = {});

// A PNG chunk: length, type, data, CRC.
QByteArray PngChunk(const char type[4], const QByteArray& data);
// A PNG of width x height, 8 or 16 bits a channel, RGB, made row by row with zlib: pixel (x, y) is
// colour(x, y) (16-bit channels repeat the byte).
QByteArray EncodeLargePng(int width, int height, int bits, PixelColour colour);
// PNGs made chunk by chunk, from filtered rows of our own (a filter byte, then the row's bytes).
// IHDR's data.
QByteArray PngIhdr(int width, int height, int depth, int colour, int interlace = 0);
// A zlib stream of `raw` at the best compression.
QByteArray Zlib(const QByteArray& raw);
// Signature, IHDR, `before`, the compressed data in IDATs of `piece` bytes, `after`, IEND.
QByteArray PngOf(const QByteArray& ihdr, const QByteArray& zlib, const QByteArray& before = {},
                 const QByteArray& after = {}, int piece = 1 << 30);
// The filtered rows (filter none) of an interlaced image of `bytesPerPixel` whole bytes a pixel,
// pass by pass; pixel (x, y) is bytesPerPixel bytes of pixel(x, y).
QByteArray Adam7Rows(int width, int height, int bytesPerPixel, unsigned char (*pixel)(int x, int y, int k));

// An MNG of a header, a LOOP of `iterations` around nothing, ENDL and MEND: no image at all.
QByteArray MngLoop(quint32 iterations);

// A run-length BMP (compression 1 for 8 bits, 2 for 4 bits) with the given palette (B, G, R) and
// run stream as it is stored; pixelOffset < 0: the right offset.
QByteArray BmpRle(int bits, int width, int height, const std::vector<QColor>& palette, const QByteArray& stream,
                  int pixelOffset = -1);
// The pixel-data offset field of a BMP set to `offset`.
QByteArray WithBmpOffset(QByteArray bmp, quint32 offset);

// A GIF89a whose one frame (left, top, width x height) lies on a logical screen of screenWidth x
// screenHeight, with `lzw` as its image data after the minimum code size `minBits`, split into
// sub-blocks and terminated. Palette of 1 << minBits colours from `palette`.
QByteArray GifWithData(int screenWidth, int screenHeight, int left, int top, int width, int height,
                       const std::vector<QColor>& palette, int minBits, const QByteArray& lzw);
// Real LZW of palette indices, as a GIF encoder writes it (the code table grows to 12 bits and is
// cleared when full); stopAfter >= 0: only the codes for the first stopAfter pixels, then the
// end code.
QByteArray GifLzw(const std::vector<unsigned char>& indices, int minBits, qsizetype stopAfter = -1);

} // namespace hostile
