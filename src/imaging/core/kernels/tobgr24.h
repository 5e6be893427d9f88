#pragma once
// Raw 8-bit rows as simple formats store them, R, G, B or grey, to the B, G, R rows of a bitmap.

#include "imaging/core/kernels/isa.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// One row of `width` pixels; neither start needs any alignment, and only the row's own bytes are
// read and written.
using ToBgr24Row = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);

// The version for `isa`, chosen once for a whole picture.
ToBgr24Row RgbToBgr24(Isa isa);
ToBgr24Row GreyToBgr24(Isa isa);

// The instruction set those really use when given `isa`.
Isa ToBgr24Isa(Isa isa);

// Each version (tobgr24_<set>.cpp). A vector version leaves the last pixels, where a wide load or
// store would run past the row, to the scalar one.
void RgbToBgr24RowScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);
void RgbToBgr24RowSsse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);
void GreyToBgr24RowScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);
void GreyToBgr24RowSsse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);

} // namespace kernels
