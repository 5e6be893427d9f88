/*
 * Converts a block of 24-bit rows to 32-bit pixels by choosing one row converter for the
 * instruction set and calling it for each row. Bgr24ToRgb32Isa makes the choice, so what it
 * reports and what runs agree.
 */
#include "imaging/core/kernels/torgb32.h"

namespace kernels {

Isa Bgr24ToRgb32Isa(Isa isa)
{
#if defined(__x86_64__)
    if (isa >= Isa::Avx2)
        return Isa::Avx2;
    if (isa == Isa::Ssse3)
        return Isa::Ssse3;
#endif
    (void)isa;
    return Isa::Scalar;
}

void Bgr24ToRgb32(Isa isa, const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
                  int width, int rows)
{
    if (width <= 0)
        return;
    void (*row)(const std::uint8_t*, std::uint32_t*, int) = Bgr24ToRgb32RowScalar;
#if defined(__x86_64__)
    switch (Bgr24ToRgb32Isa(isa)) {
    case Isa::Avx2:
        row = Bgr24ToRgb32RowAvx2;
        break;
    case Isa::Ssse3:
        row = Bgr24ToRgb32RowSsse3;
        break;
    default:
        break;
    }
#endif
    // Steps count bytes, so dst becomes a pixel pointer only at the call.
    for (int r = 0; r < rows; ++r, src += srcStep, dst += dstStep)
        row(src, reinterpret_cast<std::uint32_t*>(dst), width);
}

} // namespace kernels
