#pragma once
// The benchmark's own pictures, made at start: a photo-like image (smooth light, texture and sensor
// noise, so that it compresses like a photograph) and its JPEG, PNG and GIF encodings.

#include "imaging/core/bitmap.h"

#include <QByteArray>

namespace pictures {

// The same bytes for the same size on every run.
TImgBitmap PhotoLike(int width, int height);
// Baseline JPEG, 4:2:0, quality 90: what a camera writes.
QByteArray EncodeJpeg(const TImgBitmap& bitmap);
// RGB PNG, 8 bits, through libpng with its default filters and compression.
QByteArray EncodePng(const TImgBitmap& bitmap);
// GIF of the picture cut to 256 colours (3 bits of red and green, 2 of blue), through giflib.
QByteArray EncodeGif(const TImgBitmap& bitmap);

} // namespace pictures
