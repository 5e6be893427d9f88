#pragma once
// What the loader table's row files and its tests share: the files several formats' rows start
// from, the second JPEG decoder the pixels are compared with, and the document a row loads into.

#include "hostile/loadertable.h"
#include "imaging/core/imagedoc.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <functional>
#include <vector>

namespace loadertable {

// The same bytes decoded by TurboJPEG, a second decoder over the same library: the loader must agree
// with it to the byte.
Reference SameAsTurbo(std::function<QByteArray()> make);

// Pattern(w, h) as a JPEG; Baseline() is the 48 x 40 one most JPEG rows damage.
QByteArray Jpeg(int w, int h, writers::JpegOptions o = {});
QByteArray Baseline();
QByteArray CutAt(const QByteArray& data, qsizetype at);
// Pseudo-random bytes that start with no format's magic.
QByteArray Garbage(int size);
QByteArray EncodeQImage(const QImage& image, const char* format);
void PutColour(TImgBitmap& b, int x, int y, QColor c);

// Four colours, the last one transparent when asked; pixel (x, y) has index (x + 2 * y) % 4.
std::vector<unsigned char> GifIndices(int w, int h);
extern const std::vector<QColor> kGifPalette;
TImgBitmap GifReference(int w, int h, int transparent, QColor background);

// A valid 7 x 5 BMP of the given kind that a row then damages: palette indices within the palette,
// 16- and 32-bit pixels under 5-6-5 and 8-8-8 masks.
testimages::BmpFile GoodBmp(int bits, int compression = 0, int header = 40);
QByteArray Bmp(const testimages::BmpFile& f);
// A field of a BMP overwritten, little-endian.
QByteArray WithBmpField(QByteArray bmp, int at, quint32 value, int bytes = 4);

// A view-less document with an image and a selection that a refusal must leave alone.
struct Before {
    TImageDoc doc;
    explicit Before(bool legacy);
};

// After a row, in the same document: a good file still loads, to the pixel.
void ExpectGoodFileStillLoads(TImageDoc& doc);

} // namespace loadertable
