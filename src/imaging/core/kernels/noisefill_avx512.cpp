#include "imaging/core/kernels/noisefill_lanes.h"

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's own 512-bit intrinsics leave an "undefined" operand it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kernels {

namespace {

using namespace noiselanes;

#define AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi,avx512vbmi2")))
#define AVX512_INLINE AVX512_TARGET __attribute__((always_inline)) inline

// Eight lanes in one register.
struct State512 {
    __m512i s0, s1, s2, s3;
};

// The generator's step in every lane.
AVX512_INLINE void Step(State512& g)
{
    const __m512i t = _mm512_slli_epi64(g.s1, 17);
    g.s2 = _mm512_xor_si512(g.s2, g.s0);
    g.s3 = _mm512_xor_si512(g.s3, g.s1);
    g.s1 = _mm512_xor_si512(g.s1, g.s2);
    g.s0 = _mm512_xor_si512(g.s0, g.s3);
    g.s2 = _mm512_xor_si512(g.s2, t);
    g.s3 = _mm512_rol_epi64(g.s3, 45);
}

// One draw in every lane, as RandomBits53 and the scalar version's level: v = Round(bits * 250 * 2^-53)
// with the same conversion, the same rounded product and the same rounding mode as Round's.
AVX512_INLINE __m512i NextLevel(State512& g, __m512d scale)
{
    const __m512i result = _mm512_add_epi64(g.s0, g.s3);
    Step(g);
    const __m512d u = _mm512_cvtepu64_pd(_mm512_srli_epi64(result, 11));
    return _mm512_cvtpd_epi64(_mm512_mul_pd(u, scale));
}

// The 256-byte grey table in four registers.
struct Table512 {
    __m512i q0, q1, q2, q3;
};

// 64 levels mapped through the table: the low seven bits pick from a half, the top bit the half.
AVX512_INLINE __m512i Greys(__m512i levels, const Table512& t)
{
    const __m512i low = _mm512_permutex2var_epi8(t.q0, levels, t.q1);
    const __m512i high = _mm512_permutex2var_epi8(t.q2, levels, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), low, high);
}

// An 8 x 8 transpose of qwords: afterwards qword i of r[k] is what qword k of r[i] was.
AVX512_INLINE void Transpose(__m512i r[8])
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

// Byte n of a block's 192 bytes of pixels comes from grey n / 3.
struct Spread512 {
    __m512i i0, i1, i2;
};

// A lane's 64 greys as 64 pixels, at its cursor.
AVX512_INLINE void StoreBlock(const NoiseRows& rows, Cursor& at, __m512i greys, const Spread512& s)
{
    const __m512i p0 = _mm512_permutexvar_epi8(s.i0, greys);
    const __m512i p1 = _mm512_permutexvar_epi8(s.i1, greys);
    const __m512i p2 = _mm512_permutexvar_epi8(s.i2, greys);
    if (std::uint8_t* p = BlockInRow(rows, at, 64)) {
        _mm512_storeu_si512(p, p0);
        _mm512_storeu_si512(p + 64, p1);
        _mm512_storeu_si512(p + 128, p2);
        return;
    }
    alignas(64) std::uint8_t rgb[192];
    _mm512_store_si512(rgb, p0);
    _mm512_store_si512(rgb + 64, p1);
    _mm512_store_si512(rgb + 128, p2);
    StoreWrapped(rows, at, rgb, 64);
}

// What every block needs: the grey table, the spread of greys to pixels, the level scale.
struct Constants512 {
    Table512 table;
    Spread512 spread;
    __m512d scale;
};

AVX512_TARGET Constants512 MakeConstants()
{
    alignas(64) std::uint8_t table[256] = {};
    std::memcpy(table, NoiseGreyTable().data(), NoiseGreyTable().size());
    alignas(64) std::uint8_t spread[3 * NoiseBlockAvx512];
    for (int n = 0; n < 3 * NoiseBlockAvx512; ++n)
        spread[n] = std::uint8_t(n / 3);
    return {{_mm512_load_si512(table), _mm512_load_si512(table + 64), _mm512_load_si512(table + 128),
             _mm512_load_si512(table + 192)},
            {_mm512_load_si512(spread), _mm512_load_si512(spread + 64), _mm512_load_si512(spread + 128)},
            _mm512_set1_pd(kScale)};
}

// The greys of the next `draws` draws of every lane (up to 64): afterwards qword i of r[k] holds
// lane k's greys 8i to 8i + 7, the first in the lowest byte. Eight draws a lane make one qword of
// levels; eight such registers, transposed, hold the lanes' greys. Only `draws` draws are taken.
AVX512_INLINE void NextGreys(State512& g, const Constants512& c, int draws, __m512i r[8])
{
    for (int i = 0; i < 8; ++i) {
        __m512i levels = _mm512_setzero_si512();
        for (int j = 0; j < 8; ++j)
            levels = _mm512_shrdi_epi64(levels, 8 * i + j < draws ? NextLevel(g, c.scale) : _mm512_setzero_si512(), 8);
        r[i] = Greys(levels, c.table);
    }
    Transpose(r);
}

AVX512_TARGET std::int64_t Fill(const NoiseRows& rows, rtl::RandomState& state)
{
    constexpr int block = NoiseBlockAvx512;
    LaneStarts s = SplitStream(rows, block, state);
    if (s.blocks == 0)
        return 0;
    State512 g{_mm512_load_si512(s.words[0]), _mm512_load_si512(s.words[1]), _mm512_load_si512(s.words[2]),
               _mm512_load_si512(s.words[3])};
    const Constants512 c = MakeConstants();

    for (std::int64_t b = 0; b < s.blocks; ++b) {
        __m512i r[8];
        NextGreys(g, c, block, r);
        for (int k = 0; k < kLanes; ++k)
            StoreBlock(rows, s.cursor[k], r[k], c.spread);
    }

    _mm512_store_si512(s.words[0], g.s0);
    _mm512_store_si512(s.words[1], g.s1);
    _mm512_store_si512(s.words[2], g.s2);
    _mm512_store_si512(s.words[3], g.s3);
    return ContinueAfterLanes(s, block, state);
}

// Every lane's state moved by one jump: the sum of the states the polynomial's terms pick.
AVX512_INLINE void Jump(State512& g, const rtl::RandomJump& jump)
{
    const std::uint64_t* poly = jump.Coefficients();
    const __m512i zero = _mm512_setzero_si512();
    State512 sum{zero, zero, zero, zero};
    for (int i = 0; i < 256; ++i) {
        if (poly[i / 64] >> (i % 64) & 1) {
            sum.s0 = _mm512_xor_si512(sum.s0, g.s0);
            sum.s1 = _mm512_xor_si512(sum.s1, g.s1);
            sum.s2 = _mm512_xor_si512(sum.s2, g.s2);
            sum.s3 = _mm512_xor_si512(sum.s3, g.s3);
        }
        Step(g);
    }
    g = sum;
}

AVX512_TARGET std::int64_t FillBands(const NoiseRows& rows, rtl::RandomState& state)
{
    const BandStarts bands = SplitBands(rows, state);
    // A copy no byte store can reach (through `bands` every one might have changed the jump).
    const rtl::RandomJump up = bands.up;
    State512 g{_mm512_load_si512(bands.words[0]), _mm512_load_si512(bands.words[1]), _mm512_load_si512(bands.words[2]),
               _mm512_load_si512(bands.words[3])};
    const Constants512 c = MakeConstants();
    std::vector<std::uint8_t> spare(3 * std::size_t(rows.width));
    const int full = rows.width / NoiseBlockAvx512, tail = rows.width % NoiseBlockAvx512;
    // The tail's 3 * tail bytes, over the three stores of a block.
    __mmask64 tailMask[3];
    for (int m = 0; m < 3; ++m) {
        const int bytes = std::clamp(3 * tail - 64 * m, 0, 64);
        tailMask[m] = bytes == 64 ? ~__mmask64(0) : (__mmask64(1) << bytes) - 1;
    }
    for (int i = 0; i < bands.passes; ++i) {
        std::uint8_t* at[kLanes];
        for (int k = 0; k < kLanes; ++k)
            at[k] = bands.Row(rows, k, i, spare.data());
        __m512i r[8];
        for (int b = 0; b < full; ++b) {
            NextGreys(g, c, NoiseBlockAvx512, r);
            for (int k = 0; k < kLanes; ++k) {
                std::uint8_t* p = at[k] + 3 * std::ptrdiff_t(b) * NoiseBlockAvx512;
                _mm512_storeu_si512(p, _mm512_permutexvar_epi8(c.spread.i0, r[k]));
                _mm512_storeu_si512(p + 64, _mm512_permutexvar_epi8(c.spread.i1, r[k]));
                _mm512_storeu_si512(p + 128, _mm512_permutexvar_epi8(c.spread.i2, r[k]));
            }
        }
        if (tail > 0) {
            NextGreys(g, c, tail, r);
            for (int k = 0; k < kLanes; ++k) {
                std::uint8_t* p = at[k] + 3 * std::ptrdiff_t(full) * NoiseBlockAvx512;
                _mm512_mask_storeu_epi8(p, tailMask[0], _mm512_permutexvar_epi8(c.spread.i0, r[k]));
                _mm512_mask_storeu_epi8(p + 64, tailMask[1], _mm512_permutexvar_epi8(c.spread.i1, r[k]));
                _mm512_mask_storeu_epi8(p + 128, tailMask[2], _mm512_permutexvar_epi8(c.spread.i2, r[k]));
            }
        }
        if (i == 0) {
            alignas(64) std::uint64_t words[4][kLanes];
            _mm512_store_si512(words[0], g.s0);
            _mm512_store_si512(words[1], g.s1);
            _mm512_store_si512(words[2], g.s2);
            _mm512_store_si512(words[3], g.s3);
            EndAfterFirstPass(words, state);
        }
        if (i + 1 < bands.passes)
            Jump(g, up);
    }
    return rows.Pixels();
}

} // namespace

std::int64_t NoiseFillAvx512(const NoiseRows& rows, rtl::RandomState& state)
{
    if (rows.width <= 0 || rows.rows <= 0)
        return 0;
    return Fill(rows, state);
}

std::int64_t NoiseFillAvx512Bands(const NoiseRows& rows, rtl::RandomState& state)
{
    if (rows.width <= 0 || rows.rows < NoiseLanes)
        return 0;
    return FillBands(rows, state);
}

} // namespace kernels

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
