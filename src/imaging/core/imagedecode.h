#pragma once
// Decoding whole files into 24-bit bitmaps, each format by a decoder made for it, straight into the
// bitmap's rows: JPEG through the libjpeg API of libjpeg-turbo, PNG through libpng, GIF through
// giflib, TIFF through libtiff, WebP through libwebp, BMP, PNM and TGA through our own. A decode
// either completes or leaves the output untouched.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace decode {

// The formats the loader decodes, by extension or by content; any other format is refused like an
// undecodable file. The table of them is kFormats in imagedecode.cpp; what a file of each must be to
// load is the opening comment of its decoder (decode/<format>.cpp); the README's format table says
// the same to a user, and a test holds its names, extensions and magic bytes to the code's table.
// However a format was chosen, the file's own magic bytes (or its content rule) must show it.

// Every accepted format's name, in the order content is matched.
std::vector<QByteArray> FormatNames();
// How one accepted format is recognised: its extensions (lower case) and its magic bytes, or none
// where a content rule stands in for them. For the README's table, which a test holds to this one.
struct FormatRecognition {
    QByteArray name;
    std::vector<QByteArray> extensions;
    std::vector<QByteArray> magic;
    bool contentRule = false;
};
std::vector<FormatRecognition> FormatTable();
// The accepted format a file name's extension stands for ("jpeg", "png", ...), or empty.
QByteArray FormatFromExtension(const QString& fileName);
// The accepted format the bytes themselves identify, from their magic bytes, or empty.
QByteArray FormatFromContent(const QByteArray& data);
// The size the header declares, read without decoding any pixels; invalid when it can't be told.
// The program itself never asks (each decoder checks its header's size before allocating): the fuzz targets'
// guard against inputs too large to fuzz, kept here because it reads each header with its decoder's
// own parser; the conformance tests hold it to the decoded size.
QSize DeclaredSize(const QByteArray& data, const QByteArray& format);

// Decodes `data` as `format` into `out`, in out's storage. False when it is not a complete image of
// an accepted format; throws "Image too large: ..." for an image over the limit, before allocating
// it. Transparent pixels (alpha: out = (a * colour + (255 - a) * background + 127) / 255 in 8 bits),
// the screen outside a GIF's frame, and pixels a run-length BMP skips, are `background`.
bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);
} // namespace decode
