#include "imaging/core/kernels/noisefill_lanes.h"

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's own 512-bit intrinsics leave an "undefined" operand it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace kernels {

namespace {

using namespace noiselanes;

#define AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi,avx512vbmi2,gfni")))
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

// A jump as 8 x 8 bit blocks, for jumping every lane between rows in a few hundred instructions
// instead of 256 steps: the jump is linear, so byte i of the jumped state is the sum over the
// state's bytes j of block (i, j) times byte j. A block is a matrix as GF2P8AFFINEQB takes it: the
// row for output bit r in byte 7 - r, input bit c as bit c of it. blocks[j][h] holds in qword q the
// block (8 h + q, j), so that one instruction applies eight blocks to byte j of all eight lanes.
struct JumpBlocks {
    alignas(64) std::uint64_t blocks[32][4][8];
};

// An 8 x 8 bit matrix transposed: bit c of byte r goes to bit r of byte c.
inline std::uint64_t TransposeBits(std::uint64_t x)
{
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// The blocks of a jump, from its columns: column c, the jump of the state with only bit c set, is
// worked out in the lanes eight at a time.
AVX512_TARGET void MakeJumpBlocks(JumpBlocks& b, const rtl::RandomJump& jump)
{
    alignas(64) std::uint64_t columns[256][4];
    for (int c = 0; c < 256; c += kLanes) {
        alignas(64) std::uint64_t words[4][kLanes];
        for (int w = 0; w < 4; ++w)
            for (int k = 0; k < kLanes; ++k)
                words[w][k] = (c + k) / 64 == w ? std::uint64_t(1) << ((c + k) % 64) : 0;
        State512 g{_mm512_load_si512(words[0]), _mm512_load_si512(words[1]), _mm512_load_si512(words[2]),
                   _mm512_load_si512(words[3])};
        Jump(g, jump);
        _mm512_store_si512(words[0], g.s0);
        _mm512_store_si512(words[1], g.s1);
        _mm512_store_si512(words[2], g.s2);
        _mm512_store_si512(words[3], g.s3);
        for (int w = 0; w < 4; ++w)
            for (int k = 0; k < kLanes; ++k)
                columns[c + k][w] = words[w][k];
    }
    // Block (i, j) gathers byte i of the columns 8 j to 8 j + 7, column c in byte c: entry (c, r) is
    // what input bit c gives output bit r. Transposed as an 8 x 8 bit matrix it has output bit r's
    // row in byte r; GF2P8AFFINEQB wants it in byte 7 - r.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            std::uint64_t m = 0;
            for (int c = 0; c < 8; ++c)
                m |= (columns[8 * j + c][i / 8] >> (8 * (i % 8)) & 255) << (8 * c);
            m = TransposeBits(m);
            b.blocks[j][i / 8][i % 8] = __builtin_bswap64(m);
        }
}

// Every lane's state jumped by the blocks. Byte j of the lanes' states, lane k in byte k of every
// qword, goes through the four registers of blocks for j; the sums hold byte 8 h + q of lane k in
// byte k of qword q of sum h, which one byte transpose turns into word h of the lanes.
AVX512_INLINE void JumpByBlocks(State512& g, const JumpBlocks& b, const __m512i pick[8], __m512i transpose)
{
    const __m512i words[4] = {g.s0, g.s1, g.s2, g.s3};
    __m512i sum[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int j = 0; j < 32; ++j) {
        const __m512i x = _mm512_permutexvar_epi8(pick[j % 8], words[j / 8]);
        for (int h = 0; h < 4; ++h)
            sum[h] = _mm512_xor_si512(sum[h], _mm512_gf2p8affine_epi64_epi8(x, _mm512_load_si512(b.blocks[j][h]), 0));
    }
    g = {_mm512_permutexvar_epi8(transpose, sum[0]), _mm512_permutexvar_epi8(transpose, sum[1]),
         _mm512_permutexvar_epi8(transpose, sum[2]), _mm512_permutexvar_epi8(transpose, sum[3])};
}

AVX512_TARGET std::int64_t FillBands(const NoiseRows& rows, rtl::RandomState& state)
{
    const BandStarts bands = SplitBands(rows, state);
    JumpBlocks up;
    MakeJumpBlocks(up, bands.up);
    // pick[t]: byte t of each lane's word, lane k in byte k of every qword; transpose: byte k of
    // qword q to byte q of qword k.
    alignas(64) std::uint8_t index[9][64];
    for (int n = 0; n < 64; ++n) {
        for (int t = 0; t < 8; ++t)
            index[t][n] = std::uint8_t(8 * (n % 8) + t);
        index[8][n] = std::uint8_t(8 * (n % 8) + n / 8);
    }
    __m512i pick[8];
    for (int t = 0; t < 8; ++t)
        pick[t] = _mm512_load_si512(index[t]);
    const __m512i transpose = _mm512_load_si512(index[8]);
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
            JumpByBlocks(g, up, pick, transpose);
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
