#pragma once
// Rows of B, G, R, A pixels laid over one background colour into B, G, R: each channel
// (c·a + bg·(255 − a) + 127) / 255, the one rounding every format's transparency goes through.

#include "imaging/core/kernels/isa.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// The background's B, G, R, in the order the rows hold them.
struct LayOverBackground {
    std::uint8_t b = 0, g = 0, r = 0;
};

// `width` pixels of `bgra` (4 bytes each) into `bgr` (3 bytes each). Neither start needs any
// alignment; only the row's own bytes are read and written.
void LayOverRow(Isa isa, const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width, LayOverBackground background);

// The instruction set LayOverRow really uses when given `isa`.
Isa LayOverIsa(Isa isa);

// One row, in each version (layover_<set>.cpp). A vector version leaves the pixels after its last
// whole block to the next narrower one.
void LayOverRowScalar(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width, LayOverBackground background);
void LayOverRowSsse3(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width, LayOverBackground background);
void LayOverRowAvx2(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t width, LayOverBackground background);

} // namespace kernels
