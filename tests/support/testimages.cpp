#include "support/testimages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <turbojpeg.h>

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
QByteArray Compress(const unsigned char* pixels, int width, int pitch, int height, int pixelFormat, int subsamp,
                    int quality, int flags)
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
    return Compress(copy.ScanLine(0), copy.Width(), int(copy.RowBytes()), copy.Height(), TJPF_BGR, subsamp, quality,
                    flags);
}

QByteArray EncodeGrayJpeg(const TImgBitmap& bitmap, int quality)
{
    std::vector<unsigned char> grey(std::size_t(bitmap.Width()) * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
            grey[std::size_t(y) * bitmap.Width() + x] = std::uint8_t((p[0] + 6 * p[1] + 3 * p[2]) / 10);
        }
    return Compress(grey.data(), bitmap.Width(), bitmap.Width(), bitmap.Height(), TJPF_GRAY, TJSAMP_GRAY, quality, 0);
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

namespace {
void PutLe(QByteArray& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray EncodeBmp(const BmpFile& f)
{
    const int entryBytes = f.header == 12 ? 3 : 4;
    const bool fields = f.compression == 3 || f.compression == 6;
    const int maskBytes = f.header == 40 && fields ? (f.compression == 6 ? 16 : 12) : 0;
    const long long where = 14 + f.header + maskBytes + entryBytes * static_cast<long long>(f.palette.size()) + f.gap;

    QByteArray rows;
    if (f.compression == 1 || f.compression == 2) {
        rows = f.rle;
    } else {
        const int rowBytes = (f.width * f.bits + 31) / 32 * 4;
        for (int i = 0; i < f.height; ++i) {
            const int y = f.topDown ? i : f.height - 1 - i;
            QByteArray row(rowBytes, char(f.padding));
            std::fill(row.begin(), row.begin() + (f.width * f.bits + 7) / 8, '\0');
            for (int x = 0; x < f.width; ++x) {
                const std::uint32_t v = f.pixels[std::size_t(y) * std::size_t(f.width) + std::size_t(x)];
                if (f.bits < 8) {
                    const int bit = x * f.bits;
                    row[bit / 8] = char(quint8(row[bit / 8]) | (v << (8 - f.bits - bit % 8)));
                } else {
                    for (int k = 0; k < f.bits / 8; ++k)
                        row[x * f.bits / 8 + k] = char((v >> (8 * k)) & 0xFF);
                }
            }
            rows += row;
        }
    }

    QByteArray out("BM");
    PutLe(out, std::uint32_t(where + rows.size()), 4);
    PutLe(out, 0, 4);
    PutLe(out, std::uint32_t(f.offset < 0 ? where : f.offset), 4);
    PutLe(out, std::uint32_t(f.header), 4);
    if (f.header == 12) {
        PutLe(out, std::uint32_t(f.width), 2);
        PutLe(out, std::uint32_t(f.height), 2);
        PutLe(out, std::uint32_t(f.planes), 2);
        PutLe(out, std::uint32_t(f.bits), 2);
    } else {
        PutLe(out, std::uint32_t(f.width), 4);
        PutLe(out, std::uint32_t(f.topDown ? -f.height : f.height), 4);
        PutLe(out, std::uint32_t(f.planes), 2);
        PutLe(out, std::uint32_t(f.bits), 2);
        if (f.header >= 40) {
            PutLe(out, std::uint32_t(f.compression), 4);
            PutLe(out, std::uint32_t(rows.size()), 4);
            PutLe(out, 2835, 4);
            PutLe(out, 2835, 4);
            PutLe(out, std::uint32_t(f.colourCount < 0 ? int(f.palette.size()) : f.colourCount), 4);
            PutLe(out, 0, 4);
        }
        if (f.header >= 52 && f.header != 64)
            for (int c = 0; c < (f.header >= 56 ? 4 : 3); ++c)
                PutLe(out, f.masks[std::size_t(c)], 4);
        if (f.header >= 108 && f.header != 64)
            PutLe(out, 0x73524742, 4); // 'sRGB'
        out.append(QByteArray(14 + f.header - out.size(), '\0'));
    }
    for (int c = 0; c < maskBytes / 4; ++c)
        PutLe(out, f.masks[std::size_t(c)], 4);
    for (const auto& e : f.palette) {
        out.append(reinterpret_cast<const char*>(e.data()), 3);
        if (entryBytes == 4)
            out.append('\0');
    }
    out.append(QByteArray(f.gap, char(0x5A)));
    return out + rows;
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
