#include "imaging/core/imagedecode.h"

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace decode {

namespace {

using detail::StartsWith;

// Today's BMP path: run-length files through our own decoder, the others through Qt's reader once
// the file is known to hold every row.
bool DecodeBmpFile(const QByteArray& data, TImgBitmap& out, QColor background)
{
    detail::BmpLayout layout;
    if (!detail::ReadBmpLayout(data, layout))
        return false;
    limits::CheckImageSize(layout.width, std::abs(layout.height));
    if (layout.compression == 1 || layout.compression == 2)
        return detail::DecodeBmpRle(data, layout, out, background);
    if (layout.compression != 0 && layout.compression != 3)
        return false;
    if (!detail::BmpIsComplete(layout, data.size()))
        return false;
    // Qt's cap, in MiB: what our pixel limit lets through at the 32 bits a pixel the reader
    // decodes to.
    QImageReader::setAllocationLimit(int(4 * limits::MaxImagePixels / (1024 * 1024)) + 1);
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    if (!declared.isValid())
        return false;
    limits::CheckImageSize(declared.width(), declared.height());
    // The reader decodes into an image of the right size and format when it is given one; a filled
    // one gives a pixel it leaves unwritten a defined value.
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

QSize BmpDeclaredSize(const QByteArray& data)
{
    detail::BmpLayout b;
    if (!detail::ReadBmpLayout(data, b))
        return {};
    return QSize(int(b.width), int(std::abs(b.height)));
}

bool DecodeJpegFile(const QByteArray& data, TImgBitmap& out, QColor)
{
    return DecodeJpeg(data, out);
}

struct Magic {
    const char* bytes = nullptr;
    int size = 0;
};

// One accepted format: how it is named and recognised, and its decoder.
struct Format {
    const char* name;
    std::array<const char*, 4> extensions; // lower case, unused ones null
    std::array<Magic, 2> magic;            // the file starts with one of them
    QSize (*declaredSize)(const QByteArray& data);
    bool (*decode)(const QByteArray& data, TImgBitmap& out, QColor background);
};

// The accepted formats. What "complete" means for each, and what a decode may cost, is with its
// decoder (decode/*.cpp) and in imagedecode.h.
constexpr Format kFormats[] = {
    // Complete: no data error or warning once the scans begin, every quantiser non-zero; a file
    // that lacks only its end marker loads. Time: one pass over the coefficients a scan, at most
    // MaxJpegScansFor(size) scans.
    {"jpeg", {"jpg", "jpeg", "jpe", "jfif"}, {{{"\xFF\xD8\xFF", 3}}}, detail::JpegDeclaredSize, DecodeJpegFile},
    // Complete: every chunk's CRC, the compressed data to its Adler-32 with nothing past it (at most
    // 64 KiB read after the last row), IEND. Time: one pass over the file, inflating the image's
    // own rows.
    {"png", {"png"}, {{{"\x89PNG\r\n\x1A\n", 8}}}, detail::PngDeclaredSize, detail::DecodePng},
    // Complete: the file holds every row (run-length files: the runs end with their end code).
    // Time: one pass over the pixels.
    {"bmp", {"bmp", "dib"}, {{{"BM", 2}}}, BmpDeclaredSize, DecodeBmpFile},
    // Complete: the first frame lies on the logical screen and its LZW data yields every pixel of
    // it, from indices the colour table has, up to the frame's block terminator. Time: one pass
    // over the first frame's data.
    {"gif", {"gif"}, {{{"GIF87a", 6}, {"GIF89a", 6}}}, detail::GifDeclaredSize, detail::DecodeGif},
};

const Format* Find(const QByteArray& name)
{
    for (const Format& f : kFormats)
        if (name == f.name)
            return &f;
    return nullptr;
}

bool HasMagic(const Format& f, const QByteArray& data)
{
    return std::any_of(f.magic.begin(), f.magic.end(),
                       [&](const Magic& m) { return m.bytes && StartsWith(data, m.bytes, m.size); });
}

// The format, when the bytes show it: however a format was chosen, its magic bytes must be there.
const Format* FindFor(const QByteArray& name, const QByteArray& data)
{
    const Format* f = Find(name);
    return f && HasMagic(*f, data) ? f : nullptr;
}

} // namespace

bool IsAccepted(const QByteArray& format)
{
    return Find(format) != nullptr;
}

QByteArray FormatFromExtension(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    for (const Format& f : kFormats)
        for (const char* e : f.extensions)
            if (e && suffix == e)
                return f.name;
    return {};
}

QByteArray FormatFromContent(const QByteArray& data)
{
    for (const Format& f : kFormats)
        if (HasMagic(f, data))
            return f.name;
    return {};
}

QSize DeclaredSize(const QByteArray& data, const QByteArray& format)
{
    const Format* f = FindFor(format, data);
    return f ? f->declaredSize(data) : QSize();
}

bool Decode(const QByteArray& data, const QByteArray& format, TImgBitmap& out, QColor background)
{
    const Format* f = FindFor(format, data);
    return f && f->decode(data, out, background);
}

} // namespace decode
