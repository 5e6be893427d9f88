#include "imaging/core/imagedecode.h"

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace decode {

namespace {

using detail::StartsWith;

constexpr std::array<const char*, 4> kAccepted = {"jpeg", "png", "bmp", "gif"};

} // namespace

bool IsAccepted(const QByteArray& format)
{
    return std::any_of(kAccepted.begin(), kAccepted.end(), [&](const char* f) { return format == f; });
}

QByteArray FormatFromExtension(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif")
        return "jpeg";
    if (suffix == "dib")
        return "bmp";
    return IsAccepted(suffix) ? suffix : QByteArray();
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
    return {};
}

QSize DeclaredSize(const QByteArray& data, const QByteArray& format)
{
    if (!IsAccepted(format) || FormatFromContent(data) != format)
        return {};
    if (format == "jpeg")
        return detail::JpegDeclaredSize(data);
    if (format == "bmp") {
        // The header as our own decoder reads it.
        detail::BmpLayout b;
        if (!detail::ReadBmpLayout(data, b))
            return {};
        return QSize(int(b.width), int(std::abs(b.height)));
    }
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    return reader.canRead() ? reader.size() : QSize();
}

bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background)
{
    if (!IsAccepted(format))
        return false;
    if (format == "jpeg")
        return DecodeJpeg(data, out);
    if (format == "bmp")
        return detail::DecodeBmp(data, out, background);
    return DecodeWithQt(data, format, out, background);
}

bool DecodeWithQt(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background)
{
    // Qt's reader, asked for one format, falls back to any other whose reader takes the bytes: a
    // GIF asked for as PNG would then go through none of the checks below.
    if (!IsAccepted(format) || format == "jpeg" || format == "bmp" || FormatFromContent(data) != format)
        return false;
    // Qt's own cap, in MiB, lets through what our pixel limit does at 16-bit colour and no more.
    QImageReader::setAllocationLimit(int(limits::MaxQtImageBytes / (1024 * 1024)) + 1);
    QByteArray copy = data;
    if (format == "png") {
        if (!detail::PngDataIsWhole(data))
            return false;
    } else if (format == "gif") {
        copy = detail::GifFirstFrameComplete(data);
        if (copy.isEmpty())
            return false;
    }
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    if (!declared.isValid())
        return false;
    limits::CheckImageSize(declared.width(), declared.height());
    // Qt's readers decode into an image of the right size and format when they are given one. So
    // they get one that is filled: a pixel a reader leaves unwritten then has a defined value
    // instead of what the memory held.
    QImage image(declared, reader.imageFormat());
    if (image.isNull() && reader.imageFormat() != QImage::Format_Invalid)
        throw std::bad_alloc();
    if (!image.isNull()) {
        const int fill = limits::UnwrittenFill >= 0 && limits::UnwrittenFill <= 255 ? limits::UnwrittenFill : 0;
        std::memset(image.bits(), fill, std::size_t(image.sizeInBytes()));
    }
    if (!reader.read(&image) || image.isNull())
        return false;
    limits::CheckImageSize(image.width(), image.height());
    if (image.hasAlphaChannel()) {
        // Transparent parts show the view's background, as they would on screen.
        QImage flat(image.size(), QImage::Format_RGB32);
        if (flat.isNull())
            throw std::bad_alloc();
        flat.fill(background);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    }
    image.convertTo(QImage::Format_BGR888);
    if (image.isNull())
        throw std::bad_alloc();

    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(image.width(), image.height());
    const std::size_t bytes = std::size_t(image.width()) * 3;
    for (int r = 0; r < image.height(); ++r)
        std::memcpy(decoded.ScanLine(r), image.constScanLine(r), bytes);
    out.Swap(decoded);
    return true;
}

} // namespace decode
