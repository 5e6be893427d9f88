#pragma once
// Palette indices, one a byte, to 24-bit pixels (blue, green, red) through a table of 256 colours
// in which an index may have no colour. A picture whose rows are indices (GIF, palette PNG) spends
// most of its time here after its decompressor.

#include "imaging/core/kernels/isa.h"

#include <cstddef>
#include <cstdint>

namespace kernels {

// The table, in the two forms the versions read: packed words for the scalar one, four planes of
// bytes for the byte-permute one. Every index starts without a colour.
class IndexColours {
public:
    IndexColours();
    void Set(unsigned index, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    void SetMissing(unsigned index);
    bool Has(unsigned index) const { return (packed_[index & 255] >> 31) == 0; }

    // B | G << 8 | R << 16, bit 31 set where the index has no colour.
    const std::uint32_t* Packed() const { return packed_; }
    // 256 blues, 256 greens, 256 reds, then 256 bytes that are nonzero where there is no colour.
    const std::uint8_t* Planes() const { return planes_; }

private:
    std::uint32_t packed_[256];
    alignas(64) std::uint8_t planes_[4 * 256];
};

// One row of `width` indices to B, G, R, with the widest version at or below `isa`. False when an
// index has no colour; every pixel is written either way (with zeros where there is no colour).
bool MapIndexRow(Isa isa, const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width);

// The instruction set MapIndexRow really uses when given `isa`.
Isa MapIndexRowIsa(Isa isa);

// Each version (indexmap_<set>.cpp). The vector one leaves the row's last pixels, fewer than one
// register of indices, to the scalar one.
bool MapIndexRowScalar(const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width);
bool MapIndexRowAvx512(const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width);

} // namespace kernels
