#include "imaging/core/kernels/noisefill_lanes.h"

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>

namespace kernels {

namespace {

using namespace noiselanes;

#define AVX2_TARGET __attribute__((target("avx2")))
#define AVX2_INLINE AVX2_TARGET __attribute__((always_inline)) inline

// Eight lanes in two registers of four.
struct State256 {
    __m256i s0, s1, s2, s3;
};

// The generator's step in every lane.
AVX2_INLINE void Step(State256& g)
{
    const __m256i t = _mm256_slli_epi64(g.s1, 17);
    g.s2 = _mm256_xor_si256(g.s2, g.s0);
    g.s3 = _mm256_xor_si256(g.s3, g.s1);
    g.s1 = _mm256_xor_si256(g.s1, g.s2);
    g.s0 = _mm256_xor_si256(g.s0, g.s3);
    g.s2 = _mm256_xor_si256(g.s2, t);
    g.s3 = _mm256_or_si256(_mm256_slli_epi64(g.s3, 45), _mm256_srli_epi64(g.s3, 19));
}

AVX2_INLINE __m256i Bits53(State256& g)
{
    const __m256i result = _mm256_add_epi64(g.s0, g.s3);
    Step(g);
    return _mm256_srli_epi64(result, 11);
}

// Four levels, as the scalar version's. There is no 64-bit conversion here, so the 53 bits become a
// double from their two halves, each exact behind a magic exponent, and so is their sum (below
// 2^53). The product is the same rounded one, and the conversion rounds in Round's mode.
AVX2_INLINE __m128i Levels(__m256i bits)
{
    const __m256i hiMagic = _mm256_set1_epi64x(0x4530000000000000); // 2^84, one unit = 2^32
    const __m256i loMagic = _mm256_set1_epi64x(0x4330000000000000); // 2^52, one unit = 1
    const __m256d both = _mm256_set1_pd(0x1p84 + 0x1p52);
    const __m256d hi = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 32), hiMagic));
    const __m256d lo =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_blend_epi32(bits, _mm256_setzero_si256(), 0xAA), loMagic));
    const __m256d u = _mm256_add_pd(_mm256_sub_pd(hi, both), lo);
    return _mm256_cvtpd_epi32(_mm256_mul_pd(u, _mm256_set1_pd(kScale)));
}

// Sixteen greys from sixteen levels, worked out as the table is: 0 below 20, else
// Round((v - 20) * 255 / 230) = Round((v - 20) * 51 / 46), ties to even. With t = (v - 20) * 51,
// q = floor((t + 23) / 46) rounds half up (the division a multiply by 11398 / 2^19, exact here); a
// tie is t + 23 = 46 q, and an odd q then goes down to the even one.
AVX2_INLINE __m256i Greys(__m256i levels)
{
    const __m256i t = _mm256_mullo_epi16(_mm256_subs_epu16(levels, _mm256_set1_epi16(20)), _mm256_set1_epi16(51));
    const __m256i y = _mm256_add_epi16(t, _mm256_set1_epi16(23));
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(11398)), 3);
    const __m256i tie = _mm256_cmpeq_epi16(_mm256_mullo_epi16(q, _mm256_set1_epi16(46)), y);
    return _mm256_sub_epi16(q, _mm256_and_si256(tie, _mm256_and_si256(q, _mm256_set1_epi16(1))));
}

// An 8 x 8 transpose of dwords: afterwards dword i of r[k] is what dword k of r[i] was.
AVX2_INLINE void Transpose(__m256i r[8])
{
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // u[j] holds dwords j and j + 4 of rows 0 to 3, u[j + 4] of rows 4 to 7.
    for (int j = 0; j < 4; ++j) {
        r[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
        r[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    }
}

// Byte n of a block's 96 bytes of pixels comes from grey n / 3, shuffled within 128-bit halves.
struct Spread256 {
    __m256i i0, i1, i2;
};

// A lane's 32 greys as the 96 bytes of 32 pixels.
AVX2_INLINE void StorePixels(std::uint8_t* p, __m256i greys, const Spread256& s)
{
    // Bytes 0-31 take greys 0-10 (the low half), 32-63 greys 10-21 (both), 64-95 greys 21-31 (high).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_shuffle_epi8(_mm256_permute2x128_si256(greys, greys, 0x00), s.i0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_shuffle_epi8(greys, s.i1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64),
                        _mm256_shuffle_epi8(_mm256_permute2x128_si256(greys, greys, 0x11), s.i2));
}

// A lane's 32 greys as 32 pixels, at its cursor.
AVX2_INLINE void StoreBlock(const NoiseRows& rows, Cursor& at, __m256i greys, const Spread256& s)
{
    if (std::uint8_t* p = BlockInRow(rows, at, 32)) {
        StorePixels(p, greys, s);
        return;
    }
    alignas(32) std::uint8_t rgb[96];
    StorePixels(rgb, greys, s);
    StoreWrapped(rows, at, rgb, 32);
}

// What every block needs: the shuffle of packed draws to lanes, and the spread of greys to pixels.
struct Constants256 {
    __m256i toLanes;
    Spread256 spread;
};

AVX2_TARGET Constants256 MakeConstants()
{
    // Within each half, byte 4 s + k (draw s of lane k) goes to byte 4 k + s.
    alignas(32) std::uint8_t byLane[32];
    for (int n = 0; n < 32; ++n)
        byLane[n] = std::uint8_t(n % 16 % 4 * 4 + n % 16 / 4);
    alignas(32) std::uint8_t spread[96];
    for (int n = 0; n < 96; ++n) // from byte 48 on, the greys come from the high half
        spread[n] = std::uint8_t(n / 3 - (n >= 48 ? 16 : 0));
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(byLane)),
            {_mm256_load_si256(reinterpret_cast<const __m256i*>(spread)),
             _mm256_load_si256(reinterpret_cast<const __m256i*>(spread + 32)),
             _mm256_load_si256(reinterpret_cast<const __m256i*>(spread + 64))}};
}

// The greys of the next `draws` draws of every lane (up to 32), lanes 0 to 3 in `a` and 4 to 7 in
// `b`: four draws of the eight lanes, packed to bytes, are a 4 x 4 block in each half; shuffled,
// dword k holds four consecutive greys of lane k. Eight of them, transposed, hold 32 a lane: dword i
// of r[k] is lane k's greys 4i to 4i + 3. Only `draws` draws are taken.
AVX2_INLINE void NextGreys(State256& a, State256& b, const Constants256& c, int draws, __m256i r[8])
{
    auto levels = [&a, &b](bool draw) AVX2_TARGET {
        return draw ? _mm256_set_m128i(Levels(Bits53(b)), Levels(Bits53(a))) : _mm256_setzero_si256();
    };
    for (int i = 0; i < 8; ++i) {
        const __m256i v0 = levels(4 * i < draws), v1 = levels(4 * i + 1 < draws), v2 = levels(4 * i + 2 < draws),
                      v3 = levels(4 * i + 3 < draws);
        const __m256i e01 = Greys(_mm256_packus_epi32(v0, v1)), e23 = Greys(_mm256_packus_epi32(v2, v3));
        r[i] = _mm256_shuffle_epi8(_mm256_packus_epi16(e01, e23), c.toLanes);
    }
    Transpose(r);
}

AVX2_INLINE State256 LoadLanes(const std::uint64_t (&words)[4][kLanes], int half)
{
    auto load = [&words, half](int w)
                    AVX2_TARGET { return _mm256_load_si256(reinterpret_cast<const __m256i*>(words[w] + 4 * half)); };
    return {load(0), load(1), load(2), load(3)};
}

AVX2_INLINE void StoreLanes(std::uint64_t (&words)[4][kLanes], int half, const State256& g)
{
    auto store = [&words, half](int w, __m256i v)
                     AVX2_TARGET { _mm256_store_si256(reinterpret_cast<__m256i*>(words[w] + 4 * half), v); };
    store(0, g.s0), store(1, g.s1), store(2, g.s2), store(3, g.s3);
}

AVX2_TARGET std::int64_t Fill(const NoiseRows& rows, rtl::RandomState& state)
{
    constexpr int block = NoiseBlockAvx2;
    LaneStarts s = SplitStream(rows, block, state);
    if (s.blocks == 0)
        return 0;
    State256 a = LoadLanes(s.words, 0), b = LoadLanes(s.words, 1);
    const Constants256 c = MakeConstants();
    for (std::int64_t n = 0; n < s.blocks; ++n) {
        __m256i r[8];
        NextGreys(a, b, c, block, r);
        for (int k = 0; k < kLanes; ++k)
            StoreBlock(rows, s.cursor[k], r[k], c.spread);
    }
    StoreLanes(s.words, 0, a);
    StoreLanes(s.words, 1, b);
    return ContinueAfterLanes(s, block, state);
}

// Every lane's state moved by one jump: the sum of the states the polynomial's terms pick.
AVX2_INLINE void Jump(State256& g, const rtl::RandomJump& jump)
{
    const std::uint64_t* poly = jump.Coefficients();
    const __m256i zero = _mm256_setzero_si256();
    State256 sum{zero, zero, zero, zero};
    for (int i = 0; i < 256; ++i) {
        if (poly[i / 64] >> (i % 64) & 1) {
            sum.s0 = _mm256_xor_si256(sum.s0, g.s0);
            sum.s1 = _mm256_xor_si256(sum.s1, g.s1);
            sum.s2 = _mm256_xor_si256(sum.s2, g.s2);
            sum.s3 = _mm256_xor_si256(sum.s3, g.s3);
        }
        Step(g);
    }
    g = sum;
}

AVX2_TARGET std::int64_t FillBands(const NoiseRows& rows, rtl::RandomState& state)
{
    const BandStarts bands = SplitBands(rows, state);
    // A copy no byte store can reach (through `bands` every one might have changed the jump).
    const rtl::RandomJump up = bands.up;
    State256 a = LoadLanes(bands.words, 0), b = LoadLanes(bands.words, 1);
    const Constants256 c = MakeConstants();
    std::vector<std::uint8_t> spare(3 * std::size_t(rows.width));
    const int full = rows.width / NoiseBlockAvx2, tail = rows.width % NoiseBlockAvx2;
    for (int i = 0; i < bands.passes; ++i) {
        std::uint8_t* at[kLanes];
        for (int k = 0; k < kLanes; ++k)
            at[k] = bands.Row(rows, k, i, spare.data());
        __m256i r[8];
        for (int n = 0; n < full; ++n) {
            NextGreys(a, b, c, NoiseBlockAvx2, r);
            for (int k = 0; k < kLanes; ++k)
                StorePixels(at[k] + 3 * std::ptrdiff_t(n) * NoiseBlockAvx2, r[k], c.spread);
        }
        if (tail > 0) {
            NextGreys(a, b, c, tail, r);
            for (int k = 0; k < kLanes; ++k) {
                alignas(32) std::uint8_t rgb[3 * NoiseBlockAvx2];
                StorePixels(rgb, r[k], c.spread);
                std::memcpy(at[k] + 3 * std::ptrdiff_t(full) * NoiseBlockAvx2, rgb, 3 * std::size_t(tail));
            }
        }
        if (i == 0) {
            alignas(32) std::uint64_t words[4][kLanes];
            StoreLanes(words, 0, a);
            StoreLanes(words, 1, b);
            EndAfterFirstPass(words, state);
        }
        if (i + 1 < bands.passes) {
            Jump(a, up);
            Jump(b, up);
        }
    }
    return rows.Pixels();
}

AVX2_TARGET void GreysOf16(const std::uint16_t levels[16], std::uint16_t greys[16])
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(greys), Greys(v));
}

} // namespace

std::int64_t NoiseFillAvx2(const NoiseRows& rows, rtl::RandomState& state)
{
    if (rows.width <= 0 || rows.rows <= 0)
        return 0;
    return Fill(rows, state);
}

std::int64_t NoiseFillAvx2Bands(const NoiseRows& rows, rtl::RandomState& state)
{
    if (rows.width <= 0 || rows.rows < NoiseLanes)
        return 0;
    return FillBands(rows, state);
}

void NoiseGreysAvx2(const std::uint16_t levels[16], std::uint16_t greys[16])
{
    GreysOf16(levels, greys);
}

} // namespace kernels
#endif
