#include "app/noise.h"

#include "rtl/rtl.h"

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

void Fill(TImgBitmap& bitmap, const TProcRegion& region)
{
    const auto& table = GreyTable();
    const int pixels = region.x2 - region.x1;
    for (int r = region.y1; r < region.y2; ++r) {
        // The row's first byte, not advanced by x1 (always 0 for these brackets).
        std::uint8_t* p = bitmap.ScanLine(r);
        for (int k = 0; k < pixels; ++k, p += 3) {
            // u < 1, so v is at most 250: always inside the table.
            const std::uint8_t e = table[std::size_t(Level(rtl::Random()))];
            p[2] = e;
            p[1] = e;
            p[0] = e;
        }
    }
}

} // namespace noise
