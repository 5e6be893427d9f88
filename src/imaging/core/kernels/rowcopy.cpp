/*
 * Copies rows with memcpy, or around the caches with streaming stores. In the second case CopyRows
 * picks the line copier once, StreamRow uses it for the whole target lines of each row and memcpy
 * for both ends, and one fence after the last row completes the stores.
 */
#include "imaging/core/kernels/rowcopy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kernels {

// 16-byte streaming stores, which every x86-64 has; elsewhere a plain copy.
void StreamLinesScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t lines)
{
#if defined(__x86_64__)
    // The streaming stores need a target on a 16-byte boundary and fault otherwise; the source may
    // start anywhere, hence the unaligned loads.
    for (; lines > 0; --lines, s += 64, d += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
#else
    std::memcpy(d, s, 64 * lines);
#endif
}

namespace {

// One row: memcpy up to the target's first cache line, the whole lines streamed, memcpy for the rest.
void StreamRow(void (*lines)(const std::uint8_t*, std::uint8_t*, std::size_t), const std::uint8_t* s, std::uint8_t* d,
               std::size_t n)
{
    // The outer remainder makes the head 0 rather than 64 for a target already on a line, and the
    // minimum keeps it within a short row. With the target 40 bytes into a line and n = 200, the
    // head is 24 bytes, two lines are streamed and the last 48 bytes follow from offset 152.
    const std::size_t head = std::min<std::size_t>((64 - reinterpret_cast<std::uintptr_t>(d) % 64) % 64, n);
    std::memcpy(d, s, head);
    const std::size_t whole = (n - head) / 64;
    lines(s + head, d + head, whole);
    const std::size_t done = head + 64 * whole;
    std::memcpy(d + done, s + done, n - done);
}

} // namespace

Isa CopyRowsIsa(Isa isa)
{
#if defined(__x86_64__)
    if (isa >= Isa::Avx2)
        return Isa::Avx2;
#endif
    (void)isa;
    return Isa::Scalar;
}

void CopyRows(Isa isa, const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst, std::ptrdiff_t dstStep,
              std::size_t bytes, int rows, bool aroundCache)
{
    if (bytes == 0 || rows <= 0)
        return;
    // Ordinary stores need no fence, so this path returns without one.
    if (!aroundCache) {
        for (int r = 0; r < rows; ++r, src += srcStep, dst += dstStep)
            std::memcpy(dst, src, bytes);
        return;
    }
    void (*lines)(const std::uint8_t*, std::uint8_t*, std::size_t) = StreamLinesScalar;
#if defined(__x86_64__)
    if (CopyRowsIsa(isa) == Isa::Avx2)
        lines = StreamLinesAvx2;
#endif
    for (int r = 0; r < rows; ++r, src += srcStep, dst += dstStep)
        StreamRow(lines, src, dst, bytes);
#if defined(__x86_64__)
    // Streaming stores are weakly ordered: whoever reads the rows next must see them all.
    _mm_sfence();
#endif
}

} // namespace kernels
