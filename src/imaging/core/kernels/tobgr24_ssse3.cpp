#include "imaging/core/kernels/tobgr24.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

// Five pixels a shuffle. The 16-byte load and store reach one byte into the next pixel, which the
// next store writes again, so the loop stops while six pixels are left and the scalar version ends
// the row.
__attribute__((target("ssse3"))) void RgbToBgr24RowSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t width)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t x = 0;
    for (; x + 6 <= width; x += 5, s += 15, d += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), swap));
    RgbToBgr24RowScalar(s, d, width - x);
}

// Sixteen greys to 48 bytes in three shuffles.
__attribute__((target("ssse3"))) void GreyToBgr24RowSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t width)
{
    const __m128i a = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i b = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i c = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16, s += 16, d += 48) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, c));
    }
    GreyToBgr24RowScalar(s, d, width - x);
}

} // namespace kernels
#endif
