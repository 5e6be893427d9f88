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

// Whole cache lines around the caches, in each version (rowcopy_<set>.cpp), without waiting for the
// stores: `lines` times 64 bytes to a target on a cache line. CopyRows copies the bytes before a
// row's first whole target line and after its last with memcpy: a line streamed in part goes to
// memory in part, which costs a read there.
void StreamLinesScalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t lines);
void StreamLinesAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t lines);

} // namespace kernels
