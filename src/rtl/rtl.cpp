#include "rtl/rtl.h"

#include <array>
#include <bit>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <stdexcept>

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

// Polynomials over GF(2) below degree 256, bit i of the words the coefficient of x^i.
using Poly = std::array<std::uint64_t, 4>;

struct CharPoly {
    Poly low; // the coefficients below x^256, which is implied
};

// The step's characteristic polynomial, from the stream of one state bit with Berlekamp-Massey. The
// generator has period 2^256 - 1, so the polynomial is primitive of degree 256 and the minimal
// polynomial of any nonzero bit stream it makes; 512 bits of it determine it.
CharPoly FindCharPoly()
{
    constexpr std::size_t n = 512;
    RandomState state = Seeded(1);
    std::bitset<n> bits;
    for (std::size_t i = 0; i < n; ++i) {
        bits[i] = state.s[0] & 1;
        RandomBits53(state);
    }
    std::bitset<n + 1> c, b, t;
    c[0] = b[0] = 1;
    std::size_t length = 0, shift = 1;
    for (std::size_t i = 0; i < n; ++i) {
        bool d = bits[i];
        for (std::size_t j = 1; j <= length; ++j)
            d ^= c[j] && bits[i - j];
        if (!d) {
            ++shift;
            continue;
        }
        t = c;
        c ^= b << shift;
        if (2 * length <= i) {
            length = i + 1 - length;
            b = t;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (length != 256)
        throw std::logic_error("the generator's step is not of full degree");
    // c is the connection polynomial; the characteristic polynomial is its reverse.
    CharPoly p{};
    for (std::size_t j = 0; j < 256; ++j)
        if (c[256 - j])
            p.low[j / 64] |= std::uint64_t(1) << (j % 64);
    return p;
}

const CharPoly& StepPoly()
{
    static const CharPoly p = FindCharPoly();
    return p;
}

// a * x mod p.
void TimesX(Poly& a, const CharPoly& p)
{
    const bool carry = a[3] >> 63;
    a[3] = a[3] << 1 | a[2] >> 63;
    a[2] = a[2] << 1 | a[1] >> 63;
    a[1] = a[1] << 1 | a[0] >> 63;
    a[0] <<= 1;
    if (carry)
        for (std::size_t w = 0; w < 4; ++w)
            a[w] ^= p.low[w];
}

// a * b mod p, Horner over the bits of b from the top.
Poly Times(const Poly& a, const Poly& b, const CharPoly& p)
{
    Poly r{};
    for (int i = 255; i >= 0; --i) {
        TimesX(r, p);
        if (b[std::size_t(i / 64)] >> (i % 64) & 1)
            for (std::size_t w = 0; w < 4; ++w)
                r[w] ^= a[w];
    }
    return r;
}

} // namespace

RandomJump::RandomJump(std::uint64_t draws)
{
    const CharPoly& p = StepPoly();
    Poly r{1, 0, 0, 0};
    // Square and multiply from the top bit; squaring 1 would only waste time.
    for (int bit = 63 - std::countl_zero(draws); bit >= 0; --bit) {
        r = Times(r, r, p);
        if (draws >> bit & 1)
            TimesX(r, p);
    }
    for (std::size_t w = 0; w < 4; ++w)
        poly_[w] = r[w];
}

void RandomJump::Apply(RandomState& state) const
{
    RandomState sum{};
    for (int i = 0; i < 256; ++i) {
        if (poly_[i / 64] >> (i % 64) & 1)
            for (std::size_t w = 0; w < 4; ++w)
                sum.s[w] ^= state.s[w];
        RandomBits53(state);
    }
    state = sum;
}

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
