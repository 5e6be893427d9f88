/*
 * Computes a photograph-like picture and encodes it in memory as JPEG, PNG and GIF. The pixels
 * come from sine tables and a generator with a fixed seed, so a given size yields the same picture
 * on every run. PhotoLike returns a bitmap with B, G, R pixels, which each encoder then takes; the
 * PNG path works on a copy brought to the modern storage.
 */
#include "pictures.h"

#include "support/writers/giflib.h"
#include "support/writers/turbojpeg.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>

#include <cmath>
#include <numbers>
#include <vector>

namespace pictures {

namespace {

std::uint8_t Clamp(int v)
{
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Tables along one axis: a slow swell of light, and a finer ripple for texture.
struct Axis {
    std::vector<int> light;
    std::vector<int> ripple;
    Axis(int n, double swells, double period)
        : light(std::size_t(n))
        , ripple(std::size_t(n))
    {
        for (int i = 0; i < n; ++i) {
            // A single-element axis would divide by zero, so it stays at 0. Light then runs from 0
            // to 100 and ripple from -24 to 24.
            const double t = n > 1 ? double(i) / (n - 1) : 0.0;
            light[std::size_t(i)] = int(std::lround(100.0 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * swells * t))));
            ripple[std::size_t(i)] = int(std::lround(24.0 * std::sin(2 * std::numbers::pi * i / period)));
        }
    }
};

} // namespace

TImgBitmap PhotoLike(int width, int height)
{
    TImgBitmap bitmap(width, height, TStorage::Modern);
    const Axis ax(width, 1.3, 37.0);
    const Axis ay(height, 0.8, 23.0);
    // The seed must not be zero, because xorshift never leaves zero.
    std::uint32_t state = 0x9E3779B9u; // xorshift32: grain that does not repeat along a row
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        const int ly = ay.light[std::size_t(y)];
        const int ry = ay.ripple[std::size_t(y)];
        for (int x = 0; x < width; ++x, p += 3) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = int(state & 15) - 8;
            const int lx = ax.light[std::size_t(x)];
            const int texture = (ax.ripple[std::size_t(x)] * ry) / 24;
            // With texture within ±24 and grain from -8 to 7, blue stays within 10 to 182.
            p[0] = Clamp(30 + ly + lx / 3 + texture / 2 + grain);         // blue: the sky at the top
            p[1] = Clamp(40 + (ly + lx) / 2 + texture + grain);           // green
            p[2] = Clamp(50 + lx + (100 - ly) / 2 + texture + grain / 2); // red: warm light from the side
        }
    }
    return bitmap;
}

QByteArray EncodeJpeg(const TImgBitmap& bitmap)
{
    return testimages::EncodeJpeg(bitmap, 90, TJSAMP_420);
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(n));
}
// Must be passed although it does nothing: given a null flush function, libpng may fall back on
// one that treats the io pointer as a FILE.
void PngFlush(png_structp) {}

bool WritePng(png_structp png, png_infop info, const TImgBitmap& rows, QByteArray* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(rows.Width()), png_uint_32(rows.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < rows.Height(); ++y)
        png_write_row(png, rows.ScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

QByteArray EncodePng(const TImgBitmap& bitmap)
{
    TImgBitmap rows(bitmap);
    rows.SetStorage(TStorage::Modern);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error can leave part of a file in out, so a failure returns an empty array instead.
    if (!WritePng(png, info, rows, &out))
        out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray EncodeGif(const TImgBitmap& bitmap)
{
    writers::GifFile file;
    file.screenWidth = bitmap.Width();
    file.screenHeight = bitmap.Height();
    // The palette reads the index as three bits of red, three of green and two of blue, each
    // spread over 0 to 255.
    for (int i = 0; i < 256; ++i)
        file.global.push_back(
            {GifByteType((i >> 5) * 255 / 7), GifByteType(((i >> 2) & 7) * 255 / 7), GifByteType((i & 3) * 85)});
    writers::GifFrame frame;
    frame.width = bitmap.Width();
    frame.height = bitmap.Height();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.ScanLine(y);
        // Packs the top bits in the palette's layout. Red 200, green 100, blue 50 give 192 + 12 +
        // 0 = 204, which the palette shows as 218, 109, 0.
        for (int x = 0; x < bitmap.Width(); ++x, p += 3)
            frame.indices.push_back(std::uint8_t((p[2] >> 5) << 5 | (p[1] >> 5) << 2 | p[0] >> 6));
    }
    file.frames.push_back(std::move(frame));
    return writers::EncodeWithGiflib(file);
}

} // namespace pictures
