#pragma once
// What the lane versions of the noise share, outside any instruction set: where each lane starts in
// the stream and in the rows, and where each of its blocks goes.

#include "imaging/core/kernels/noisefill.h"
#include "imaging/core/kernels/noisegrey.h"
#include "rtl/randomjump.h"

#include <algorithm>
#include <cstring>

namespace kernels::noiselanes {

inline constexpr int kLanes = NoiseLanes;
// As the scalar version: v = Round(bits * kScale).
inline constexpr double kScale = NoiseHigh * 0x1.0p-53;

// The next pixel a lane writes: a row, and a pixel in it counted from the row's first byte.
struct Cursor {
    int row = 0;
    int col = 0;
};

// Lane k draws the k-th of eight equal stretches of whole blocks: its generator state (word w of
// lane k in words[w][k], as vector loads want them) and its first pixel. The draws after the last
// stretch are the caller's.
struct LaneStarts {
    std::int64_t blocks = 0; // a lane
    alignas(64) std::uint64_t words[4][kLanes];
    Cursor cursor[kLanes];
};

LaneStarts SplitStream(const NoiseRows& rows, int block, const rtl::RandomState& state);

// After the lanes have run, with their states stored back into `lanes`: the last lane has drawn up
// to the end of the stretches, so its state is the stream's. Returns the pixels the lanes wrote.
std::int64_t ContinueAfterLanes(const LaneStarts& lanes, int block, rtl::RandomState& state);

// A block of pixels that does not fit in what is left of its row, written row by row.
void StoreWrapped(const NoiseRows& rows, Cursor& at, const std::uint8_t* rgb, int pixels);

// Where a block of `pixels` goes in the cursor's row, moving the cursor past it; null, with the
// cursor left for StoreWrapped, when the block wraps to the next row.
inline std::uint8_t* BlockInRow(const NoiseRows& rows, Cursor& at, int pixels)
{
    const int left = rows.width - at.col;
    if (left < pixels)
        return nullptr;
    std::uint8_t* p = rows.Row(at.row) + 3 * std::ptrdiff_t(at.col);
    if ((at.col += pixels) == rows.width)
        at = {at.row + 1, 0};
    return p;
}

// Bands of whole rows, for rows stored bottom-up: lane k takes count[k] rows from row first[k] and
// writes them from the band's last row up, each row left to right, so that it walks forwards
// through memory (top to bottom in draw order walks backwards through it, and slower). A row's
// draws are the row's own: a lane starts at its band's last row, and from the end of a row jumps
// back two rows' worth of draws to the row above. Needs at least kLanes rows.
struct BandStarts {
    int count[kLanes] = {}, first[kLanes] = {};
    int passes = 0; // rows in the longest band
    rtl::RandomJump up = rtl::RandomJump::Back(0);
    alignas(64) std::uint64_t words[4][kLanes];

    // Where lane k writes in pass i: its row, or `spare` (a row's bytes) once its band is done.
    std::uint8_t* Row(const NoiseRows& rows, int k, int i, std::uint8_t* spare) const
    {
        return i < count[k] ? rows.Row(first[k] + count[k] - 1 - i) : spare;
    }
};

BandStarts SplitBands(const NoiseRows& rows, const rtl::RandomState& state);

// After the first pass, with the lanes' states in `words`: the last lane's band ends with the last
// row, so its state is where drawing every pixel one by one leaves the stream. Inline: a call in a
// lane loop would clobber every vector register it keeps.
inline void EndAfterFirstPass(const std::uint64_t (&words)[4][kLanes], rtl::RandomState& state)
{
    for (int v = 0; v < 4; ++v)
        state.s[v] = words[v][kLanes - 1];
}

} // namespace kernels::noiselanes
