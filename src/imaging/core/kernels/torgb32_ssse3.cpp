#include "imaging/core/kernels/torgb32.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

// Four pixels a shuffle. A 16-byte load reads 4 bytes beyond its 4 pixels, so it stops 2 pixels
// before the row's end and the scalar version does the rest.
__attribute__((target("ssse3"))) void Bgr24ToRgb32RowSsse3(const std::uint8_t* s, std::uint32_t* d, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4, s += 12, d += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
    Bgr24ToRgb32RowScalar(s, d, width - x);
}

} // namespace kernels
#endif
