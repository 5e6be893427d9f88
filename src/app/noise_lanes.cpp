#include "app/noise_lanes.h"

#include "app/noise.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's own 512-bit intrinsics leave an "undefined" operand it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace noise::detail {

#if defined(__x86_64__)

namespace {

#define LANES_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi,avx512vbmi2"), always_inline)) inline

constexpr int kLanes = 8;  // one 64-bit lane of a 512-bit register each
constexpr int kBlock = 64; // draws of a lane between stores: 64 greys fill one register

struct Lanes {
    __m512i s0, s1, s2, s3;
};

// One draw in every lane, as RandomBits53 and the serial fill's level: v = Round(bits * 250 * 2^-53)
// with the same conversion, the same rounded product and rounding to nearest with ties to even.
LANES_TARGET __m512i NextLevel(Lanes& g, __m512d scale)
{
    const __m512i result = _mm512_add_epi64(g.s0, g.s3);
    const __m512i t = _mm512_slli_epi64(g.s1, 17);
    g.s2 = _mm512_xor_si512(g.s2, g.s0);
    g.s3 = _mm512_xor_si512(g.s3, g.s1);
    g.s1 = _mm512_xor_si512(g.s1, g.s2);
    g.s0 = _mm512_xor_si512(g.s0, g.s3);
    g.s2 = _mm512_xor_si512(g.s2, t);
    g.s3 = _mm512_rol_epi64(g.s3, 45);
    const __m512d u = _mm512_cvtepu64_pd(_mm512_srli_epi64(result, 11));
    return _mm512_cvt_roundpd_epi64(_mm512_mul_pd(u, scale), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// The 64 bytes of levels mapped through the 256-byte grey table: the low seven bits pick from a
// half, the top bit picks the half.
struct Table {
    __m512i q0, q1, q2, q3;
};

LANES_TARGET __m512i Greys(__m512i levels, const Table& t)
{
    const __m512i low = _mm512_permutex2var_epi8(t.q0, levels, t.q1);
    const __m512i high = _mm512_permutex2var_epi8(t.q2, levels, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), low, high);
}

// An 8 x 8 transpose of qwords: afterwards qword i of r[k] is what qword k of r[i] was.
LANES_TARGET void Transpose(__m512i r[8])
{
    __m512i a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
        a[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; ++j) {
            b[i + j] = _mm512_shuffle_i64x2(a[i + j], a[i + j + 2], _MM_SHUFFLE(2, 0, 2, 0));
            b[i + j + 2] = _mm512_shuffle_i64x2(a[i + j], a[i + j + 2], _MM_SHUFFLE(3, 1, 3, 1));
        }
    // b[0] = qwords 0, 4; b[1] = 1, 5; b[2] = 2, 6; b[3] = 3, 7 of rows 0 to 3; b[4..7] of rows 4 to 7.
    for (int j = 0; j < 4; ++j) {
        r[j] = _mm512_shuffle_i64x2(b[j], b[j + 4], _MM_SHUFFLE(2, 0, 2, 0));
        r[j + 4] = _mm512_shuffle_i64x2(b[j], b[j + 4], _MM_SHUFFLE(3, 1, 3, 1));
    }
}

struct Spread {
    __m512i i0, i1, i2; // byte n of the 192 comes from grey n / 3
};

// A lane's 64 greys as 192 bytes of pixels at its cursor, wrapping at the end of a row.
LANES_TARGET void Put(TImgBitmap& bitmap, int width, Cursor& at, __m512i greys, const Spread& s)
{
    const __m512i p0 = _mm512_permutexvar_epi8(s.i0, greys);
    const __m512i p1 = _mm512_permutexvar_epi8(s.i1, greys);
    const __m512i p2 = _mm512_permutexvar_epi8(s.i2, greys);
    if (width - at.col >= kBlock) {
        std::uint8_t* p = bitmap.ScanLine(at.row) + 3 * std::ptrdiff_t(at.col);
        _mm512_storeu_si512(p, p0);
        _mm512_storeu_si512(p + 64, p1);
        _mm512_storeu_si512(p + 128, p2);
        if ((at.col += kBlock) == width)
            at = {at.row + 1, 0};
        return;
    }
    alignas(64) std::uint8_t rgb[3 * kBlock];
    _mm512_store_si512(rgb, p0);
    _mm512_store_si512(rgb + 64, p1);
    _mm512_store_si512(rgb + 128, p2);
    for (int done = 0; done < kBlock;) {
        const int n = std::min(kBlock - done, width - at.col);
        std::memcpy(bitmap.ScanLine(at.row) + 3 * std::ptrdiff_t(at.col), rgb + 3 * done, 3 * std::size_t(n));
        done += n;
        if ((at.col += n) == width)
            at = {at.row + 1, 0};
    }
}

__attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi,avx512vbmi2"))) std::int64_t
FillAvx512(TImgBitmap& bitmap, int width, int firstRow, std::int64_t count, rtl::RandomState& state)
{
    const std::int64_t blocks = count / (kLanes * kBlock);
    if (blocks == 0)
        return 0;
    const std::int64_t stretch = blocks * kBlock;

    // Lane k starts k stretches into the stream and at that pixel.
    alignas(64) std::uint64_t words[4][kLanes];
    Cursor cursor[kLanes];
    rtl::RandomState lane = state;
    const rtl::RandomJump jump{std::uint64_t(stretch)};
    for (int k = 0; k < kLanes; ++k) {
        if (k > 0)
            jump.Apply(lane);
        for (int w = 0; w < 4; ++w)
            words[w][k] = lane.s[w];
        const std::int64_t first = k * stretch;
        cursor[k] = {firstRow + int(first / width), int(first % width)};
    }
    Lanes g{_mm512_load_si512(words[0]), _mm512_load_si512(words[1]), _mm512_load_si512(words[2]),
            _mm512_load_si512(words[3])};

    alignas(64) std::uint8_t table[256] = {};
    std::memcpy(table, GreyTable().data(), GreyTable().size());
    const Table t{_mm512_load_si512(table), _mm512_load_si512(table + 64), _mm512_load_si512(table + 128),
                  _mm512_load_si512(table + 192)};
    alignas(64) std::uint8_t spread[3 * kBlock];
    for (int n = 0; n < 3 * kBlock; ++n)
        spread[n] = std::uint8_t(n / 3);
    const Spread s{_mm512_load_si512(spread), _mm512_load_si512(spread + 64), _mm512_load_si512(spread + 128)};
    const __m512d scale = _mm512_set1_pd(High * 0x1.0p-53);

    for (std::int64_t b = 0; b < blocks; ++b) {
        // Eight draws a lane make one qword of levels, the first draw in the lowest byte; eight such
        // registers, transposed, hold 64 consecutive greys of each lane.
        __m512i r[8];
        for (int i = 0; i < 8; ++i) {
            __m512i levels = _mm512_setzero_si512();
            for (int j = 0; j < 8; ++j)
                levels = _mm512_shrdi_epi64(levels, NextLevel(g, scale), 8);
            r[i] = Greys(levels, t);
        }
        Transpose(r);
        for (int k = 0; k < kLanes; ++k)
            Put(bitmap, width, cursor[k], r[k], s);
    }

    // The last lane has drawn up to the end of the stretches.
    _mm512_store_si512(words[0], g.s0);
    _mm512_store_si512(words[1], g.s1);
    _mm512_store_si512(words[2], g.s2);
    _mm512_store_si512(words[3], g.s3);
    for (int w = 0; w < 4; ++w)
        state.s[w] = words[w][kLanes - 1];
    return stretch * kLanes;
}

} // namespace

bool HaveLanes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

std::int64_t FillLanes(TImgBitmap& bitmap, int width, int firstRow, std::int64_t count, rtl::RandomState& state)
{
    return FillAvx512(bitmap, width, firstRow, count, state);
}

#else

bool HaveLanes()
{
    return false;
}

std::int64_t FillLanes(TImgBitmap&, int, int, std::int64_t, rtl::RandomState&)
{
    return 0;
}

#endif

} // namespace noise::detail
