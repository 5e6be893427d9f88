/*
 * Splits one random stream over the lanes so that together they draw what a single generator would
 * draw pixel by pixel, one draw a pixel. Either each lane gets an equal run of blocks, with
 * ContinueAfterLanes handing the stream back for the rest, or each gets a band of whole rows.
 * Jumps carry one generator state from lane to lane.
 */
#include "imaging/core/kernels/noisefill_lanes.h"

#include "rtl/randomjump.h"

namespace kernels::noiselanes {

LaneStarts SplitStream(const NoiseRows& rows, int block, const rtl::RandomState& state)
{
    LaneStarts s;
    // Rounds down: 1000 pixels in blocks of 16 give 7 blocks a lane, so eight lanes write 896 and
    // leave 104.
    s.blocks = rows.Pixels() / (kLanes * block);
    // The state words are still unset here, so blocks must be checked before they are used.
    if (s.blocks == 0)
        return s;
    const std::int64_t stretch = s.blocks * block;
    rtl::RandomState lane = state;
    const rtl::RandomJump jump{std::uint64_t(stretch)};
    for (int k = 0; k < kLanes; ++k) {
        if (k > 0)
            jump.Apply(lane);
        for (int w = 0; w < 4; ++w)
            s.words[w][k] = lane.s[w];
        const std::int64_t first = k * stretch;
        s.cursor[k] = {int(first / rows.width), int(first % rows.width)};
    }
    return s;
}

std::int64_t ContinueAfterLanes(const LaneStarts& lanes, int block, rtl::RandomState& state)
{
    for (int w = 0; w < 4; ++w)
        state.s[w] = lanes.words[w][kLanes - 1];
    return lanes.blocks * block * kLanes;
}

BandStarts SplitBands(const NoiseRows& rows, const rtl::RandomState& state)
{
    BandStarts b;
    const std::uint64_t w = std::uint64_t(rows.width);
    const int q = rows.rows / kLanes, extra = rows.rows % kLanes;
    for (int k = 0, row = 0; k < kLanes; row += b.count[k], ++k) {
        b.count[k] = q + (k < extra ? 1 : 0); // the first lanes take the rows left over
        b.first[k] = row;
    }
    b.passes = b.count[0];
    rtl::RandomState lane = state;
    rtl::RandomJump(std::uint64_t(b.count[0] - 1) * w).Apply(lane);
    const rtl::RandomJump longer{std::uint64_t(q + 1) * w}, shorter{std::uint64_t(q) * w};
    for (int k = 0; k < kLanes; ++k) {
        // From one band's last row to the next's is the next band's row count: 19 rows make bands
        // of 3, 3, 3, 2, 2, 2, 2, 2, ending at rows 2, 5, 8, 10 and so on.
        if (k > 0)
            (b.count[k] > q ? longer : shorter).Apply(lane);
        for (int v = 0; v < 4; ++v)
            b.words[v][k] = lane.s[v];
    }
    b.up = rtl::RandomJump::Back(2 * w);
    return b;
}

void StoreWrapped(const NoiseRows& rows, Cursor& at, const std::uint8_t* rgb, int pixels)
{
    for (int done = 0; done < pixels;) {
        const int n = std::min(pixels - done, rows.width - at.col);
        std::memcpy(rows.Row(at.row) + 3 * std::ptrdiff_t(at.col), rgb + 3 * done, 3 * std::size_t(n));
        done += n;
        if ((at.col += n) == rows.width)
            at = {at.row + 1, 0};
    }
}

} // namespace kernels::noiselanes
