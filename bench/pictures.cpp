#include "pictures.h"

#include <turbojpeg.h>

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
            p[0] = Clamp(30 + ly + lx / 3 + texture / 2 + grain);        // blue: the sky at the top
            p[1] = Clamp(40 + (ly + lx) / 2 + texture + grain);          // green
            p[2] = Clamp(50 + lx + (100 - ly) / 2 + texture + grain / 2); // red: warm light from the side
        }
    }
    return bitmap;
}

QByteArray EncodeJpeg(const TImgBitmap& bitmap)
{
    TImgBitmap rows(bitmap);
    rows.SetStorage(TStorage::Modern);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    QByteArray out;
    if (tj && tjCompress2(tj, rows.ScanLine(0), rows.Width(), int(rows.RowBytes()), rows.Height(), TJPF_BGR,
                          &jpeg, &size, TJSAMP_420, 90, 0) == 0)
        out = QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size));
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return out;
}

} // namespace pictures
