#pragma once
// Decoding whole files into 24-bit bitmaps. JPEG goes through the libjpeg API of libjpeg-turbo
// straight into the bitmap's rows, BMP through our own decoder, the other accepted formats through
// Qt's image readers. A decode either completes or leaves the output untouched.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>

namespace decode {

// The formats the loader decodes, by extension or by content; any other format is refused like an
// undecodable file. Each one is here because its decoder is fuzzed continuously upstream or is our
// own, its work is bounded by the file's size and the pixel limit, and a file that is cut short or
// damaged can be told from a whole one:
//   jpeg  libjpeg-turbo (fuzzed continuously); at most MaxJpegScansFor(size) scans; any data error
//         refused.
//   png   libpng under Qt (fuzzed continuously); CRC on every chunk, and the pixel data inflated
//         to its end here for its Adler-32.
//   bmp   our own decoder, for every header kind, bit depth, bit-field layout and run-length
//         stream it accepts; the file must hold every row, the run stream its end code.
//   gif   Qt's reader, after our own walk through the first frame's LZW data, which must yield
//         every pixel of a frame that lies within the logical screen.
// The file's own magic bytes must show the format, however it was chosen. Left out: TIFF (many codecs, and a damaged JPEG strip decodes without an error), WebP (lossy
// data has no check at all), MNG (its reader loops as often as the file asks), and the text or
// headerless formats (XBM, XPM, PBM/PGM/PPM, TGA, WBMP) and icon formats, whose readers accept
// files short of data.
bool IsAccepted(const QByteArray& format);

// The accepted format a file name's extension stands for ("jpeg", "png", ...), or empty.
QByteArray FormatFromExtension(const QString& fileName);
// The accepted format the bytes themselves identify, from their magic bytes, or empty.
QByteArray FormatFromContent(const QByteArray& data);
// The size the header declares, read without decoding any pixels; invalid when it can't be told.
QSize DeclaredSize(const QByteArray& data, const QByteArray& format);

// Decodes `data` as `format` into `out`, in out's storage. False when it is not a complete image of
// an accepted format; throws "Image too large: ..." for an image over the limit, before allocating
// it. Transparent pixels, and pixels a run-length BMP skips, are `background`.
bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);
// JPEG, including grayscale, progressive, arithmetic-coded and CMYK/YCCK files. Refused: 12-bit and
// lossless files, a height given only in a DNL segment, sampling factors that are no whole multiples
// of each other, more than MaxJpegScansFor(its size) scans, quantisation tables with a zero entry,
// and any data error or missing data (a file cut short, or entropy-coded data that does not end where
// its marker is). Only a file of one Huffman-coded scan may lack its end marker; bytes after the end
// marker are not read.
bool DecodeJpeg(const QByteArray& data, TImgBitmap& out);
bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);

// Scans a JPEG may have: more are refused, since each one is a pass over the whole image. At most
// 500, and at most JpegScanPixelBudget pixels times scans: 50 scans at the pixel limit (a
// progressive file from a common encoder has 6 to 12), which keeps the slowest file the limits
// let through to a few seconds.
inline constexpr int MaxJpegScans = 500;
inline constexpr std::int64_t JpegScanPixelBudget = 5'000'000'000;
int MaxJpegScansFor(std::int64_t width, std::int64_t height);

} // namespace decode
