#include "app/noise.h"

#include "app/noise_lanes.h"
#include "rtl/rtl.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace noise {

std::int64_t Level(double u)
{
    return rtl::Round(u * High);
}

std::uint8_t Grey(std::int64_t v)
{
    if (double(v) < Low)
        return 0;
    return std::uint8_t(rtl::Round((double(v) - Low) * 255.0 / Span));
}

const std::array<std::uint8_t, 251>& GreyTable()
{
    static const std::array<std::uint8_t, 251> table = [] {
        std::array<std::uint8_t, 251> t{};
        for (int v = 0; v <= 250; ++v)
            t[std::size_t(v)] = Grey(v);
        return t;
    }();
    return table;
}

namespace detail {

void FillSerial(TImgBitmap& bitmap, int width, Cursor at, std::int64_t count, rtl::RandomState& state)
{
    const auto& table = GreyTable();
    // v = Round(u * 250) with u = bits * 2^-53. Scaling by a power of two is exact, so bits times
    // the exact constant 250 * 2^-53 rounds to the very same double: one multiply instead of two.
    // u < 1, so v is at most 250: always inside the table.
    constexpr double scale = High * 0x1.0p-53;
    auto grey = [&]() -> std::uint32_t {
        return table[std::size_t(rtl::Round(double(rtl::RandomBits53(state)) * scale))];
    };
    while (count > 0) {
        const int pixels = int(std::min<std::int64_t>(count, width - at.col));
        std::uint8_t* p = bitmap.ScanLine(at.row) + 3 * std::ptrdiff_t(at.col);
        int k = 0;
        // Four pixels are twelve bytes: three 32-bit stores instead of twelve byte stores.
        static_assert(std::endian::native == std::endian::little, "the words below are laid out little-endian");
        for (; k + 4 <= pixels; k += 4, p += 12) {
            const std::uint32_t e0 = grey(), e1 = grey(), e2 = grey(), e3 = grey();
            const std::uint32_t words[3] = {e0 * 0x010101u | e1 << 24, e1 * 0x0101u | e2 * 0x01010000u,
                                            e2 | e3 * 0x01010100u};
            std::memcpy(p, words, sizeof words);
        }
        for (; k < pixels; ++k, p += 3) {
            const std::uint8_t e = std::uint8_t(grey());
            p[2] = e;
            p[1] = e;
            p[0] = e;
        }
        count -= pixels;
        at = {at.row + 1, 0};
    }
}

} // namespace detail

void Fill(TImgBitmap& bitmap, const TProcRegion& region)
{
    const int width = region.x2 - region.x1;
    if (width <= 0 || region.y2 <= region.y1)
        return;
    const std::int64_t count = std::int64_t(width) * (region.y2 - region.y1);
    // The draws come from a local copy of the generator, stored back at the end: the same values in
    // the same order as Random() for each pixel. Row pointers start at the row's first byte, not
    // advanced by x1 (always 0 for these brackets).
    rtl::RandomState state = rtl::randomState;
    static const detail::Lanes lanes = detail::LanesHere().back();
    const std::int64_t done = detail::FillLanes(lanes, bitmap, width, region.y1, count, state);
    detail::FillSerial(bitmap, width, {region.y1 + int(done / width), int(done % width)}, count - done, state);
    rtl::randomState = state;
}

} // namespace noise
