#pragma once
// Test pictures made on the spot: never downloaded, always the same bytes.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <vector>

namespace testimages {

// A colourful pattern where every pixel differs from its neighbours: B = x, G = y, R = x ^ y (mod 256),
// with a few gradients, so that misplaced rows or columns show.
TImgBitmap Pattern(int width, int height, TStorage storage = TStorage::Modern);
QImage ToQImage(const TImgBitmap& bitmap);
TImgBitmap FromQImage(const QImage& image, TStorage storage = TStorage::Modern);

// Encodes with libturbojpeg; flags are TJFLAG_* (TJFLAG_PROGRESSIVE, ...).
QByteArray EncodeJpeg(const TImgBitmap& bitmap, int quality = 95, int subsamp = 0 /* TJSAMP_444 */, int flags = 0);
QByteArray EncodeGrayJpeg(const TImgBitmap& bitmap, int quality = 95);
// Encodes with Qt's writers ("png", "bmp", ...).
QByteArray EncodeQt(const TImgBitmap& bitmap, const char* format);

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

bool WriteFile(const QString& path, const QByteArray& data);

// A fresh directory made the working directory for the guard's life.
class ScopedWorkingDir {
public:
    ScopedWorkingDir();
    ~ScopedWorkingDir();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace testimages
