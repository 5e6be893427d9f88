/*
 * Packs B, G, R bytes into opaque 32-bit pixels, four at a time and then singly.
 */
#include "imaging/core/kernels/torgb32.h"

#include <cstring>

namespace kernels {

// Four pixels from three 32-bit loads.
void Bgr24ToRgb32RowScalar(const std::uint8_t* s, std::uint32_t* d, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4, s += 12, d += 4) {
        std::uint32_t w0, w1, w2;
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + 4, 4);
        std::memcpy(&w2, s + 8, 4);
        d[0] = 0xFF000000u | (w0 & 0xFFFFFFu);
        // Pixel 1 straddles two words: its blue is the top byte of w0, its green and red the low
        // half of w1, as little-endian loads place them.
        d[1] = 0xFF000000u | (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        d[2] = 0xFF000000u | (w1 >> 16) | ((w2 & 0xFFu) << 16);
        d[3] = 0xFF000000u | (w2 >> 8);
    }
    for (; x < width; ++x, s += 3)
        *d++ = 0xFF000000u | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[1]) << 8) | std::uint32_t(s[0]);
}

} // namespace kernels
