#pragma once
// JPEGs written through the libjpeg API: any scan script, arithmetic coding, restart markers, CMYK;
// and byte patches of their headers.

#include "imaging/core/bitmap.h"
#include "support/writers/bytes.h"

#include <QByteArray>

namespace writers {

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

// A JPEG of width x height made row by row, without the whole image in memory: pixel (x, y) is
// colour(x, y) as B, G, R (CMYK files store its inks as EncodeJpeg does).
QByteArray EncodeLargeJpeg(int width, int height, PixelColour colour, const JpegOptions& options = {});

} // namespace writers
