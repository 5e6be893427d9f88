#include "imaging/core/imagedecode.h"

#include "imaging/core/decode/formats.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace decode {

namespace {

using detail::StartsWith;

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
    // For a format without magic bytes: the rule its content must pass instead. Such formats come
    // last, so that a file with magic bytes is never taken for one of them.
    bool (*contentRule)(const QByteArray& data) = nullptr;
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
    // Complete: the header is one we take, the file holds every row after the pixel offset
    // (run-length files: the runs end with their end code and stay within the rows), every index
    // has a palette entry. Time: one pass over the file and the pixels.
    {"bmp", {"bmp", "dib"}, {{{"BM", 2}}}, BmpDeclaredSize, detail::DecodeBmp},
    // Complete: the first frame lies on the logical screen and its LZW data yields every pixel of
    // it, from indices the colour table has, up to the frame's block terminator. Time: one pass
    // over the first frame's data.
    {"gif", {"gif"}, {{{"GIF87a", 6}, {"GIF89a", 6}}}, detail::GifDeclaredSize, detail::DecodeGif},
    // Complete: libheif reads every box the primary image needs, each item's data lies inside the
    // file, and libde265 decodes every picture (each tile of a grid, the alpha) without an error or
    // a warning; the size after the transforms matches what libheif declared. The HEVC data has
    // no checksum: damage that still parses as HEVC loads. Time: one HEVC decode of each picture
    // the primary image is made of, one colour conversion and transform pass over it.
    {"heif", {"heic", "heif", "hif"}, {}, detail::HeifDeclaredSize, detail::DecodeHeif, detail::IsHeif},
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
    if (f.contentRule)
        return f.contentRule(data);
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

std::vector<QByteArray> FormatNames()
{
    std::vector<QByteArray> names;
    for (const Format& f : kFormats)
        names.emplace_back(f.name);
    return names;
}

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
