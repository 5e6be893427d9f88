#pragma once
// The benchmark's own pictures, made at start: a photo-like image (smooth light, texture and sensor
// noise, so that it compresses like a photograph) and its JPEG encoding.

#include "imaging/core/bitmap.h"

#include <QByteArray>

namespace pictures {

// The same bytes for the same size on every run.
TImgBitmap PhotoLike(int width, int height);
// Baseline JPEG, 4:2:0, quality 90: what a camera writes.
QByteArray EncodeJpeg(const TImgBitmap& bitmap);

} // namespace pictures
