#pragma once
// Decoding whole files into 24-bit bitmaps, each format by a decoder made for it, straight into the
// bitmap's rows: JPEG through the libjpeg API of libjpeg-turbo, PNG through libpng, GIF through
// giflib, TIFF through libtiff, BMP through our own. A decode either completes or leaves the output untouched.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace decode {

// The formats the loader decodes, by extension or by content; any other format is refused like an
// undecodable file. Each one is here because its decoder is fuzzed continuously upstream or is our
// own, its work is bounded by the file's size and the pixel limit, and a file that is cut short or
// damaged can be told from a whole one:
//   jpeg  libjpeg-turbo (fuzzed continuously); at most MaxJpegScansFor(size) scans; any data error
//         refused; a one-scan Huffman file that lacks only its end marker loads (every pixel is in it).
//   png   libpng's progressive reader (fuzzed continuously), every colour type and bit depth,
//         interlaced too; 16-bit samples rounded to 8 bits; alpha and colour keys laid over the background; gamma and
//         colour profiles not applied. Refused: a bad CRC on any chunk (ancillary ones too), a
//         compressed stream that is damaged, ends early, fails its Adler-32 or holds more than the
//         rows (at most 64 KiB is read after the last row), a palette index past the palette, a
//         file without IEND.
//   bmp   our own decoder, for every header kind, bit depth, bit-field layout and run-length
//         stream it accepts; the file must hold every row, the run stream its end code, every
//         index a palette entry.
//   gif   giflib (fuzzed continuously), the first frame only, GIF87a and GIF89a. The frame must
//         lie on the logical screen, which is the picture; the screen outside the frame and the
//         transparent index show the background. Refused: LZW data that ends or breaks before the
//         frame's last pixel or its block terminator, an index past the colour table, no colour
//         table at all.
//   tiff  libtiff (fuzzed continuously), the first image (IFD 0) only, classic and BigTIFF, from
//         memory with its errors and warnings sent to handlers of the one file: any error refuses
//         it, and so does any warning once the pixels are read (a strip or tile cut short, a
//         damaged JPEG strip through libjpeg's warnings, a fax strip that ends early); of the
//         directory's warnings only unknown tags, tags out of order and text without its closing
//         zero are let by. The chain of directories must lie in the file without a loop. Strips
//         and tiles, both planar layouts, 1, 2, 4, 8 and 16 bits a sample (16 rounded to 8),
//         grey both ways, palette (16-bit entries rounded), RGB, CMYK inks (R = (255-C)(255-K)/255,
//         rounded), Y'CbCr (JPEG through libjpeg's own conversion, others through libtiff's RGBA
//         reader), alpha associated or not laid over the background; the orientation tag applied.
//         Codecs: none, PackBits, LZW, Deflate, JPEG, CCITT RLE/G3/G4, LZMA, ZSTD, WebP. Refused:
//         float or signed samples, other depths, old-style JPEG, JBIG and the other codecs, CIE
//         L*a*b*, LogLuv and other colour spaces, inks other than CMYK.
// The file's own magic bytes must show the format, however it was chosen. Left out: WebP (lossy
// data has no check at all), MNG (its reader loops as often as the file asks), and the text or headerless formats (XBM,
// XPM, PBM/PGM/PPM, TGA, WBMP) and icon formats, whose readers accept files short of data.
bool IsAccepted(const QByteArray& format);

// Every accepted format's name, in the order content is matched.
std::vector<QByteArray> FormatNames();
// The accepted format a file name's extension stands for ("jpeg", "png", ...), or empty.
QByteArray FormatFromExtension(const QString& fileName);
// The accepted format the bytes themselves identify, from their magic bytes, or empty.
QByteArray FormatFromContent(const QByteArray& data);
// The size the header declares, read without decoding any pixels; invalid when it can't be told.
QSize DeclaredSize(const QByteArray& data, const QByteArray& format);

// Decodes `data` as `format` into `out`, in out's storage. False when it is not a complete image of
// an accepted format; throws "Image too large: ..." for an image over the limit, before allocating
// it. Transparent pixels (alpha: out = (a * colour + (255 - a) * background + 127) / 255 in 8 bits),
// the screen outside a GIF's frame, and pixels a run-length BMP skips, are `background`.
bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background);
// JPEG, including grayscale, progressive, arithmetic-coded and CMYK/YCCK files. Refused: 12-bit and
// lossless files, a height given only in a DNL segment, sampling factors that are no whole multiples
// of each other, more than MaxJpegScansFor(its size) scans, quantisation tables with a zero entry,
// and any data error or missing data (a file cut short, or entropy-coded data that does not end where
// its marker is). Only a file of one Huffman-coded scan may lack its end marker; bytes after the end
// marker are not read.
bool DecodeJpeg(const QByteArray& data, TImgBitmap& out);

// Scans a JPEG may have: more are refused, since each one is a pass over the whole image. At most
// 500, and at most JpegScanPixelBudget pixels times scans: 50 scans at the pixel limit (a
// progressive file from a common encoder has 6 to 12), which keeps the slowest file the limits
// let through to a few seconds.
inline constexpr int MaxJpegScans = 500;
inline constexpr std::int64_t JpegScanPixelBudget = 5'000'000'000;
int MaxJpegScansFor(std::int64_t width, std::int64_t height);

} // namespace decode
