#include "rtl/randomjump.h"

#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <stdexcept>

namespace rtl {

namespace {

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
    RandomState state{{1, 2, 3, 4}}; // any state but zero gives the same polynomial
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

// a * x mod p, without a branch on the bit shifted out.
void TimesX(Poly& a, const CharPoly& p)
{
    const std::uint64_t carry = std::uint64_t(0) - (a[3] >> 63);
    a[3] = a[3] << 1 | a[2] >> 63;
    a[2] = a[2] << 1 | a[1] >> 63;
    a[1] = a[1] << 1 | a[0] >> 63;
    a[0] <<= 1;
    for (std::size_t w = 0; w < 4; ++w)
        a[w] ^= p.low[w] & carry;
}

// The 16 multiples of a by the polynomials below degree 4, mod p: entry c is a * c.
using Multiples = std::array<Poly, 16>;

Multiples MultiplesOf(Poly a, const CharPoly& p)
{
    Multiples m{};
    for (std::size_t bit = 1; bit < 16; bit <<= 1) {
        for (std::size_t c = 0; c < bit; ++c)
            for (std::size_t w = 0; w < 4; ++w)
                m[bit + c][w] = m[c][w] ^ a[w];
        TimesX(a, p);
    }
    return m;
}

// What the four bits shifted out above x^255 come to mod p: entry c is c * x^256.
const Multiples& Overflow()
{
    static const Multiples m = [] {
        const CharPoly& p = StepPoly();
        return MultiplesOf(p.low, p);
    }();
    return m;
}

// a * b mod p, Horner over the nibbles of b from the top: four bits a step, each from a table.
Poly Times(const Poly& a, const Poly& b, const CharPoly& p)
{
    const Multiples ma = MultiplesOf(a, p);
    const Multiples& over = Overflow();
    Poly r{};
    for (int i = 63; i >= 0; --i) {
        const std::size_t top = r[3] >> 60;
        r[3] = r[3] << 4 | r[2] >> 60;
        r[2] = r[2] << 4 | r[1] >> 60;
        r[1] = r[1] << 4 | r[0] >> 60;
        r[0] <<= 4;
        const std::size_t c = b[std::size_t(i / 16)] >> (4 * (i % 16)) & 15;
        for (std::size_t w = 0; w < 4; ++w)
            r[w] ^= over[top][w] ^ ma[c][w];
    }
    return r;
}

// base^draws mod p, square and multiply from the top bit (squaring 1 would only waste time); a
// base of x itself is a shift instead of a product.
Poly Power(const Poly& base, bool baseIsX, std::uint64_t draws, const CharPoly& p)
{
    Poly r{1, 0, 0, 0};
    for (int bit = 63 - std::countl_zero(draws); bit >= 0; --bit) {
        r = Times(r, r, p);
        if (draws >> bit & 1) {
            if (baseIsX)
                TimesX(r, p);
            else
                r = Times(r, base, p);
        }
    }
    return r;
}

} // namespace

RandomJump::RandomJump(std::uint64_t draws)
{
    const Poly r = Power({}, true, draws, StepPoly());
    for (std::size_t w = 0; w < 4; ++w)
        poly_[w] = r[w];
}

RandomJump RandomJump::Back(std::uint64_t draws)
{
    // The step is invertible, so p(0) = 1 and x * (x^255 + (p - x^256 - 1) / x) = p + 1 = 1 mod p.
    const CharPoly& p = StepPoly();
    Poly inverse{};
    for (std::size_t w = 0; w < 4; ++w)
        inverse[w] = p.low[w] >> 1 | (w < 3 ? p.low[w + 1] << 63 : std::uint64_t(1) << 63);
    const Poly r = Power(inverse, false, draws, p);
    RandomJump jump;
    for (std::size_t w = 0; w < 4; ++w)
        jump.poly_[w] = r[w];
    return jump;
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

} // namespace rtl
