#include "imaging/core/kernels/layover.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

namespace {

// One block's channels in 16-bit lanes, each alpha spread over its pixel's lanes by `alphas`.
__attribute__((target("avx2"))) inline __m256i Over(__m256i c, __m256i alphas, __m256i back)
{
    const __m256i a = _mm256_shuffle_epi8(c, alphas);
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(c, a),
                                 _mm256_mullo_epi16(back, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
    x = _mm256_add_epi16(x, _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
}

} // namespace

// Eight pixels a block, the SSSE3 version's arithmetic in both 128-bit lanes; each lane's twelve
// bytes of B, G, R are then moved together, and the 24 bytes stored without touching the next pixel.
// A block of opaque pixels is its own colours (the formula gives c for a = 255), so it skips the
// arithmetic: most pictures with an alpha channel are opaque nearly everywhere.
__attribute__((target("avx2"))) void LayOverRowAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t width,
                                                    LayOverBackground bg)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                            7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i back =
        _mm256_setr_epi16(bg.b, bg.g, bg.r, 0, bg.b, bg.g, bg.r, 0, bg.b, bg.g, bg.r, 0, bg.b, bg.g, bg.r, 0);
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8, s += 32, d += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i packed = _mm256_testc_si256(v, opaque)
            ? v
            : _mm256_packus_epi16(Over(_mm256_unpacklo_epi8(v, zero), alphas, back),
                                  Over(_mm256_unpackhi_epi8(v, zero), alphas, back));
        const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, drop), together);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(out, 1));
    }
    LayOverRowSsse3(s, d, width - x, bg);
}

} // namespace kernels
#endif
