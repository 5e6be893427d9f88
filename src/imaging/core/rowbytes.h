#pragma once
// The bytes of one 24-bit row: three a pixel, padded to a multiple of 4. Both storages and the
// size limit count rows this way.

#include <cstdint>

inline constexpr std::int64_t RowBytes24(std::int64_t width)
{
    return ((width * 24 + 31) / 32) * 4;
}
