#pragma once
// The grey noise of the comparison dialog: per pixel u = Random, v = Round(u * 250), and the grey
// level e = 0 for v < 20, else Round((v - 20) * 255 / 230).

#include "imaging/core/bitmap.h"
#include "imaging/core/imageproc.h"

#include <array>
#include <cstdint>

namespace noise {

inline constexpr double Low = 20.0;
inline constexpr double High = 250.0;
inline constexpr double Span = High - Low;

// v for one drawn u.
std::int64_t Level(double u);
// The grey level for v, computed exactly as stated: subtract, multiply by 255, divide by 230.
std::uint8_t Grey(std::int64_t v);
// Grey for every v from 0 to 250, worked out once with Grey itself.
const std::array<std::uint8_t, 251>& GreyTable();

// Draws one value per pixel of the region in row-major order from the process-wide generator and
// writes its grey into red, green and blue; the padding is never touched. The pixels are counted
// from each row's first byte, whatever x1 is (always 0 for the bracket's working copy).
void Fill(TImgBitmap& bitmap, const TProcRegion& region);

} // namespace noise
