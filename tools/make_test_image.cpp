// Writes procbench's test picture: a colourful 640 x 480 JPEG with gradients, shapes and a grid,
// smaller than the main view so that it shows centred with background around it.
//   make_test_image OUT.jpg [WIDTH HEIGHT]

#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Rgb {
    unsigned char r, g, b;
};

Rgb Pixel(int x, int y, int w, int h)
{
    // A hue sweep left to right, darkening towards the bottom.
    const double fx = double(x) / w, fy = double(y) / h;
    Rgb c{(unsigned char)(255 * fx), (unsigned char)(255 * (1 - fy) * 0.8 + 40),
          (unsigned char)(255 * (1 - fx) * (0.5 + fy / 2))};

    const double cx = w * 0.3, cy = h * 0.45, radius = std::min(w, h) * 0.22;
    const double d = std::hypot(x - cx, y - cy);
    if (d < radius)
        c = d < radius * 0.5 ? Rgb{250, 220, 40} : Rgb{220, 40, 40};
    if (x > w * 0.55 && x < w * 0.9 && y > h * 0.15 && y < h * 0.5)
        c = Rgb{30, 60, 200};
    // A triangle, bottom right.
    const double tx = (x - w * 0.55) / (w * 0.35), ty = (y - h * 0.6) / (h * 0.32);
    if (ty >= 0 && ty <= 1 && std::abs(tx - 0.5) <= ty / 2)
        c = Rgb{40, 180, 70};
    if (x % 40 == 0 || y % 40 == 0)
        c = Rgb{255, 255, 255};
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.jpg [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const int w = argc == 4 ? std::atoi(argv[2]) : 640;
    const int h = argc == 4 ? std::atoi(argv[3]) : 480;
    if (w <= 0 || h <= 0)
        return 2;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = Pixel(x, y, w, h);
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }

    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!tj || tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 92, 0) != 0) {
        std::fprintf(stderr, "make_test_image: %s\n", tjGetErrorStr2(tj));
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    const bool ok = out && std::fwrite(jpeg, 1, size, out) == size && std::fclose(out) == 0;
    tjFree(jpeg);
    tjDestroy(tj);
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
