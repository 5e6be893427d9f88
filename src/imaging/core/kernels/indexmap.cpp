/*
 * Writes each palette entry to both table forms together, so the scalar and AVX-512 lookups agree,
 * then picks one of them for a row.
 */
#include "imaging/core/kernels/indexmap.h"

#include <cstring>

namespace kernels {

IndexColours::IndexColours()
{
    for (std::uint32_t& p : packed_)
        p = 0x80000000u;
    std::memset(planes_, 0, sizeof planes_);
    std::memset(planes_ + 3 * 256, 0xFF, 256);
}

void IndexColours::Set(unsigned index, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    // Wraps 256 to 0, keeping the writes inside both arrays.
    index &= 255;
    // Blue 1, green 2, red 3 give 0x00030201; bit 31 stays clear, which Has reads as present.
    packed_[index] = std::uint32_t(blue) | std::uint32_t(green) << 8 | std::uint32_t(red) << 16;
    planes_[index] = blue;
    planes_[256 + index] = green;
    planes_[512 + index] = red;
    planes_[768 + index] = 0;
}

void IndexColours::SetMissing(unsigned index)
{
    index &= 255;
    packed_[index] = 0x80000000u;
    planes_[index] = planes_[256 + index] = planes_[512 + index] = 0;
    planes_[768 + index] = 0xFF;
}

Isa MapIndexRowIsa(Isa isa)
{
#if defined(__x86_64__)
    if (isa >= Isa::Avx512)
        return Isa::Avx512;
#endif
    (void)isa;
    return Isa::Scalar;
}

bool MapIndexRow(Isa isa, const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width)
{
#if defined(__x86_64__)
    // Asking MapIndexRowIsa keeps the reported set and the one run identical.
    if (MapIndexRowIsa(isa) == Isa::Avx512)
        return MapIndexRowAvx512(colours, index, bgr, width);
#endif
    return MapIndexRowScalar(colours, index, bgr, width);
}

} // namespace kernels
