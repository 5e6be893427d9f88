#pragma once
// Rows of bytes copied from one bitmap to another. A copy far larger than the caches can go around
// them: its stores would only push out what is cached, and every line they write would first be
// read in. (One memcpy of a whole block does the same on its own; a copy row by row does not.)

#include "imaging/core/kernels/isa.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// Copies `rows` rows of `bytes` bytes. A step is the byte distance from one row's first byte to the
// next row's, negative for rows walked bottom-up; no start needs any alignment. With `aroundCache`
// the whole cache lines of each target row are written around the caches where the processor can
// (any x86-64 can), with the widest stores at or below `isa`, and are complete when this returns.
void CopyRows(Isa isa, const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
              std::size_t bytes, int rows, bool aroundCache);

// The instruction set CopyRows really uses around the caches when given `isa`.
Isa CopyRowsIsa(Isa isa);

// One row around the caches, in each version (rowcopy_<set>.cpp), without waiting for the stores.
// The bytes before the target's first whole cache line and after its last go through memcpy: a line
// streamed in part goes to memory in part, which costs a read there.
void StreamRowScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes);
void StreamRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes);

} // namespace kernels
