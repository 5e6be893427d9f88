#include "rtl/rtl.h"

#include <chrono>

namespace rtl {

namespace {

// splitmix64 spreads one seed over the four words of state, as the generator's authors advise.
std::uint64_t SplitMix(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

RandomState Seeded(std::uint64_t seed)
{
    RandomState state;
    for (auto& word : state.s)
        word = SplitMix(seed);
    return state;
}

} // namespace

// Seeded once, while the program starts, from the high-resolution clock.
RandomState randomState =
    Seeded(static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));

void RandSeed(std::uint64_t seed)
{
    randomState = Seeded(seed);
}

QString IntToStr(std::int64_t value)
{
    return QString::number(value);
}

namespace {
ExceptionHandler exceptionHandler = nullptr;
}

void SetExceptionHandler(ExceptionHandler handler)
{
    exceptionHandler = handler;
}

void HandleException(std::exception_ptr error)
{
    if (exceptionHandler)
        exceptionHandler(error);
}

} // namespace rtl
