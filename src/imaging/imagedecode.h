#pragma once
// Decoding whole files into 24-bit bitmaps. JPEG goes through libturbojpeg straight into the
// bitmap's rows; everything else through Qt's image readers. A decode either completes or leaves
// the output untouched.

#include "imaging/bitmap.h"

#include <QByteArray>
#include <QString>

namespace decode {

// The Qt format name a file name's extension stands for ("jpeg", "png", ...), or empty.
QByteArray FormatFromExtension(const QString& fileName);
// The format the bytes themselves identify, from their magic bytes, or empty.
QByteArray FormatFromContent(const QByteArray& data);

// Decodes `data` as `format` into `out`, in out's storage. False when it is not a complete image of
// that format; throws "Image too large: ..." for an image over the limit, before allocating it.
bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out);
bool DecodeJpeg(const QByteArray& data, TImgBitmap& out);
bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out);

} // namespace decode
