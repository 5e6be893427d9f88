/*
 * Chooses a lane version by instruction set and row layout, lets it write the leading pixels it
 * can, and has the scalar version finish from that count with the same generator state.
 */
#include "imaging/core/kernels/noisefill.h"

namespace kernels {

namespace {
// Measured: below these the setup and the jump between rows cost more than the memory order saves.
constexpr int kBandsFromWidth = 2048;
constexpr std::int64_t kBandsFromPixels = 4'000'000;

bool NoiseBandsPay(const NoiseRows& rows)
{
    // At the minimum width of 2048 it takes 1954 rows to reach the pixel limit.
    return rows.step < 0 && rows.width >= kBandsFromWidth && rows.Pixels() >= kBandsFromPixels;
}
} // namespace

Isa NoiseFillIsa(Isa isa)
{
#if defined(__x86_64__)
    if (isa >= Isa::Avx2)
        return isa;
#endif
    (void)isa;
    return Isa::Scalar;
}

void NoiseFill(Isa isa, const NoiseRows& rows, rtl::RandomState& state)
{
    if (rows.width <= 0 || rows.rows <= 0)
        return;
    std::int64_t done = 0;
#if defined(__x86_64__)
    switch (NoiseFillIsa(isa)) {
    case Isa::Avx512:
        done = NoiseBandsPay(rows) ? NoiseFillAvx512Bands(rows, state) : NoiseFillAvx512(rows, state);
        break;
    case Isa::Avx2:
        done = NoiseBandsPay(rows) ? NoiseFillAvx2Bands(rows, state) : NoiseFillAvx2(rows, state);
        break;
    default:
        break;
    }
#endif
    // Starts at pixel 0 when no lane version ran; a completed bands fill returns rows.Pixels() and
    // leaves nothing to draw.
    NoiseFillScalar(rows, done, state);
}

} // namespace kernels
