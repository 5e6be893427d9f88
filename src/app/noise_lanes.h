#pragma once
// The ways the noise is written: one draw at a time, and eight stretches of the stream at once in
// the lanes of vector registers. All give the same bytes and leave the generator in the same state.

#include "imaging/core/bitmap.h"
#include "rtl/rtl.h"

#include <cstdint>
#include <vector>

namespace noise::detail {

// The next pixel to write: a row of the bitmap and a pixel in it, counted from the row's first byte.
struct Cursor {
    int row = 0;
    int col = 0;
};

// Writes count greys from `at` on, wrapping to the next row after `width` pixels.
void FillSerial(TImgBitmap& bitmap, int width, Cursor at, std::int64_t count, rtl::RandomState& state);

enum class Lanes {
    None,   // every draw in turn
    Avx2,   // eight lanes in two 256-bit halves, 32 draws a lane a block
    Avx512, // eight lanes in one 512-bit register, 64 draws a lane a block
};

// The lane kernels this processor runs, the fastest last; None is always there.
const std::vector<Lanes>& LanesHere();

// Writes the first pixels of count, from row firstRow on, as FillSerial would, with each lane drawing
// its own stretch of the stream. Returns how many it wrote (a whole number of blocks per lane, or 0
// when count is too small or `lanes` is None); the state has moved on by as many draws.
std::int64_t FillLanes(Lanes lanes, TImgBitmap& bitmap, int width, int firstRow, std::int64_t count,
                       rtl::RandomState& state);

} // namespace noise::detail
