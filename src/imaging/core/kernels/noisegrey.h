#pragma once
// The grey of one noise draw, which every version of the noise fill writes: v = Round(u * 250) for
// the drawn u, and the grey level e = 0 for v < 20, else Round((v - 20) * 255 / 230).

#include <array>
#include <cstdint>

namespace kernels {

inline constexpr double NoiseLow = 20.0;
inline constexpr double NoiseHigh = 250.0;
inline constexpr double NoiseSpan = NoiseHigh - NoiseLow;

// The grey level for v, computed exactly as stated: subtract, multiply by 255, divide by 230.
std::uint8_t NoiseGrey(std::int64_t v);
// NoiseGrey for every v from 0 to 250, worked out once with NoiseGrey itself.
const std::array<std::uint8_t, 251>& NoiseGreyTable();

} // namespace kernels
