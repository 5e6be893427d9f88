#include "imaging/core/kernels/indexmap.h"

#include <cstring>

namespace kernels {

// Two pixels an 8-byte store: its last two bytes land on the next pixel, which the next store (or
// the byte stores at the row's end) writes over. A third of the stores of writing byte by byte.
bool MapIndexRowScalar(const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width)
{
    const std::uint32_t* packed = colours.Packed();
    std::uint32_t seen = 0;
    std::size_t x = 0;
    for (; x + 3 <= width; x += 2, bgr += 6) {
        const std::uint32_t a = packed[index[x]], b = packed[index[x + 1]];
        seen |= a | b;
        const std::uint64_t two = std::uint64_t(a & 0xFFFFFFu) | std::uint64_t(b) << 24;
        std::memcpy(bgr, &two, sizeof two);
    }
    for (; x < width; ++x, bgr += 3) {
        const std::uint32_t c = packed[index[x]];
        seen |= c;
        bgr[0] = std::uint8_t(c);
        bgr[1] = std::uint8_t(c >> 8);
        bgr[2] = std::uint8_t(c >> 16);
    }
    return (seen >> 31) == 0;
}

} // namespace kernels
