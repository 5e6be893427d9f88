#include "imaging/core/kernels/noisefill_lanes.h"

#include "rtl/randomjump.h"

namespace kernels::noiselanes {

LaneStarts SplitStream(const NoiseRows& rows, int block, const rtl::RandomState& state)
{
    LaneStarts s;
    s.blocks = rows.Pixels() / (kLanes * block);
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
