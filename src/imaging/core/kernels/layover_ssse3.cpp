#include "imaging/core/kernels/layover.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace kernels {

namespace {

// One block's channels in 16-bit lanes, each alpha spread over its pixel's lanes by `alphas`.
__attribute__((target("ssse3"))) inline __m128i Over(__m128i c, __m128i alphas, __m128i back)
{
    const __m128i a = _mm_shuffle_epi8(c, alphas);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(c, a), _mm_mullo_epi16(back, _mm_sub_epi16(_mm_set1_epi16(255), a)));
    x = _mm_add_epi16(x, _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

} // namespace

// Four pixels a block, in 16-bit lanes: c·a + bg·(255 − a) + 127 is at most 65152, and for every
// x up to 65534, x / 255 is (x + 1 + (x >> 8)) >> 8, so no lane overflows and no division is left.
// The alpha lane's own result is dropped when the pixels are packed back to B, G, R. A block of
// opaque pixels is its own colours (c for a = 255) and skips the arithmetic.
__attribute__((target("ssse3"))) void LayOverRowSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t width,
                                                      LayOverBackground bg)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphas = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m128i back = _mm_setr_epi16(bg.b, bg.g, bg.r, 0, bg.b, bg.g, bg.r, 0);
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i ones = _mm_set1_epi8(-1);
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, s += 16, d += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const bool opaque = (_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888) == 0x8888;
        const __m128i out = _mm_shuffle_epi8(opaque ? v
                                                    : _mm_packus_epi16(Over(_mm_unpacklo_epi8(v, zero), alphas, back),
                                                                       Over(_mm_unpackhi_epi8(v, zero), alphas, back)),
                                             drop);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
        const std::uint32_t last = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
        std::memcpy(d + 8, &last, 4);
    }
    LayOverRowScalar(s, d, width - x, bg);
}

} // namespace kernels
#endif
