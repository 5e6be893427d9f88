/*
 * Encodes and decodes JPEGs through TurboJPEG's handle-based calls. The two encoders prepare
 * tightly described pixel rows, B, G, R or grey, and share Compress, which returns an empty array
 * on failure. TurboBgr goes the other way, reading the header for the size before it makes the
 * bitmap to decode into. Each call opens and destroys its own handle, so nothing is shared between
 * calls.
 */
#include "support/writers/turbojpeg.h"

#include <turbojpeg.h>

#include <vector>

namespace testimages {

namespace {
QByteArray Compress(const unsigned char* pixels, int width, int pitch, int height, int pixelFormat, int subsamp,
                    int quality, int flags)
{
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    QByteArray out;
    // With `jpeg` null and no TJFLAG_NOREALLOC, TurboJPEG allocates the output itself, so it must
    // be released with tjFree once copied.
    if (tj && tjCompress2(tj, pixels, width, pitch, height, pixelFormat, &jpeg, &size, subsamp, quality, flags) == 0)
        out = QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size));
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return out;
}
} // namespace

QByteArray EncodeJpeg(const TImgBitmap& bitmap, int quality, int subsamp, int flags)
{
    TImgBitmap copy(bitmap);
    // TurboJPEG gets the address of row 0 and one positive step between rows, so the pixels must
    // lie top-down; the copy leaves the caller's bitmap alone.
    copy.SetStorage(TStorage::Modern);
    return Compress(copy.ScanLine(0), copy.Width(), int(copy.RowBytes()), copy.Height(), TJPF_BGR, subsamp, quality,
                    flags);
}

QByteArray EncodeGrayJpeg(const TImgBitmap& bitmap, int quality)
{
    std::vector<unsigned char> grey(std::size_t(bitmap.Width()) * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
            // Weights of 1, 6 and 3 tenths for B, G, R: (10, 20, 30) gives (10 + 120 + 90) / 10 =
            // 22.
            grey[std::size_t(y) * bitmap.Width() + x] = std::uint8_t((p[0] + 6 * p[1] + 3 * p[2]) / 10);
        }
    return Compress(grey.data(), bitmap.Width(), bitmap.Width(), bitmap.Height(), TJPF_GRAY, TJSAMP_GRAY, quality, 0);
}

TImgBitmap TurboBgr(const QByteArray& jpeg, std::string* decodeError)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    TImgBitmap out;
    if (tjDecompressHeader3(tj, bytes, (unsigned long)jpeg.size(), &w, &h, &ss, &cs) == 0) {
        // Decoded apart from `out`, so a decode that fails midway does not return a partly filled
        // picture.
        TImgBitmap decoded(w, h);
        if (tjDecompress2(tj, bytes, (unsigned long)jpeg.size(), decoded.ScanLine(0), w, int(decoded.RowBytes()), h,
                          TJPF_BGR, 0)
            == 0)
            out = std::move(decoded);
        else if (decodeError)
            *decodeError = tjGetErrorStr2(tj);
    }
    // The error text belongs to the handle, so it has been copied before this.
    tjDestroy(tj);
    return out;
}

} // namespace testimages
