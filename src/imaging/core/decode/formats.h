#pragma once
// What the loader needs from each format's own file: the size its header declares, the checks that
// tell a whole file from a cut or damaged one, and each format's decoder. Inside the image core only.

#include "imaging/core/bitmap.h"
#include "imaging/core/kernels/indexmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>

namespace decode::detail {

inline bool StartsWith(const QByteArray& data, const char* magic, int size, int at = 0)
{
    return data.size() >= at + size && std::memcmp(data.constData() + at, magic, size) == 0;
}
inline quint32 Le16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}
inline quint32 Le32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Asks for the cache lines of `bytes` bytes from `p` before the decoder's long work on a row that
// ends in writing them: their fetch then overlaps with that work instead of stalling the stores. A
// whole picture is larger than the nearer caches, so its rows are seldom in them.
inline void PrefetchForWriting(std::uint8_t* p, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(p + at, 1, 3);
}

// Palette indices to B, G, R with the widest version of the kernel this processor runs. False when
// the row holds an index that has no colour.
inline bool MapIndexRow(const kernels::IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr,
                        std::size_t width)
{
    return kernels::MapIndexRow(kernels::ActiveIsa(), colours, index, bgr, width);
}

// jpeg.cpp: the size a JPEG's header declares (invalid when the header can't be read), and
// libjpeg's decode.
QSize JpegDeclaredSize(const QByteArray& data);
bool DecodeJpeg(const QByteArray& data, TImgBitmap& out, QColor background);

// bmp.cpp
// The fields of a BMP header that tell where the pixels are and how they are stored.
struct BmpLayout {
    qint64 width = 0, height = 0, bits = 0, compression = 0; // height < 0: rows stored top-down
    qint64 colours = 0;                                      // palette entries
    qint64 palette = 0;                                      // where the palette starts
    qint64 pixels = 0;                                       // where the pixel data starts
    int entryBytes = 4;                                      // bytes per palette entry
    bool topDown = false;
    bool alpha = false;             // the bit fields carry an alpha channel
    std::array<quint32, 4> masks{}; // red, green, blue, alpha of 16- and 32-bit pixels
};
// False when the header is not one our decoder takes.
QSize BmpDeclaredSize(const QByteArray& data);
bool ReadBmpLayout(const QByteArray& data, BmpLayout& b);
// The same for a device-independent bitmap: a BMP without its file header, the information header
// at the start of `dib` and the pixels right after its palette (or bit-field masks).
bool ReadDibLayout(const QByteArray& dib, BmpLayout& b);
// Every accepted variant, uncompressed, bit fields and run-length; pixels the runs skip, and
// transparent ones, are `background`.
bool DecodeBmp(const QByteArray& data, TImgBitmap& out, QColor background);
// The rows `b` describes, from `data` (whose layout it is), checked against the limits first.
bool DecodeBmpPixels(const QByteArray& data, const BmpLayout& b, TImgBitmap& out, QColor background);

// png.cpp: the size IHDR declares (invalid when there is no IHDR), and libpng's decode.
QSize PngDeclaredSize(const QByteArray& data);
bool DecodePng(const QByteArray& data, TImgBitmap& out, QColor background);

// gif.cpp: the logical screen's size, and giflib's decode of the first frame on it.
QSize GifDeclaredSize(const QByteArray& data);
bool DecodeGif(const QByteArray& data, TImgBitmap& out, QColor background);

// tiff.cpp: the size IFD 0 shows (turned for orientations 5 to 8), and libtiff's decode of it.
QSize TiffDeclaredSize(const QByteArray& data);
bool DecodeTiff(const QByteArray& data, TImgBitmap& out, QColor background);

// webp.cpp: the canvas an extended file declares, else its bitstream's size; libwebp's decode of
// the first frame on the canvas ("RIFF" with "WEBP" at 8: any other RIFF file is refused).
QSize WebpDeclaredSize(const QByteArray& data);
bool DecodeWebp(const QByteArray& data, TImgBitmap& out, QColor background);

// ico.cpp: icons and cursors. The directory names each entry's place; the entry with the most
// pixels, then the most colour bits, is the picture, a PNG or a device-independent bitmap with its
// transparency mask.
bool IcoHasDirectory(const QByteArray& data);
QSize IcoDeclaredSize(const QByteArray& data);
bool DecodeIco(const QByteArray& data, TImgBitmap& out, QColor background);

// avif.cpp: an ISO base media file whose brands name AVIF (a still `avif` or a sequence `avis`),
// the size its boxes declare, and libavif's decode of the picture or the first frame.
bool IsAvif(const QByteArray& data);
QSize AvifDeclaredSize(const QByteArray& data);
bool DecodeAvif(const QByteArray& data, TImgBitmap& out, QColor background);

// heif.cpp: whether the ftyp box names a HEIF brand (and no AVIF one), the primary image's size
// after its transforms, and libheif's decode of it.
bool IsHeif(const QByteArray& data);
QSize HeifDeclaredSize(const QByteArray& data);
bool DecodeHeif(const QByteArray& data, TImgBitmap& out, QColor background);

// pnm.cpp: PBM, PGM, PPM (plain and raw) and PAM, our own decoder; the first image of a file.
QSize PnmDeclaredSize(const QByteArray& data);
bool DecodePnm(const QByteArray& data, TImgBitmap& out, QColor background);

// tga.cpp: our own decoder. TGA has no magic bytes: the content rule takes a file only when every
// header field is in range and its pixel data is exactly accounted for.
bool TgaContentRule(const QByteArray& data);
QSize TgaDeclaredSize(const QByteArray& data);
bool DecodeTga(const QByteArray& data, TImgBitmap& out, QColor background);

} // namespace decode::detail
