#pragma once
// The process-wide generator and the rounding the program's arithmetic uses. Plain C++ without Qt,
// so that the CPU kernels can draw from the same stream.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {

// The process-wide generator: xoshiro256+, fast enough to draw one value per pixel.
struct RandomState {
    std::uint64_t s[4];
};
extern RandomState randomState;

// Seeds the generator; the program never calls it (the state is seeded from the clock at start-up).
void RandSeed(std::uint64_t seed);

// The next 53 random bits of the given state. A loop that draws many values copies randomState into
// a local, draws from it and stores it back: the same values, with the state kept in registers
// instead of memory that every byte store might alias.
inline std::uint64_t RandomBits53(RandomState& state)
{
    std::uint64_t* s = state.s;
    const std::uint64_t result = s[0] + s[3];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return result >> 11;
}

// A uniform double in [0, 1), from the top 53 bits of the next generator output.
inline double Random()
{
    return static_cast<double>(RandomBits53(randomState)) * 0x1.0p-53;
}

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline std::int64_t Round(double x)
{
#if defined(__SSE2__)
    // cvtsd2si rounds in the default mode, which is to nearest with ties to even.
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    return static_cast<std::int64_t>(__builtin_nearbyint(x));
#endif
}

} // namespace rtl
