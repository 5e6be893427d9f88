// The further formats' loads, each beside the same bytes decoded by its library bare into a buffer
// of its own (libtiff, libwebp, libavif, libheif), or, for the formats we decode ourselves (PNM,
// TGA, ICO), beside a memcpy of the file's pixel data (each format's own: an icon's is 4 bytes a
// pixel and its mask). A format the loader does not accept has no rows. The pictures are the
// photo-like one of the other loads, written by each format's library or, for our own formats, here.

#include "harness.h"
#include "pictures.h"

#include "imaging/core/imagedecode.h"

#include <QFile>
#include <QtEndian>

#include <avif/avif.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {

namespace {

// B, G, R rows of the picture without padding, top-down.
std::vector<std::uint8_t> Packed(const TImgBitmap& b, bool rgb = false)
{
    std::vector<std::uint8_t> out(std::size_t(b.Width()) * 3 * b.Height());
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* d = out.data() + std::size_t(y) * b.Width() * 3;
        std::memcpy(d, b.ScanLine(y), std::size_t(b.Width()) * 3);
        if (rgb)
            for (int x = 0; x < b.Width(); ++x)
                std::swap(d[3 * x], d[3 * x + 2]);
    }
    return out;
}

// ---- TIFF: RGB, 8 bits, LZW with the horizontal predictor, strips of 64 KiB: what image editors
// write for a photo. The floor reads every strip with TIFFReadEncodedStrip.

struct MemoryFile {
    const QByteArray* bytes;
    toff_t at = 0;
};
tsize_t TiffRead(thandle_t h, tdata_t out, tsize_t n)
{
    auto* m = static_cast<MemoryFile*>(h);
    const toff_t left = toff_t(m->bytes->size()) - std::min<toff_t>(m->at, toff_t(m->bytes->size()));
    const tsize_t k = tsize_t(std::min<toff_t>(toff_t(n), left));
    std::memcpy(out, m->bytes->constData() + m->at, std::size_t(k));
    m->at += toff_t(k);
    return k;
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<MemoryFile*>(h);
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : toff_t(m->bytes->size()) + off;
    return m->at;
}
int TiffClose(thandle_t)
{
    return 0;
}
toff_t TiffSize(thandle_t h)
{
    return toff_t(static_cast<MemoryFile*>(h)->bytes->size());
}

QByteArray EncodeTiff(const TImgBitmap& photo, const QString& path)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    const std::vector<std::uint8_t> rgb = Packed(photo, true);
    const std::uint32_t w = std::uint32_t(photo.Width()), h = std::uint32_t(photo.Height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, 65536 / (w * 3)));
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < h; ++y)
        ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rgb.data() + std::size_t(y) * w * 3), y, 0) == 1;
    TIFFClose(tif);
    QFile f(path);
    return ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TiffFloor(State& state, const QByteArray& bytes, std::size_t pixelBytes)
{
    auto buffer = Touched(pixelBytes, 0);
    for (auto _ : state) {
        MemoryFile m{&bytes};
        TIFF* tif =
            TIFFClientOpen("bench", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr, nullptr);
        bool ok = tif != nullptr;
        std::size_t at = 0;
        for (tstrip_t s = 0; ok && s < TIFFNumberOfStrips(tif); ++s) {
            const tmsize_t n = TIFFReadEncodedStrip(tif, s, buffer.data() + at, tmsize_t(buffer.size() - at));
            ok = n > 0;
            at += std::size_t(n);
        }
        if (tif)
            TIFFClose(tif);
        if (!ok)
            state.SkipWithError("libtiff failed");
        benchmark::ClobberMemory();
    }
}

// ---- WebP: lossy at quality 90, what a web page serves. The floor is WebPDecodeBGRInto.

QByteArray EncodeWebp(const TImgBitmap& photo)
{
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeBGR(photo.ScanLine(0), photo.Width(), photo.Height(), int(photo.Step()), 90, &out);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return bytes;
}

void WebpFloor(State& state, const QByteArray& bytes, int width, int height)
{
    const int stride = width * 3;
    auto buffer = Touched(std::size_t(stride) * height, 0);
    for (auto _ : state) {
        if (!WebPDecodeBGRInto(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                               buffer.data(), buffer.size(), stride))
            state.SkipWithError("libwebp failed");
        benchmark::ClobberMemory();
    }
}

// ---- AVIF: 8-bit 4:2:0 at a photo's quantisers, encoded as fast as the encoder goes. The floor is
// avifDecoderReadMemory and avifImageYUVToRGB into B, G, R rows of its own, converting as the loader
// does (libavif's own bilinear conversion, which stays within a level of the exact one); an info row
// shows the library's default, libyuv, which is about three times as fast and up to two levels off.

QByteArray EncodeAvif(const TImgBitmap& photo)
{
    avifImage* image =
        avifImageCreate(std::uint32_t(photo.Width()), std::uint32_t(photo.Height()), 8, AVIF_PIXEL_FORMAT_YUV420);
    std::vector<std::uint8_t> bgr = Packed(photo);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.pixels = bgr.data();
    rgb.rowBytes = std::uint32_t(photo.Width() * 3);
    QByteArray bytes;
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->minQuantizer = 20;
    encoder->maxQuantizer = 30;
    encoder->maxThreads = 8;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK && avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK)
        bytes = QByteArray(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return bytes;
}

void AvifFloor(State& state, const QByteArray& bytes, int width, int height, bool exact)
{
    auto buffer = Touched(std::size_t(width) * 3 * height, 0);
    for (auto _ : state) {
        avifDecoder* decoder = avifDecoderCreate();
        avifImage* image = avifImageCreateEmpty();
        bool ok = avifDecoderReadMemory(decoder, image, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        std::size_t(bytes.size()))
            == AVIF_RESULT_OK;
        if (ok) {
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, image);
            rgb.format = AVIF_RGB_FORMAT_BGR;
            rgb.depth = 8;
            if (exact) {
                rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BEST_QUALITY;
                rgb.avoidLibYUV = AVIF_TRUE;
            }
            rgb.pixels = buffer.data();
            rgb.rowBytes = std::uint32_t(width * 3);
            ok = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
        }
        avifImageDestroy(image);
        avifDecoderDestroy(decoder);
        if (!ok)
            state.SkipWithError("libavif failed");
        benchmark::ClobberMemory();
    }
}

// ---- HEIF: HEVC at quality 90, a phone's photo. The floor is heif_decode_image to interleaved RGB,
// which lands in libheif's own buffer.

QByteArray EncodeHeif(const TImgBitmap& photo, const QString& path)
{
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    QByteArray bytes;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(photo.Width(), photo.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
                .code
            == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, photo.Width(), photo.Height(), 8).code
            == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < photo.Height(); ++y)
            for (int x = 0; x < photo.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    plane[std::size_t(y) * stride + 3 * x + c] = photo.ScanLine(y)[3 * x + 2 - c];
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok
            && heif_context_write_to_file(ctx, path.toLocal8Bit().constData()).code == heif_error_Ok) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return bytes;
}

void HeifFloor(State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        heif_context* ctx = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        const bool ok =
            heif_context_read_from_memory_without_copy(ctx, bytes.constData(), std::size_t(bytes.size()), nullptr).code
                == heif_error_Ok
            && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok
            && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
                == heif_error_Ok;
        if (image)
            heif_image_release(image);
        if (handle)
            heif_image_handle_release(handle);
        heif_context_free(ctx);
        if (!ok)
            state.SkipWithError("libheif failed");
        benchmark::ClobberMemory();
    }
}

// ---- our own formats: the file holds the pixel data whole; the floor copies it.

// Raw PPM, maxval 255: R, G, B.
QByteArray EncodePpm(const TImgBitmap& photo)
{
    const std::vector<std::uint8_t> rgb = Packed(photo, true);
    QByteArray bytes =
        QByteArray("P6\n") + QByteArray::number(photo.Width()) + ' ' + QByteArray::number(photo.Height()) + "\n255\n";
    return bytes.append(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
}

// Uncompressed true-colour TGA, 24 bits, rows bottom-up as the format's default origin has them.
QByteArray EncodeTga(const TImgBitmap& photo)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    qToLittleEndian<quint16>(quint16(photo.Width()), bytes.data() + 12);
    qToLittleEndian<quint16>(quint16(photo.Height()), bytes.data() + 14);
    bytes[16] = 24;
    for (int y = photo.Height() - 1; y >= 0; --y)
        bytes.append(reinterpret_cast<const char*>(photo.ScanLine(y)), qsizetype(photo.Width()) * 3);
    return bytes;
}

// An icon of one 32-bit entry as a bitmap without its file header: B, G, R, A rows bottom-up, then
// the AND mask (all clear). The directory's 0 x 0 stands for a size it cannot hold.
QByteArray EncodeIco(const TImgBitmap& photo)
{
    const int w = photo.Width(), h = photo.Height();
    const qsizetype maskRow = ((w + 31) / 32) * 4;
    const qsizetype dib = 40 + qsizetype(w) * 4 * h + maskRow * h;
    QByteArray bytes(6 + 16 + 40, '\0');
    char* p = bytes.data();
    qToLittleEndian<quint16>(1, p + 2);
    qToLittleEndian<quint16>(1, p + 4);
    qToLittleEndian<quint16>(1, p + 6 + 4);  // planes
    qToLittleEndian<quint16>(32, p + 6 + 6); // bits
    qToLittleEndian<quint32>(quint32(dib), p + 6 + 8);
    qToLittleEndian<quint32>(22, p + 6 + 12);
    char* d = p + 22;
    qToLittleEndian<quint32>(40, d);
    qToLittleEndian<qint32>(w, d + 4);
    qToLittleEndian<qint32>(2 * h, d + 8);
    qToLittleEndian<quint16>(1, d + 12);
    qToLittleEndian<quint16>(32, d + 14);
    std::vector<char> row(std::size_t(w) * 4);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            std::memcpy(&row[std::size_t(x) * 4], photo.ScanLine(y) + 3 * x, 3);
            row[std::size_t(x) * 4 + 3] = char(0xFF);
        }
        bytes.append(row.data(), qsizetype(row.size()));
    }
    return bytes.append(QByteArray(maskRow * h, '\0'));
}

void CopyFloor(State& state, const QByteArray& bytes, qsizetype pixelsAt)
{
    const std::size_t n = std::size_t(bytes.size() - pixelsAt);
    auto buffer = Touched(n, 0);
    for (auto _ : state) {
        std::memcpy(buffer.data(), bytes.constData() + pixelsAt, n);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

bool Accepted(const char* format)
{
    const std::vector<QByteArray> names = decode::FormatNames();
    return std::find(names.begin(), names.end(), QByteArray(format)) != names.end();
}

// The pictures outlive the benchmarks that read them.
std::vector<std::unique_ptr<QByteArray>> files;

} // namespace

void PlanFormatLoads(Plan& plan, const Picture& pic)
{
    const std::string& sz = pic.label;
    const double px = double(pic.width) * pic.height;
    const TImgBitmap photo = pictures::PhotoLike(pic.width, pic.height);
    struct Format {
        const char* name;
        const char* label; // the row's operation
        const char* extension;
        std::function<QByteArray(const QString& path)> encode;
        std::string floorLabel;
        double nsPerPixel;
        double target;
        std::function<void(State&, const QByteArray&)> floor;
        // A second way of the library's, shown beside the row without a target.
        std::string infoLabel = {};
        std::function<void(State&, const QByteArray&)> info = {};
    };
    const int w = pic.width, h = pic.height;
    const std::size_t pixelBytes = std::size_t(w) * 3 * h;
    const std::vector<Format> formats = {
        {"tiff", "LoadFromFile TIFF", "tif", [&](const QString& path) { return EncodeTiff(photo, path); },
         "TIFFReadEncodedStrip", 8, 1.10, [pixelBytes](State& s, const QByteArray& b) { TiffFloor(s, b, pixelBytes); }},
        {"webp", "LoadFromFile WebP", "webp", [&](const QString&) { return EncodeWebp(photo); }, "WebPDecodeBGRInto", 8,
         1.10, [w, h](State& s, const QByteArray& b) { WebpFloor(s, b, w, h); }},
        {"avif", "LoadFromFile AVIF", "avif", [&](const QString&) { return EncodeAvif(photo); }, "avifDecoder+YUVToRGB",
         12, 1.10, [w, h](State& s, const QByteArray& b) { AvifFloor(s, b, w, h, true); }, "the same, libyuv",
         [w, h](State& s, const QByteArray& b) { AvifFloor(s, b, w, h, false); }},
        {"heif", "LoadFromFile HEIF", "heic", [&](const QString& path) { return EncodeHeif(photo, path); },
         "heif_decode_image", 20, 1.10, [](State& s, const QByteArray& b) { HeifFloor(s, b); }},
        {"pnm", "LoadFromFile PNM", "ppm", [&](const QString&) { return EncodePpm(photo); }, "memcpy of the PNM pixels",
         0.5, 2.0, [pixelBytes](State& s, const QByteArray& b) { CopyFloor(s, b, b.size() - qsizetype(pixelBytes)); }},
        {"tga", "LoadFromFile TGA", "tga", [&](const QString&) { return EncodeTga(photo); }, "memcpy of the TGA pixels",
         0.5, 2.0, [](State& s, const QByteArray& b) { CopyFloor(s, b, 18); }},
        {"ico", "LoadFromFile ICO", "ico", [&](const QString&) { return EncodeIco(photo); }, "memcpy of the ICO pixels",
         0.8, 2.0, [](State& s, const QByteArray& b) { CopyFloor(s, b, 22 + 40); }},
    };
    for (const Format& f : formats) {
        if (!Accepted(f.name))
            continue;
        const QString path = pic.dir + "/timg." + QString::fromLatin1(f.extension);
        files.push_back(std::make_unique<QByteArray>(f.encode(path + ".made")));
        const QByteArray& bytes = *files.back();
        if (bytes.isEmpty() || !WriteFile(path, bytes)) {
            std::fprintf(stderr, "cannot make the %s picture of %s\n", f.name, sz.c_str());
            continue;
        }
        const std::string floor = f.floorLabel + "/-/" + sz;
        Add(floor, px, f.nsPerPixel, [run = f.floor, &bytes](State& s) { run(s, bytes); });
        const std::string info = f.infoLabel + "/-/" + sz;
        if (f.info)
            Add(info, px, f.nsPerPixel, [run = f.info, &bytes](State& s) { run(s, bytes); });
        for (TStorage st : {TStorage::Modern, TStorage::Legacy}) {
            const char* sn = StorageName(st);
            const std::string load = Name(std::string("LoadFromFile/") + f.name, sn, sz);
            Add(load, px, f.nsPerPixel, [path, st](State& s) { LoadPath(s, path, st); });
            plan.rows.push_back(
                {f.label, sn, sz, pic.Megapixels(), load, floor, f.floorLabel, Goal::AtMost, f.target, "target"});
            if (f.info)
                plan.rows.push_back(
                    {f.label, sn, sz, pic.Megapixels(), load, info, f.infoLabel, Goal::Info, 0, "target"});
        }
    }
}

} // namespace bench
