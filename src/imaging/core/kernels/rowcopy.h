#pragma once
// Rows of bytes copied from one bitmap to another. A copy far larger than the caches can go around
// them: its stores would only push out what is cached, and every line they write would first be
// read in. (One memcpy of a whole block does the same on its own; a copy row by row does not.)

#include <cstddef>
#include <cstdint>

namespace kernels {

// Copies `rows` rows of `bytes` bytes. A step is the byte distance from one row's first byte to the
// next row's, negative for rows walked bottom-up; no start needs any alignment. With `aroundCache`
// the stores bypass the caches where the processor can (x86-64 always can), and are complete when
// this returns.
void CopyRows(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
              std::size_t bytes, int rows, bool aroundCache);

} // namespace kernels
