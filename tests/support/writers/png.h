#pragma once
// PNGs made chunk by chunk (and an MNG), from filtered rows of our own, with zlib.

#include "support/writers/bytes.h"

#include <QByteArray>

namespace writers {

// A PNG with its IHDR width and height replaced (and the chunk's CRC made right again).
QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height);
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

} // namespace writers
