#pragma once
// The grey noise of the comparison dialog: per pixel u = Random, v = Round(u * 250), and the grey
// level e = 0 for v < 20, else Round((v - 20) * 255 / 230).

#include "imaging/core/bitmap.h"
#include "imaging/core/kernels/noisegrey.h"
#include "imaging/core/procregion.h"

#include <array>
#include <cstdint>

namespace noise {

// The mapping lives with the kernels that write it (kernels/noisegrey.h).
inline constexpr double Low = kernels::NoiseLow;
inline constexpr double High = kernels::NoiseHigh;
inline constexpr double Span = kernels::NoiseSpan;

// v for one drawn u.
std::int64_t Level(double u);
// The grey level for v, computed exactly as stated: subtract, multiply by 255, divide by 230.
inline std::uint8_t Grey(std::int64_t v)
{
    return kernels::NoiseGrey(v);
}
// Grey for every v from 0 to 250, worked out once with Grey itself.
inline const std::array<std::uint8_t, 251>& GreyTable()
{
    return kernels::NoiseGreyTable();
}

// Draws one value per pixel of the region in row-major order from the process-wide generator and
// writes its grey into red, green and blue; the padding is never touched. The pixels are counted
// from each row's first byte, whatever x1 is (always 0 for the bracket's working copy).
void Fill(TImgBitmap& bitmap, const TProcRegion& region);

} // namespace noise
