#pragma once
// 24-bit pixel rows (blue, green, red) to opaque 32-bit pixels (0xFFRRGGBB in native words), the
// format the raster painter draws without a conversion of its own.

#include "imaging/core/kernels/isa.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// Converts `rows` rows of `width` pixels. A step is the byte distance from one row's first pixel
// to the next row's, negative for rows stored bottom-up; neither start needs any alignment.
void Bgr24ToRgb32(Isa isa, const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
                  int width, int rows);

// The instruction set Bgr24ToRgb32 really uses when given `isa`.
Isa Bgr24ToRgb32Isa(Isa isa);

// One row, in each version (torgb32_<set>.cpp). A vector version reads only the row's own bytes:
// it leaves the last few pixels, where a wide load would run past the row, to the next narrower one.
void Bgr24ToRgb32RowScalar(const std::uint8_t* src, std::uint32_t* dst, int width);
void Bgr24ToRgb32RowSsse3(const std::uint8_t* src, std::uint32_t* dst, int width);
void Bgr24ToRgb32RowAvx2(const std::uint8_t* src, std::uint32_t* dst, int width);

} // namespace kernels
