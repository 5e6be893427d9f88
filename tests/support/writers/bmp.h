#pragma once
// BMPs: one written field by field (every header kind, bit depth, mask layout and damage), and the
// hostile table's 24-bit headers, run-length files and patches of their headers.

#include <QByteArray>
#include <QColor>

#include <array>
#include <cstdint>
#include <vector>

namespace writers {

// A 24-bit BMP header declaring width x height, followed by `pixelBytes` bytes of pixels.
QByteArray BmpHeader(int width, int height, int pixelBytes);

// A run-length BMP (compression 1 for 8 bits, 2 for 4 bits) with the given palette (B, G, R) and
// run stream as it is stored; pixelOffset < 0: the right offset.
QByteArray BmpRle(int bits, int width, int height, const std::vector<QColor>& palette, const QByteArray& stream,
                  int pixelOffset = -1);
// The pixel-data offset field of a BMP set to `offset`.
QByteArray WithBmpOffset(QByteArray bmp, quint32 offset);

} // namespace writers

namespace testimages {

// A BMP written field by field, so that every header kind, bit depth, mask layout and damage can be
// made. Unset fields give a valid file.
struct BmpFile {
    int header = 40; // info header bytes: 12 (OS/2 1.x), 16 or 64 (OS/2 2.x), 40, 52, 56, 108, 124
    int bits = 24;
    int compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 alpha bit fields
    int width = 0, height = 0;
    bool topDown = false; // stores a negative height and the rows top row first
    int planes = 1;
    std::vector<std::array<std::uint8_t, 3>> palette; // B, G, R
    int colourCount = -1;                             // the header's colour count; -1: the palette's size
    // Red, green, blue, alpha: written inside a header of 52 bytes or more (alpha from 56), and
    // after a 40-byte one when the compression is bit fields (three, or four for alpha bit fields).
    std::array<std::uint32_t, 4> masks{};
    int gap = 0;           // bytes between the palette and the pixels
    long long offset = -1; // the pixel offset field; -1: where the pixels are
    // Top row first: palette indices, 0xRRGGBB for 24 bits, the stored value for 16 and 32 bits.
    std::vector<std::uint32_t> pixels;
    QByteArray rle;              // the run stream, for compressions 1 and 2
    std::uint8_t padding = 0xA5; // what fills each row up to 4 bytes
};
QByteArray EncodeBmp(const BmpFile& file);

} // namespace testimages
