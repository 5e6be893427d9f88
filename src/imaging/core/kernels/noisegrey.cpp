/*
 * Turns a scaled noise draw into its grey level, directly or through a table filled on the first
 * call.
 */
#include "imaging/core/kernels/noisegrey.h"

#include "rtl/random.h"

namespace kernels {

std::uint8_t NoiseGrey(std::int64_t v)
{
    if (double(v) < NoiseLow)
        return 0;
    // For example, 66 gives 46 * 255 / 230 = 51.
    return std::uint8_t(rtl::Round((double(v) - NoiseLow) * 255.0 / NoiseSpan));
}

const std::array<std::uint8_t, 251>& NoiseGreyTable()
{
    static const std::array<std::uint8_t, 251> table = [] {
        std::array<std::uint8_t, 251> t{};
        for (int v = 0; v <= 250; ++v)
            t[std::size_t(v)] = NoiseGrey(v);
        return t;
    }();
    return table;
}

} // namespace kernels
