/*
 * Maps the requested set to one that has a row version, then runs that version; outside x86-64
 * every row goes to the scalar one.
 */
#include "imaging/core/kernels/layover.h"

namespace kernels {

Isa LayOverIsa(Isa isa)
{
#if defined(__x86_64__)
    // Avx512 lands here too and runs the 256-bit version.
    if (isa >= Isa::Avx2)
        return Isa::Avx2;
    if (isa == Isa::Ssse3)
        return Isa::Ssse3;
#endif
    (void)isa;
    return Isa::Scalar;
}

void LayOverRow(Isa isa, const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width, LayOverBackground background)
{
#if defined(__x86_64__)
    switch (LayOverIsa(isa)) {
    case Isa::Avx2:
        return LayOverRowAvx2(bgra, bgr, width, background);
    case Isa::Ssse3:
        return LayOverRowSsse3(bgra, bgr, width, background);
    default:
        break;
    }
#endif
    LayOverRowScalar(bgra, bgr, width, background);
}

} // namespace kernels
