#include "imaging/core/kernels/torgb32.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

// Eight pixels a shuffle: the 24 bytes are spread over both 128-bit lanes first, since a byte
// shuffle does not cross lanes. A 32-byte load reads 8 bytes beyond its pixels, so it stops
// 3 pixels before the row's end and the SSSE3 version does the rest.
__attribute__((target("avx2"))) void Bgr24ToRgb32RowAvx2(const std::uint8_t* s, std::uint32_t* d, int width)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 11 <= width; x += 8, s += 24, d += 8) {
        const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
    Bgr24ToRgb32RowSsse3(s, d, width - x);
}

} // namespace kernels
#endif
