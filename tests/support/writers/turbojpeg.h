#pragma once
// JPEGs written with TurboJPEG, and TurboJPEG's decode as the reference a loaded JPEG is held to.

#include "imaging/core/bitmap.h"

#include <QByteArray>

#include <string>

namespace testimages {

// Encodes with libturbojpeg; flags are TJFLAG_* (TJFLAG_PROGRESSIVE, ...).
QByteArray EncodeJpeg(const TImgBitmap& bitmap, int quality = 95, int subsamp = 0 /* TJSAMP_444 */, int flags = 0);
QByteArray EncodeGrayJpeg(const TImgBitmap& bitmap, int quality = 95);
// The bytes decoded by TurboJPEG to B, G, R, top-down, rows padded as ours; empty when the header
// cannot be read or the decode fails (then `decodeError`, when given, gets TurboJPEG's message).
TImgBitmap TurboBgr(const QByteArray& jpeg, std::string* decodeError = nullptr);

} // namespace testimages
