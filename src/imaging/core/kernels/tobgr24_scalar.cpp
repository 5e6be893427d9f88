/*
 * Writes B, G, R rows one pixel at a time, from R, G, B or from grey.
 */
#include "imaging/core/kernels/tobgr24.h"

namespace kernels {

void RgbToBgr24RowScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, s += 3, d += 3) {
        // Red is kept first, so a row can be converted in place.
        const std::uint8_t r = s[0];
        d[1] = s[1];
        d[0] = s[2];
        d[2] = r;
    }
}

void GreyToBgr24RowScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, d += 3)
        d[0] = d[1] = d[2] = s[x];
}

} // namespace kernels
