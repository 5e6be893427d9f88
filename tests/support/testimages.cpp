/*
 * Computes test pictures from pixel coordinates, carries them between TImgBitmap and QImage, and
 * encodes them through Qt. Both conversions use BGR888, so the bytes of a row need no reordering.
 * The rest helps tests that work with files: a whole-file write and a guard that switches the
 * working directory.
 */
#include "support/testimages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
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
            // At (20, 10) this is 30 + 170 / 16 = 40. The added slope separates columns 256 apart,
            // where B repeats: R is 0 at (0, 0) and 112 at (256, 0).
            p[2] = std::uint8_t((x ^ y) + (x * 7 + y * 3) / 16);
        }
    }
    return bitmap;
}

QImage ToQImage(const TImgBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    // Copied row by row, pixel bytes only, because the two row strides may differ.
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
    // The destructor body runs before dir_ is destroyed, so the process has left the folder when
    // QTemporaryDir removes it.
    QDir::setCurrent(previous_);
}

} // namespace testimages
