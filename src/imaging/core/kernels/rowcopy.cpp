#include "imaging/core/kernels/rowcopy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kernels {

namespace {

#if defined(__x86_64__)
// Streaming stores want 16-byte aligned targets: the bytes before the first such address, and the
// tail shorter than a store, go through memcpy.
void StreamRow(const std::uint8_t* s, std::uint8_t* d, std::size_t n)
{
    const std::size_t head = std::min<std::size_t>((16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16, n);
    std::memcpy(d, s, head);
    s += head;
    d += head;
    n -= head;
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    for (; n >= 16; n -= 16, s += 16, d += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    std::memcpy(d, s, n);
}
#endif

} // namespace

void CopyRows(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
              std::size_t bytes, int rows, bool aroundCache)
{
    if (bytes == 0 || rows <= 0)
        return;
#if defined(__x86_64__)
    if (aroundCache) {
        for (int r = 0; r < rows; ++r, src += srcStep, dst += dstStep)
            StreamRow(src, dst, bytes);
        // Streaming stores are weakly ordered: whoever reads the rows next must see them all.
        _mm_sfence();
        return;
    }
#endif
    (void)aroundCache;
    for (int r = 0; r < rows; ++r, src += srcStep, dst += dstStep)
        std::memcpy(dst, src, bytes);
}

} // namespace kernels
