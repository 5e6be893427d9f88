#include "imaging/core/kernels/noisefill.h"

#include "imaging/core/kernels/noisegrey.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kernels {

void NoiseFillScalar(const NoiseRows& rows, std::int64_t from, rtl::RandomState& state)
{
    if (rows.width <= 0)
        return;
    const auto& table = NoiseGreyTable();
    // v = Round(u * 250) with u = bits * 2^-53. Scaling by a power of two is exact, so bits times
    // the exact constant 250 * 2^-53 rounds to the very same double: one multiply instead of two.
    // u < 1, so v is at most 250: always inside the table.
    constexpr double scale = NoiseHigh * 0x1.0p-53;
    auto grey = [&]() -> std::uint32_t {
        return table[std::size_t(rtl::Round(double(rtl::RandomBits53(state)) * scale))];
    };
    std::int64_t count = rows.Pixels() - from;
    int row = int(from / rows.width), col = int(from % rows.width);
    while (count > 0) {
        const int pixels = int(std::min<std::int64_t>(count, rows.width - col));
        std::uint8_t* p = rows.Row(row) + 3 * std::ptrdiff_t(col);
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
        ++row;
        col = 0;
    }
}

} // namespace kernels
