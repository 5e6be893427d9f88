/*
 * Blends each pixel over the background one channel at a time, in integers.
 */
#include "imaging/core/kernels/layover.h"

namespace kernels {

namespace {

std::uint8_t Over(unsigned colour, unsigned a, unsigned background)
{
    // Adding 127 rounds to nearest: 10 at alpha 100 over 0 gives 1127 / 255 = 4, not 3.
    return std::uint8_t((colour * a + background * (255 - a) + 127) / 255);
}

} // namespace

void LayOverRowScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t width, LayOverBackground bg)
{
    for (std::size_t x = 0; x < width; ++x, s += 4, d += 3) {
        d[0] = Over(s[0], s[3], bg.b);
        d[1] = Over(s[1], s[3], bg.g);
        d[2] = Over(s[2], s[3], bg.r);
    }
}

} // namespace kernels
