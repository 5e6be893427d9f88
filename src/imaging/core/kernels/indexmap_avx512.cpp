#include "imaging/core/kernels/indexmap.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's own 512-bit intrinsics leave an "undefined" operand it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kernels {

namespace {

// Where output byte j of 64 pixels comes from: plane j % 3 (blue, green, red), pixel j / 3, as
// plane * 64 + pixel. Blue and green are one two-register permute (bit 6 picks the register), red
// the values from 128 on.
struct Interleave {
    alignas(64) std::uint8_t from[3][64];
    constexpr Interleave()
        : from{}
    {
        for (int j = 0; j < 192; ++j)
            from[j / 64][j % 64] = std::uint8_t(j % 3 * 64 + j / 3);
    }
};
constexpr Interleave kInterleave;

} // namespace

// 64 pixels a step: each plane of the table is four registers, looked up with two two-register
// byte permutes and a blend on the index's top bit; the planes are then woven into B, G, R.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool
MapIndexRowAvx512(const IndexColours& colours, const std::uint8_t* index, std::uint8_t* bgr, std::size_t width)
{
    const std::uint8_t* p = colours.Planes();
    // (A lambda would not take the target's instruction set.)
#define PLANE(at) _mm512_load_si512(p + (at))
    const __m512i b0 = PLANE(0), b1 = PLANE(64), b2 = PLANE(128), b3 = PLANE(192);
    const __m512i g0 = PLANE(256), g1 = PLANE(320), g2 = PLANE(384), g3 = PLANE(448);
    const __m512i r0 = PLANE(512), r1 = PLANE(576), r2 = PLANE(640), r3 = PLANE(704);
    const __m512i m0 = PLANE(768), m1 = PLANE(832), m2 = PLANE(896), m3 = PLANE(960);
#undef PLANE
    const __m512i q0 = _mm512_load_si512(kInterleave.from[0]), q1 = _mm512_load_si512(kInterleave.from[1]),
                  q2 = _mm512_load_si512(kInterleave.from[2]);
    const __mmask64 fromRed0 = _mm512_movepi8_mask(q0), fromRed1 = _mm512_movepi8_mask(q1),
                    fromRed2 = _mm512_movepi8_mask(q2);
    __mmask64 missing = 0;
    std::size_t x = 0;
    for (; x + 64 <= width; x += 64, bgr += 192) {
        const __m512i i = _mm512_loadu_si512(index + x);
        const __mmask64 high = _mm512_movepi8_mask(i);
        const __m512i blue =
            _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(b0, i, b1), _mm512_permutex2var_epi8(b2, i, b3));
        const __m512i green =
            _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(g0, i, g1), _mm512_permutex2var_epi8(g2, i, g3));
        const __m512i red =
            _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(r0, i, r1), _mm512_permutex2var_epi8(r2, i, r3));
        const __m512i none =
            _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(m0, i, m1), _mm512_permutex2var_epi8(m2, i, m3));
        missing |= _mm512_test_epi8_mask(none, none);
        _mm512_storeu_si512(bgr,
                            _mm512_mask_blend_epi8(fromRed0, _mm512_permutex2var_epi8(blue, q0, green),
                                                   _mm512_permutexvar_epi8(q0, red)));
        _mm512_storeu_si512(bgr + 64,
                            _mm512_mask_blend_epi8(fromRed1, _mm512_permutex2var_epi8(blue, q1, green),
                                                   _mm512_permutexvar_epi8(q1, red)));
        _mm512_storeu_si512(bgr + 128,
                            _mm512_mask_blend_epi8(fromRed2, _mm512_permutex2var_epi8(blue, q2, green),
                                                   _mm512_permutexvar_epi8(q2, red)));
    }
    const bool rest = MapIndexRowScalar(colours, index + x, bgr, width - x);
    return rest && missing == 0;
}

} // namespace kernels

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
