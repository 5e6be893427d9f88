#include "support/testimages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <turbojpeg.h>

#include <cstring>

namespace testimages {

TImgBitmap Pattern(int width, int height, TStorage storage)
{
    TImgBitmap bitmap(width, height, storage);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t((x ^ y) + (x * 7 + y * 3) / 16);
        }
    }
    return bitmap;
}

QImage ToQImage(const TImgBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ScanLine(y), std::size_t(bitmap.Width()) * 3);
    return image;
}

TImgBitmap FromQImage(const QImage& source, TStorage storage)
{
    const QImage image = source.convertToFormat(QImage::Format_BGR888);
    TImgBitmap bitmap(image.width(), image.height(), storage);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), std::size_t(image.width()) * 3);
    return bitmap;
}

namespace {
QByteArray Compress(const unsigned char* pixels, int width, int pitch, int height, int pixelFormat,
                    int subsamp, int quality, int flags)
{
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    QByteArray out;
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
    copy.SetStorage(TStorage::Modern);
    return Compress(copy.ScanLine(0), copy.Width(), int(copy.RowBytes()), copy.Height(), TJPF_BGR, subsamp,
                    quality, flags);
}

QByteArray EncodeGrayJpeg(const TImgBitmap& bitmap, int quality)
{
    std::vector<unsigned char> grey(std::size_t(bitmap.Width()) * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
            grey[std::size_t(y) * bitmap.Width() + x] = std::uint8_t((p[0] + 6 * p[1] + 3 * p[2]) / 10);
        }
    return Compress(grey.data(), bitmap.Width(), bitmap.Width(), bitmap.Height(), TJPF_GRAY, TJSAMP_GRAY,
                    quality, 0);
}

QByteArray EncodeQt(const TImgBitmap& bitmap, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(ToQImage(bitmap));
    return out;
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

ScopedWorkingDir::ScopedWorkingDir()
    : previous_(QDir::currentPath())
{
    QDir::setCurrent(dir_.path());
}

ScopedWorkingDir::~ScopedWorkingDir()
{
    QDir::setCurrent(previous_);
}

} // namespace testimages
