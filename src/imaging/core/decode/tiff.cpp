// TIFF through libtiff, from memory, the first image (IFD 0) only. libtiff's errors and warnings
// come to this file's own handlers for the one file: any error refuses it, and so does any warning
// once the pixel data is being read (a strip cut short, a damaged JPEG or fax strip). Samples come
// out of libtiff as the file stores them and are turned into B, G, R here, a row at a time.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>
#include <webp/decode.h>

namespace decode::detail {

namespace {

// The most that libtiff may take at once, and that the strips or tiles of one band of rows may
// take here: the largest picture's samples at 16 bits in four channels.
constexpr std::int64_t kMaxWorkBytes = 8 * limits::MaxImagePixels;

struct Source {
    const char* data;
    toff_t size;
    toff_t at;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* s = static_cast<Source*>(handle);
    if (size <= 0 || s->at >= s->size)
        return 0;
    const toff_t n = std::min<toff_t>(toff_t(size), s->size - s->at);
    std::memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return tmsize_t(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0;
}
// A seek may go past the end, as on a file; the read there gives nothing.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<Source*>(handle);
    const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    if (offset > toff_t(INT64_MAX) - base)
        return toff_t(-1);
    return s->at = base + offset;
}
int CloseProc(thandle_t)
{
    return 0;
}
toff_t SizeProc(thandle_t handle)
{
    return static_cast<Source*>(handle)->size;
}
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// What libtiff said about the file.
struct Messages {
    bool readingPixels = false;
    bool failed = false;
};

// Warnings about the directory that do not touch the picture: tags libtiff does not know (private
// ones of every writer), tags out of order, text tags without their closing zero.
bool Harmless(const char* message)
{
    static const char* const kHarmless[] = {
        "Unknown field with tag",
        "Invalid TIFF directory; tags are not sorted in ascending order",
    };
    for (const char* h : kHarmless)
        if (std::strncmp(message, h, std::strlen(h)) == 0)
            return true;
    return std::strstr(message, "does not end in null byte") != nullptr;
}

int OnError(TIFF*, void* user, const char*, const char*, va_list)
{
    static_cast<Messages*>(user)->failed = true;
    return 1;
}

int OnWarning(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* m = static_cast<Messages*>(user);
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    if (m->readingPixels || !Harmless(message))
        m->failed = true;
    return 1;
}

// The file opened by libtiff, its first directory read, with this file's own handlers and memory cap.
struct TiffFile {
    Source source;
    Messages messages;
    TIFF* tif = nullptr;

    explicit TiffFile(const QByteArray& data)
        : source{data.constData(), toff_t(data.size()), 0}
    {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            return;
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxWorkBytes));
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
        // "m": no mapping, every read goes through ReadProc and its bounds.
        tif = TIFFClientOpenExt("timg", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile()
    {
        if (tif)
            TIFFClose(tif);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    bool Ok() const { return tif && !messages.failed; }
};

enum class Colours { Grey, Palette, Rgb, Cmyk, YCbCr };

// How IFD 0 stores its picture, as far as the conversion needs it.
struct Layout {
    std::uint32_t width = 0, height = 0;
    int bits = 8;    // a sample
    int samples = 1; // a pixel
    bool separate = false;
    bool tiled = false;
    Colours colours = Colours::Grey;
    bool minIsWhite = false;
    int alpha = -1; // the alpha sample, or none
    bool associated = false;
    int orientation = ORIENTATION_TOPLEFT;
    std::vector<Bgr> palette;
};

bool Accepted(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_WEBP:
        return TIFFIsCODECConfigured(compression) != 0;
    default:
        return false;
    }
}

unsigned To8(unsigned v, int bits)
{
    switch (bits) {
    case 16:
        return (v * 255 + 32767) / 65535;
    case 8:
        return v;
    default:
        return v * 255 / ((1u << bits) - 1);
    }
}

// The size, the samples and their storage; false for what this file does not read: samples that
// are not unsigned integers, a depth other than 1, 2, 4, 8 or 16 (JPEG: 8), a compression not here,
// an orientation outside 1 to 8.
bool ReadStorage(TIFF* tif, Layout& l, std::uint16_t& compression)
{
    std::uint16_t bits = 0, samples = 0, planar = 0, format = 0, orientation = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (l.width == 0 || l.height == 0 || samples == 0 || format != SAMPLEFORMAT_UINT || !Accepted(compression))
        return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return false;
    if (compression == COMPRESSION_JPEG && bits != 8)
        return false;
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        return false;
    l.bits = bits;
    l.samples = samples;
    l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    l.tiled = TIFFIsTiled(tif) != 0;
    l.orientation = orientation;
    return true;
}

bool ReadPalette(TIFF* tif, Layout& l)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        return false;
    // Every index the depth can hold has an entry: libtiff reads 2^bits of them.
    l.palette.resize(std::size_t(1) << l.bits);
    for (std::size_t i = 0; i < l.palette.size(); ++i)
        l.palette[i] = {std::uint8_t(To8(b[i], 16)), std::uint8_t(To8(g[i], 16)), std::uint8_t(To8(r[i], 16))};
    return true;
}

// Y, Cb, Cr in 8 bits, interleaved. As JPEG, libjpeg turns the samples into R, G, B itself,
// subsampled or not; otherwise the three samples go to libtiff's RGBA reader.
bool ReadYCbCrMode(TIFF* tif, Layout& l, std::uint16_t compression)
{
    if (l.bits != 8 || l.separate)
        return false;
    if (compression == COMPRESSION_JPEG) {
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return false;
        l.colours = Colours::Rgb;
        return true;
    }
    l.colours = Colours::YCbCr;
    return l.samples == 3;
}

// The colour samples a pixel has, as the photometric interpretation names them; 0 for one this
// file does not read (CIE L*a*b*, LogLuv, masks, colour filter arrays, inks other than CMYK).
int ReadColours(TIFF* tif, Layout& l, std::uint16_t photometric, std::uint16_t compression)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        l.colours = Colours::Grey;
        l.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        return 1;
    case PHOTOMETRIC_PALETTE:
        l.colours = Colours::Palette;
        return ReadPalette(tif, l) ? 1 : 0;
    case PHOTOMETRIC_RGB:
        l.colours = Colours::Rgb;
        return 3;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK)
            return 0;
        l.colours = Colours::Cmyk;
        return 4;
    }
    case PHOTOMETRIC_YCBCR:
        return ReadYCbCrMode(tif, l, compression) ? 3 : 0;
    default:
        return 0;
    }
}

// The first extra sample is alpha when the file says it is, associated or not; any other extra
// samples are read past.
void ReadAlpha(TIFF* tif, Layout& l, int colours)
{
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (l.samples > colours && extras > 0 && kinds
        && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alpha = colours;
        l.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
}

bool ReadLayout(TIFF* tif, Layout& l)
{
    std::uint16_t photometric = 0, compression = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height)
        || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    if (!ReadStorage(tif, l, compression))
        return false;
    const int colours = ReadColours(tif, l, photometric, compression);
    if (colours == 0 || l.samples < colours)
        return false;
    ReadAlpha(tif, l, colours);
    return true;
}

// The size the picture shows at: turned a quarter for orientations 5 to 8.
struct Shown {
    std::int64_t width, height;
};
Shown ShownSize(const Layout& l)
{
    const bool turned = l.orientation >= ORIENTATION_LEFTTOP;
    return {turned ? l.height : l.width, turned ? l.width : l.height};
}

// One stored row's samples, from its plane rows (one plane unless the samples are stored apart).
class Samples {
public:
    Samples(const Layout& l, const std::uint8_t* const* planes)
        : l_(l)
        , planes_(planes)
    {
    }
    unsigned At(std::size_t x, int s) const
    {
        const std::uint8_t* p = planes_[l_.separate ? s : 0];
        const std::size_t i = l_.separate ? x : x * std::size_t(l_.samples) + std::size_t(s);
        switch (l_.bits) {
        case 8:
            return p[i];
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, p + 2 * i, 2); // libtiff gives them in this machine's byte order
            return v;
        }
        default: {
            const std::size_t bit = i * std::size_t(l_.bits);
            return (p[bit / 8] >> (8 - l_.bits - int(bit % 8))) & ((1u << l_.bits) - 1);
        }
        }
    }
    unsigned At8(std::size_t x, int s) const { return To8(At(x, s), l_.bits); }

private:
    const Layout& l_;
    const std::uint8_t* const* planes_;
};

// Premultiplied colour over the background: c + (255 - a) * background / 255, rounded.
std::uint8_t OverPremultiplied(unsigned colour, unsigned a, unsigned background)
{
    return std::uint8_t(std::min(255u, colour + ((255 - a) * background + 127) / 255));
}

// One stored row to B, G, R, laid over the background where it has alpha.
void ConvertRow(const Layout& l, const std::uint8_t* const* planes, const Bgr& background, std::uint8_t* bgr)
{
    const Samples s(l, planes);
    const unsigned top = (1u << l.bits) - 1;
    for (std::size_t x = 0; x < l.width; ++x, bgr += 3) {
        unsigned r, g, b;
        switch (l.colours) {
        case Colours::Grey:
            r = g = b = To8(l.minIsWhite ? top - s.At(x, 0) : s.At(x, 0), l.bits);
            break;
        case Colours::Palette: {
            const Bgr& e = l.palette[s.At(x, 0)];
            r = e.r, g = e.g, b = e.b;
            break;
        }
        case Colours::Cmyk: {
            // Inks: 0 is none, 255 full; each of C, M, Y darkens its own colour as black does all.
            const unsigned k = 255 - s.At8(x, 3);
            r = ((255 - s.At8(x, 0)) * k + 127) / 255;
            g = ((255 - s.At8(x, 1)) * k + 127) / 255;
            b = ((255 - s.At8(x, 2)) * k + 127) / 255;
            break;
        }
        default:
            r = s.At8(x, 0), g = s.At8(x, 1), b = s.At8(x, 2);
            break;
        }
        if (l.alpha < 0) {
            bgr[0] = std::uint8_t(b), bgr[1] = std::uint8_t(g), bgr[2] = std::uint8_t(r);
            continue;
        }
        const unsigned a = s.At8(x, l.alpha);
        if (l.associated) {
            bgr[0] = OverPremultiplied(b, a, background.b);
            bgr[1] = OverPremultiplied(g, a, background.g);
            bgr[2] = OverPremultiplied(r, a, background.r);
        } else {
            bgr[0] = Over(b, a, background.b);
            bgr[1] = Over(g, a, background.g);
            bgr[2] = Over(r, a, background.r);
        }
    }
}

// Stored rows into the target as the orientation tag shows them.
class Placer {
public:
    Placer(const Layout& l, Target& t)
        : l_(l)
        , t_(t)
        , row_(l.orientation == ORIENTATION_TOPLEFT ? 0 : 3 * std::size_t(l.width))
    {
    }
    // Where stored row y is converted to: straight into the target where it stays a row.
    std::uint8_t* RowFor(std::uint32_t y)
    {
        return l_.orientation == ORIENTATION_TOPLEFT ? t_.Row(int(y)) : row_.data();
    }
    void Place(std::uint32_t y)
    {
        const std::uint32_t w = l_.width, h = l_.height;
        const std::uint8_t* src = row_.data();
        auto put = [&](std::uint32_t x, std::uint32_t outX, std::uint32_t outY) {
            std::memcpy(t_.Row(int(outY)) + 3 * std::size_t(outX), src + 3 * std::size_t(x), 3);
        };
        switch (l_.orientation) {
        case ORIENTATION_TOPLEFT:
            return;
        case ORIENTATION_BOTLEFT:
            std::memcpy(t_.Row(int(h - 1 - y)), src, 3 * std::size_t(w));
            return;
        case ORIENTATION_TOPRIGHT:
        case ORIENTATION_BOTRIGHT: {
            const std::uint32_t outY = l_.orientation == ORIENTATION_TOPRIGHT ? y : h - 1 - y;
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, w - 1 - x, outY);
            return;
        }
        case ORIENTATION_LEFTTOP: // the stored rows are the columns, left to right, top down
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, y, x);
            return;
        case ORIENTATION_RIGHTTOP: // right to left, top down: turned a quarter clockwise
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, h - 1 - y, x);
            return;
        case ORIENTATION_RIGHTBOT:
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, h - 1 - y, w - 1 - x);
            return;
        default: // ORIENTATION_LEFTBOT: left to right, bottom up: a quarter anticlockwise
            for (std::uint32_t x = 0; x < w; ++x)
                put(x, y, w - 1 - x);
            return;
        }
    }

private:
    const Layout& l_;
    Target& t_;
    std::vector<std::uint8_t> row_;
};

bool Failed(const TiffFile& f)
{
    return f.messages.failed;
}

// Strips of interleaved samples (or of one sample): a scanline at a time.
bool ReadScanlines(TiffFile& f, const Layout& l, Target& t, Placer& placer)
{
    const tmsize_t lineBytes = TIFFScanlineSize(f.tif);
    if (lineBytes <= 0 || std::int64_t(lineBytes) * 8 < std::int64_t(l.width) * l.samples * l.bits)
        return false;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    const std::uint8_t* planes[1] = {line.data()};
    // 8-bit R, G, B as they are shown: read into the row itself and turned into B, G, R there.
    const bool direct = l.colours == Colours::Rgb && l.samples == 3 && l.bits == 8
        && l.orientation == ORIENTATION_TOPLEFT && lineBytes == 3 * tmsize_t(l.width);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (direct) {
            std::uint8_t* row = t.Row(int(y));
            if (TIFFReadScanline(f.tif, row, y, 0) < 0 || Failed(f))
                return false;
            for (std::size_t x = 0; x < l.width; ++x)
                std::swap(row[3 * x], row[3 * x + 2]);
            continue;
        }
        if (TIFFReadScanline(f.tif, line.data(), y, 0) < 0 || Failed(f))
            return false;
        ConvertRow(l, planes, t.Background(), placer.RowFor(y));
        placer.Place(y);
    }
    return true;
}

// Rows `top` to `top + rows` of every plane, `stride` bytes a row, converted and placed.
void ConvertBand(const Layout& l, const std::vector<std::vector<std::uint8_t>>& band, std::size_t stride,
                 std::uint32_t top, std::uint32_t rows, Target& t, Placer& placer)
{
    std::vector<const std::uint8_t*> planes(band.size());
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::size_t p = 0; p < band.size(); ++p)
            planes[p] = band[p].data() + stride * r;
        ConvertRow(l, planes.data(), t.Background(), placer.RowFor(top + r));
        placer.Place(top + r);
    }
}

int Planes(const Layout& l)
{
    return l.separate ? l.samples : 1;
}

bool AllocateBand(std::vector<std::vector<std::uint8_t>>& band, int planes, std::int64_t bytes)
{
    if (bytes <= 0 || bytes * planes > kMaxWorkBytes)
        return false;
    band.assign(std::size_t(planes), std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)));
    return true;
}

// Strips with each sample in a plane of its own: the same strip of every plane, then its rows.
bool ReadSeparateStrips(TiffFile& f, const Layout& l, Target& t, Placer& placer)
{
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
    const tmsize_t lineBytes = TIFFScanlineSize(f.tif);
    const std::uint32_t strips = (l.height + rowsPerStrip - 1) / rowsPerStrip;
    if (lineBytes <= 0 || std::int64_t(lineBytes) * 8 < std::int64_t(l.width) * l.bits
        || TIFFNumberOfStrips(f.tif) < std::uint64_t(strips) * std::uint32_t(l.samples))
        return false;
    std::vector<std::vector<std::uint8_t>> band;
    if (!AllocateBand(band, l.samples, std::int64_t(lineBytes) * rowsPerStrip))
        return false;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint32_t top = s * rowsPerStrip, rows = std::min(rowsPerStrip, l.height - top);
        const tmsize_t want = lineBytes * tmsize_t(rows);
        for (int p = 0; p < l.samples; ++p)
            if (TIFFReadEncodedStrip(f.tif, std::uint32_t(p) * strips + s, band[std::size_t(p)].data(), want) != want
                || Failed(f))
                return false;
        ConvertBand(l, band, std::size_t(lineBytes), top, rows, t, placer);
    }
    return true;
}

// Tiles: a row of tiles of every plane laid side by side into whole rows, then converted.
bool ReadTiles(TiffFile& f, const Layout& l, Target& t, Placer& placer)
{
    std::uint32_t tileWidth = 0, tileLength = 0;
    if (!TIFFGetField(f.tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(f.tif, TIFFTAG_TILELENGTH, &tileLength)
        || tileWidth == 0 || tileLength == 0)
        return false;
    const tmsize_t tileRowBytes = TIFFTileRowSize(f.tif), tileBytes = TIFFTileSize(f.tif);
    const std::int64_t pixelBits = std::int64_t(l.bits) * (l.separate ? 1 : l.samples);
    // Each tile's row must end on a byte, so that tiles laid side by side make one row.
    if (tileRowBytes <= 0 || std::int64_t(tileRowBytes) * 8 != std::int64_t(tileWidth) * pixelBits
        || tileBytes != tileRowBytes * tmsize_t(tileLength))
        return false;
    const std::uint32_t across = (l.width + tileWidth - 1) / tileWidth;
    const std::size_t stride = std::size_t(tileRowBytes) * across;
    std::vector<std::vector<std::uint8_t>> band;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    if (std::int64_t(tileBytes) > kMaxWorkBytes
        || !AllocateBand(band, Planes(l), std::int64_t(stride) * std::int64_t(tileLength)))
        return false;
    for (std::uint64_t top = 0; top < l.height; top += tileLength) {
        const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(tileLength, l.height - top));
        for (int p = 0; p < Planes(l); ++p)
            for (std::uint32_t across_i = 0; across_i < across; ++across_i) {
                const std::uint32_t index =
                    TIFFComputeTile(f.tif, across_i * tileWidth, std::uint32_t(top), 0, std::uint16_t(p));
                if (TIFFReadEncodedTile(f.tif, index, tile.data(), tileBytes) != tileBytes || Failed(f))
                    return false;
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band[std::size_t(p)].data() + stride * r + std::size_t(tileRowBytes) * across_i,
                                tile.data() + std::size_t(tileRowBytes) * r, std::size_t(tileRowBytes));
            }
        ConvertBand(l, band, stride, std::uint32_t(top), rows, t, placer);
    }
    return true;
}

// Y, Cb, Cr not compressed as JPEG: libtiff's RGBA reader undoes the subsampling and converts
// with the file's coefficients and reference range, a band of strips or tiles at a time, in the
// stored order.
bool ReadYCbCr(TiffFile& f, const Layout& l, Placer& placer)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(f.tif, message))
        return false;
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, f.tif, 1, message))
        return false;
    struct End {
        TIFFRGBAImage& image;
        ~End() { TIFFRGBAImageEnd(&image); }
    } end{image};
    image.req_orientation = std::uint16_t(l.orientation); // as stored: the placer turns it
    std::uint32_t bandRows = 0;
    if (l.tiled)
        TIFFGetField(f.tif, TIFFTAG_TILELENGTH, &bandRows);
    else
        TIFFGetFieldDefaulted(f.tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, l.height);
    if (4 * std::int64_t(l.width) * bandRows > kMaxWorkBytes)
        return false;
    std::vector<std::uint32_t> raster(std::size_t(l.width) * bandRows);
    for (std::uint64_t top = 0; top < l.height; top += bandRows) {
        const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(bandRows, l.height - top));
        image.row_offset = int(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), l.width, rows) || Failed(f))
            return false;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* bgr = placer.RowFor(std::uint32_t(top + r));
            const std::uint32_t* p = raster.data() + std::size_t(l.width) * r;
            for (std::size_t x = 0; x < l.width; ++x, bgr += 3) {
                bgr[0] = std::uint8_t(TIFFGetB(p[x]));
                bgr[1] = std::uint8_t(TIFFGetG(p[x]));
                bgr[2] = std::uint8_t(TIFFGetR(p[x]));
            }
            placer.Place(std::uint32_t(top + r));
        }
    }
    return true;
}

} // namespace

QSize TiffDeclaredSize(const QByteArray& data)
{
    TiffFile f(data);
    Layout l;
    if (!f.Ok() || !ReadLayout(f.tif, l) || f.messages.failed)
        return {};
    const Shown shown = ShownSize(l);
    if (shown.width > INT32_MAX || shown.height > INT32_MAX)
        return {};
    return QSize(int(shown.width), int(shown.height));
}

// libtiff decodes a WebP strip or tile whose picture is smaller than the strip or tile without a
// word, and the rest of the rows it hands back are memory it never wrote: every strip or tile's
// picture must be exactly its size (a strip as wide as the image and its rows high, the last one
// what is left; a tile its whole size).
bool WebpPiecesFit(TIFF* tif, const Layout& l, qsizetype fileSize)
{
    std::uint16_t compression = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_WEBP)
        return true;
    std::uint32_t width = l.width, rows = 0;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        rows = std::clamp<std::uint32_t>(rows, 1, l.height);
    }
    const std::uint32_t pieces = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t perPlane = (l.height + rows - 1) / rows;
    std::vector<std::uint8_t> raw;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t size = TIFFGetStrileByteCount(tif, i);
        if (size == 0 || size > std::uint64_t(fileSize)) // a piece's bytes lie in the file
            return false;
        raw.resize(std::size_t(size));
        const tmsize_t got = l.tiled ? TIFFReadRawTile(tif, i, raw.data(), tmsize_t(size))
                                     : TIFFReadRawStrip(tif, i, raw.data(), tmsize_t(size));
        int w = 0, h = 0;
        if (got != tmsize_t(size) || !WebPGetInfo(raw.data(), raw.size(), &w, &h))
            return false;
        const std::uint32_t top = (i % perPlane) * rows;
        const std::uint32_t want = l.tiled ? rows : std::min(rows, l.height - top);
        if (std::uint32_t(w) != width || std::uint32_t(h) != want)
            return false;
    }
    return true;
}

bool DecodeTiff(const QByteArray& data, TImgBitmap& out, QColor background)
{
    TiffFile f(data);
    if (!f.Ok())
        return false;
    // The chain of directories must hold: each one inside the file, none met twice.
    TIFFNumberOfDirectories(f.tif);
    Layout l;
    if (f.messages.failed || !ReadLayout(f.tif, l) || f.messages.failed)
        return false;
    Target target(out, background);
    const Shown shown = ShownSize(l);
    target.Allocate(shown.width, shown.height);
    f.messages.readingPixels = true;
    if (!WebpPiecesFit(f.tif, l, data.size()))
        return false;
    Placer placer(l, target);
    bool ok = false;
    if (l.colours == Colours::YCbCr)
        ok = ReadYCbCr(f, l, placer);
    else if (l.tiled)
        ok = ReadTiles(f, l, target, placer);
    else if (l.separate)
        ok = ReadSeparateStrips(f, l, target, placer);
    else
        ok = ReadScanlines(f, l, target, placer);
    if (!ok || f.messages.failed)
        return false;
    target.Commit();
    return true;
}

} // namespace decode::detail
