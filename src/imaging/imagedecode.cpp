/*
 * Identifies an image's format from its name or its bytes and decodes it into a 24-bit bitmap.
 * Decode picks the JPEG or the Qt path by format name. Both paths check the declared size where
 * there is one, decode into a local bitmap in the output's storage, and swap it in as the last
 * step, so a false return or an exception leaves the caller's bitmap as it was.
 */
#include "imaging/imagedecode.h"

#include "imaging/limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace decode {

namespace {

// The length is passed in because some signatures contain zero bytes, and it is compared first so
// that short data is never read past its end.
bool StartsWith(const QByteArray& data, const char* magic, int size, int at = 0)
{
    return data.size() >= at + size && std::memcmp(data.constData() + at, magic, size) == 0;
}

// Frees the decompressor on every way out, including the exception from the size check.
struct TjHandle {
    tjhandle handle = tjInitDecompress();
    ~TjHandle()
    {
        if (handle)
            tjDestroy(handle);
    }
};

} // namespace

QByteArray FormatFromExtension(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif")
        return "jpeg";
    if (suffix == "tif")
        return "tiff";
    // Other suffixes count only if an installed Qt reader goes by that name.
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix))
        return suffix;
    return {};
}

QByteArray FormatFromContent(const QByteArray& data)
{
    if (StartsWith(data, "\xFF\xD8\xFF", 3))
        return "jpeg";
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8))
        return "png";
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6))
        return "gif";
    if (StartsWith(data, "BM", 2))
        return "bmp";
    if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4))
        return "tiff";
    // The four bytes between the two tags vary from file to file, so they are skipped.
    if (StartsWith(data, "RIFF", 4) && StartsWith(data, "WEBP", 4, 8))
        return "webp";
    // Whatever else Qt's readers recognise by content.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out)
{
    if (format.isEmpty())
        return false;
    if (format == "jpeg" || format == "jpg")
        return DecodeJpeg(data, out);
    return DecodeWithQt(data, format, out);
}

bool DecodeJpeg(const QByteArray& data, TImgBitmap& out)
{
    // A fresh handle for every attempt: one that failed once can refuse later valid files.
    TjHandle tj;
    if (!tj.handle || data.isEmpty())
        return false;
    auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    // Only the header is read here, which gives the size before any pixel memory is taken.
    if (tjDecompressHeader3(tj.handle, bytes, size, &width, &height, &subsamp, &colorspace) != 0)
        return false;
    limits::CheckImageSize(width, height);

    TImgBitmap decoded(width, height, out.Storage());
    const bool legacy = out.Storage() == TStorage::Legacy;
    // Bottom-up output is exactly the legacy storage's row order, so one decode serves both.
    // Any warning stops the decode: an image is replaced only by a complete one.
    const int flags = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING | (legacy ? TJFLAG_BOTTOMUP : 0);
    // The decoder gets the lowest address of the block and steps upwards by RowBytes. In legacy
    // storage that address belongs to the bottom row.
    unsigned char* first = legacy ? decoded.ScanLine(height - 1) : decoded.ScanLine(0);
    if (tjDecompress2(tj.handle, bytes, size, first, width, int(decoded.RowBytes()), height, TJPF_BGR,
                      flags) != 0)
        return false;
    out.Swap(decoded);
    return true;
}

// The cap works out as 400,000,000 / 1,048,576 = 381, plus 1 for the fraction cut off. It is a
// static setting, so it holds for every QImageReader in the process.
bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out)
{
    // Qt's own cap, in megabytes at 32 bits a pixel, is set to let through what our limit does.
    QImageReader::setAllocationLimit(int(limits::MaxImagePixels * 4 / (1024 * 1024)) + 1);
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The reader must use the format it was given, so data of another kind fails instead of being
    // decoded as what it looks like.
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    // Some formats cannot tell their size before decoding, hence the second check on the finished
    // image.
    const QSize declared = reader.size();
    if (declared.isValid())
        limits::CheckImageSize(declared.width(), declared.height());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return false;
    limits::CheckImageSize(image.width(), image.height());
    // BGR888 puts blue first in memory, the same byte order the JPEG path asks for.
    image.convertTo(QImage::Format_BGR888);

    TImgBitmap decoded(image.width(), image.height(), out.Storage());
    // Only the pixel bytes are copied, as the two row paddings need not match.
    const std::size_t bytes = std::size_t(image.width()) * 3;
    for (int r = 0; r < image.height(); ++r)
        std::memcpy(decoded.ScanLine(r), image.constScanLine(r), bytes);
    out.Swap(decoded);
    return true;
}

} // namespace decode
