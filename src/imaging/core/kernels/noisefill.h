#pragma once
// The grey noise written into 24-bit rows: one draw of the generator per pixel, row-major, each
// pixel's three bytes set to the grey of its draw (see noise.h). The lane versions run the one
// stream as eight stretches at once, each lane starting where its stretch does; every version gives
// the same bytes and leaves the generator where drawing one by one would.

#include "imaging/core/kernels/isa.h"
#include "rtl/random.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// The pixels to write: `rows` rows of `width` pixels from each row's first byte. The step is the
// byte distance from one row to the next, negative for rows stored bottom-up.
struct NoiseRows {
    std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 0;
    int width = 0;
    int rows = 0;

    std::int64_t Pixels() const { return std::int64_t(width) * rows; }
    std::uint8_t* Row(int r) const { return first + std::ptrdiff_t(r) * step; }
};

// Every pixel of `rows`, with the widest version at or below `isa`.
void NoiseFill(Isa isa, const NoiseRows& rows, rtl::RandomState& state);

// The instruction set NoiseFill really uses when given `isa`.
Isa NoiseFillIsa(Isa isa);

// One draw at a time, from pixel `from` (counted row-major) to the last.
void NoiseFillScalar(const NoiseRows& rows, std::int64_t from, rtl::RandomState& state);

// Pixels per lane and block of each lane version: a lane version writes the first
// NoiseLanes * block * n pixels for the largest n that fits (none when fewer pixels than one block
// a lane), returns how many, and leaves the state where the next pixel's draw starts.
inline constexpr int NoiseLanes = 8;
inline constexpr int NoiseBlockAvx2 = 32;
inline constexpr int NoiseBlockAvx512 = 64;
std::int64_t NoiseFillAvx2(const NoiseRows& rows, rtl::RandomState& state);
std::int64_t NoiseFillAvx512(const NoiseRows& rows, rtl::RandomState& state);

// Rows stored bottom-up written in memory order by the lane versions, each lane a band of whole
// rows, jumping back between rows: every pixel when there are at least NoiseLanes rows (returns
// rows.Pixels()), none otherwise. The jumps pay only on long rows of a large picture.
std::int64_t NoiseFillAvx2Bands(const NoiseRows& rows, rtl::RandomState& state);
std::int64_t NoiseFillAvx512Bands(const NoiseRows& rows, rtl::RandomState& state);

// The 256-bit version's grey arithmetic on its own, for 16 levels (each 0 to 250): it works the
// mapping out with 16-bit multiplies instead of the table.
void NoiseGreysAvx2(const std::uint16_t levels[16], std::uint16_t greys[16]);

} // namespace kernels
