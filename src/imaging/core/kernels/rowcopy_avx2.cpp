#include "imaging/core/kernels/rowcopy.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

// 32-byte streaming stores: here a whole-image copy row by row runs about as fast as one memcpy of
// the block, where 16-byte ones take a fifth longer.
__attribute__((target("avx2"))) void StreamLinesAvx2(const std::uint8_t* s, std::uint8_t* d, std::size_t lines)
{
    for (; lines > 0; --lines, s += 64, d += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
    }
}

} // namespace kernels
#endif
