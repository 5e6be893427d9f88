#pragma once
// Decoding whole files into 24-bit bitmaps. JPEG goes through the libjpeg API of libjpeg-turbo
// straight into the bitmap's rows; everything else through Qt's image readers. A decode either
// completes or leaves the output untouched.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

namespace decode {

// The Qt format name a file name's extension stands for ("jpeg", "png", ...), or empty.
QByteArray FormatFromExtension(const QString& fileName);
// The format the bytes themselves identify, from their magic bytes, or empty.
QByteArray FormatFromContent(const QByteArray& data);
// The size the header declares, read without decoding any pixels; invalid when it can't be told.
QSize DeclaredSize(const QByteArray& data, const QByteArray& format);

// Decodes `data` as `format` into `out`, in out's storage. False when it is not a complete image of
// that format; throws "Image too large: ..." for an image over the limit, before allocating it.
// Transparent pixels are laid over `background`.
bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);
// JPEG, including grayscale, progressive, arithmetic-coded and CMYK/YCCK files. Refused: 12-bit
// files, more than MaxJpegScans scans, and any data error or missing data (a file cut short).
bool DecodeJpeg(const QByteArray& data, TImgBitmap& out);
bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);

// Scans a JPEG may have: more are refused, since each one is a pass over the whole image.
inline constexpr int MaxJpegScans = 500;

} // namespace decode
