#include "imaging/core/imagedecode.h"

#include "imaging/core/decode/formats.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace decode {

namespace {

using detail::StartsWith;

struct Magic {
    const char* bytes = nullptr;
    int size = 0;
};

// One accepted format: how it is named and recognised, and its decoder.
struct Format {
    const char* name;
    std::array<const char*, 5> extensions; // lower case, unused ones null
    std::array<Magic, 7> magic;            // the file starts with one of them
    QSize (*declaredSize)(const QByteArray& data);
    bool (*decode)(const QByteArray& data, TImgBitmap& out, QColor background);
    // For a format without magic bytes, or whose magic bytes need more than a prefix: the rule its
    // content must pass instead (checking the magic bytes too). Formats without magic bytes come
    // last, so that a file with magic bytes is never taken for one of them.
    bool (*contentRule)(const QByteArray& data) = nullptr;
};

// The accepted formats. What "complete" means for each, and what a decode may cost, is with its
// decoder (decode/*.cpp) and in imagedecode.h.
constexpr Format kFormats[] = {
    // Complete: no data error or warning once the scans begin, every quantiser non-zero; a file
    // that lacks only its end marker loads. Time: one pass over the coefficients a scan, at most
    // MaxJpegScansFor(size) scans.
    {"jpeg", {"jpg", "jpeg", "jpe", "jfif"}, {{{"\xFF\xD8\xFF", 3}}}, detail::JpegDeclaredSize, detail::DecodeJpeg},
    // Complete: every chunk's CRC, the compressed data to its Adler-32 with nothing past it (at most
    // 64 KiB read after the last row), IEND. Time: one pass over the file, inflating the image's
    // own rows.
    {"png", {"png"}, {{{"\x89PNG\r\n\x1A\n", 8}}}, detail::PngDeclaredSize, detail::DecodePng},
    // Complete: the header is one we take, the file holds every row after the pixel offset
    // (run-length files: the runs end with their end code and stay within the rows), every index
    // has a palette entry. Time: one pass over the file and the pixels.
    {"bmp", {"bmp", "dib"}, {{{"BM", 2}}}, detail::BmpDeclaredSize, detail::DecodeBmp},
    // Complete: the first frame lies on the logical screen and its LZW data yields every pixel of
    // it, from indices the colour table has, up to the frame's block terminator. Time: one pass
    // over the first frame's data.
    {"gif", {"gif"}, {{{"GIF87a", 6}, {"GIF89a", 6}}}, detail::GifDeclaredSize, detail::DecodeGif},
    // Complete: IFD 0 and the chain of directories after it lie in the file without a loop; every
    // strip or tile of the first image decodes to its full size with no error from libtiff and no
    // warning once the pixels are read (cut or damaged strips, libjpeg's and the fax codec's
    // warnings). Time: one pass over IFD 0's strips or tiles, each plane once.
    {"tiff",
     {"tif", "tiff"},
     {{{"II*\0", 4}, {"MM\0*", 4}, {"II+\0", 4}, {"MM\0+", 4}}},
     detail::TiffDeclaredSize,
     detail::DecodeTiff},
    // Complete: "WEBP" at 8, the RIFF size counts every byte after its field, the chunks (and those of
    // each animation frame) fill the file exactly, the demuxer takes the whole file, and libwebp
    // decodes the first frame without an error. Time: one pass over the chunk headers, and one
    // decode of the first frame.
    {"webp", {"webp"}, {{{"RIFF", 4}}}, detail::WebpDeclaredSize, detail::DecodeWebp},
    // Icons and cursors: the magic bytes, and a directory of at least one entry (the rule below).
    // Complete: every entry lies in the file after the directory and starts with a header we take,
    // and the directory's size of each holds what that header needs; the chosen entry decodes
    // whole. Time: one pass over the directory and the chosen entry (two over a 32-bit bitmap's
    // rows: its alpha, then its pixels).
    {"ico",
     {"ico", "cur"},
     {{{"\0\0\1\0", 4}, {"\0\0\2\0", 4}}},
     detail::IcoDeclaredSize,
     detail::DecodeIco,
     detail::IcoHasDirectory},
    // Complete: every sample of the first image is there and none is above maxval (bytes after
    // it are not read). Time: one pass over the header and the samples.
    {"pnm",
     {"pbm", "pgm", "ppm", "pnm", "pam"},
     {{{"P1", 2}, {"P2", 2}, {"P3", 2}, {"P4", 2}, {"P5", 2}, {"P6", 2}, {"P7", 2}}},
     detail::PnmDeclaredSize,
     detail::DecodePnm},
    // An `ftyp` box whose brands include avif or avis (other ISO base media files are not ours).
    // Complete: the top-level boxes are whole and fill the file, libavif's strict checks pass, and
    // the AV1 data of the picture (or the first frame, and its alpha) decodes without an error.
    // Time: one AV1 decode of one frame, one pass of colour conversion and one of the transforms.
    {"avif", {"avif"}, {}, detail::AvifDeclaredSize, detail::DecodeAvif, detail::IsAvif},
    // Complete: libheif reads every box the primary image needs, each item's data lies inside the
    // file, and libde265 decodes every picture (each tile of a grid, the alpha) without an error or
    // a warning; the size after the transforms matches what libheif declared. The HEVC data has
    // no checksum: damage that still parses as HEVC loads. Time: one HEVC decode of each picture
    // the primary image is made of, one colour conversion and transform pass over it.
    {"heif", {"heic", "heif", "hif"}, {}, detail::HeifDeclaredSize, detail::DecodeHeif, detail::IsHeif},
    // Formats without magic bytes: their content rule, after every format with magic.
    // Complete: every header field in range, the pixel data exactly width x height pixels up to
    // the end of the file (or the first of the 2.0 footer's areas), every index in the colour map.
    // Time: two passes over the pixel data (the content rule's, and the decode).
    {"tga", {"tga", "icb", "vda", "vst"}, {}, detail::TgaDeclaredSize, detail::DecodeTga, detail::TgaContentRule},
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

std::vector<FormatRecognition> FormatTable()
{
    std::vector<FormatRecognition> table;
    for (const Format& f : kFormats) {
        FormatRecognition r{f.name, {}, {}, f.contentRule != nullptr};
        for (const char* e : f.extensions)
            if (e)
                r.extensions.emplace_back(e);
        for (const Magic& m : f.magic)
            if (m.bytes)
                r.magic.emplace_back(m.bytes, m.size);
        table.push_back(std::move(r));
    }
    return table;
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
