#include "app/noise_lanes.h"

#include "app/noise.h"
#include "rtl/randomjump.h"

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

constexpr int kLanes = 8;

// Where each lane starts: lane k draws the k-th of eight equal stretches of whole blocks, from the
// state that many draws on and from that pixel. The draws after the last stretch are the caller's.
struct Stretches {
    std::int64_t blocks = 0; // a lane
    alignas(64) std::uint64_t words[4][kLanes];
    Cursor cursor[kLanes];
};

Stretches Split(std::int64_t count, int block, int width, int firstRow, const rtl::RandomState& state)
{
    Stretches s;
    s.blocks = count / (kLanes * block);
    if (s.blocks == 0)
        return s;
    const std::int64_t stretch = s.blocks * block;
    rtl::RandomState lane = state;
    const rtl::RandomJump jump{std::uint64_t(stretch)};
    for (int k = 0; k < kLanes; ++k) {
        if (k > 0)
            jump.Apply(lane);
        for (int w = 0; w < 4; ++w)
            s.words[w][k] = lane.s[w];
        const std::int64_t first = k * stretch;
        s.cursor[k] = {firstRow + int(first / width), int(first % width)};
    }
    return s;
}

// The last lane has drawn up to the end of the stretches: its state is the stream's.
std::int64_t Finish(const Stretches& s, int block, rtl::RandomState& state)
{
    for (int w = 0; w < 4; ++w)
        state.s[w] = s.words[w][kLanes - 1];
    return s.blocks * block * kLanes;
}

// A lane's block of pixels that does not fit in what is left of its row: row by row.
void PutWrapped(TImgBitmap& bitmap, int width, Cursor& at, const std::uint8_t* rgb, int pixels)
{
    for (int done = 0; done < pixels;) {
        const int n = std::min(pixels - done, width - at.col);
        std::memcpy(bitmap.ScanLine(at.row) + 3 * std::ptrdiff_t(at.col), rgb + 3 * done, 3 * std::size_t(n));
        done += n;
        if ((at.col += n) == width)
            at = {at.row + 1, 0};
    }
}

// How far from the end of its row a lane asks for the first lines of its next one, and how many.
constexpr int kAheadPixels = 2048;
constexpr int kAheadLines = 32;

// The room a block takes in its row, or null when it wraps; moves the cursor past it.
std::uint8_t* Room(TImgBitmap& bitmap, int width, Cursor& at, int pixels)
{
    const int left = width - at.col;
    if (left < pixels)
        return nullptr;
    std::uint8_t* p = bitmap.ScanLine(at.row) + 3 * std::ptrdiff_t(at.col);
    if ((at.col += pixels) == width)
        at = {at.row + 1, 0};
    // Bottom-up rows send each lane backwards in memory at every row start, where nothing has been
    // fetched, and the stores there would wait for memory: that made the legacy storage's noise 6 %
    // slower. So the next row's first lines are asked for a while before the lane gets there (on
    // shorter rows, at their first block).
    const int ahead = std::min(kAheadPixels / pixels, width / pixels - 1) * pixels;
    if (left > ahead && left <= ahead + pixels && at.row + 1 < bitmap.Height()) {
        const std::uint8_t* next = bitmap.ScanLine(at.row + 1);
        const int lines = std::min(kAheadLines, (3 * width + 63) / 64);
        for (int line = 0; line < lines; ++line)
            __builtin_prefetch(next + 64 * line, 1, 3);
    }
    return p;
}

constexpr double kScale = High * 0x1.0p-53; // as the serial fill: v = Round(bits * kScale)

// ---- 512 bits: eight lanes in one register ----

#define AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vbmi,avx512vbmi2")))
#define AVX512_INLINE AVX512_TARGET __attribute__((always_inline)) inline

struct State512 {
    __m512i s0, s1, s2, s3;
};

// One draw in every lane, as RandomBits53 and the serial fill's level: v = Round(bits * 250 * 2^-53)
// with the same conversion, the same rounded product and the same rounding mode as Round's.
AVX512_INLINE __m512i NextLevel(State512& g, __m512d scale)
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

AVX512_INLINE void Put(TImgBitmap& bitmap, int width, Cursor& at, __m512i greys, const Spread512& s)
{
    const __m512i p0 = _mm512_permutexvar_epi8(s.i0, greys);
    const __m512i p1 = _mm512_permutexvar_epi8(s.i1, greys);
    const __m512i p2 = _mm512_permutexvar_epi8(s.i2, greys);
    if (std::uint8_t* p = Room(bitmap, width, at, 64)) {
        _mm512_storeu_si512(p, p0);
        _mm512_storeu_si512(p + 64, p1);
        _mm512_storeu_si512(p + 128, p2);
        return;
    }
    alignas(64) std::uint8_t rgb[192];
    _mm512_store_si512(rgb, p0);
    _mm512_store_si512(rgb + 64, p1);
    _mm512_store_si512(rgb + 128, p2);
    PutWrapped(bitmap, width, at, rgb, 64);
}

AVX512_TARGET std::int64_t Fill512(TImgBitmap& bitmap, int width, int firstRow, std::int64_t count,
                                   rtl::RandomState& state)
{
    constexpr int block = 64;
    Stretches s = Split(count, block, width, firstRow, state);
    if (s.blocks == 0)
        return 0;
    State512 g{_mm512_load_si512(s.words[0]), _mm512_load_si512(s.words[1]), _mm512_load_si512(s.words[2]),
               _mm512_load_si512(s.words[3])};

    alignas(64) std::uint8_t table[256] = {};
    std::memcpy(table, GreyTable().data(), GreyTable().size());
    const Table512 t{_mm512_load_si512(table), _mm512_load_si512(table + 64), _mm512_load_si512(table + 128),
                     _mm512_load_si512(table + 192)};
    alignas(64) std::uint8_t spread[3 * block];
    for (int n = 0; n < 3 * block; ++n)
        spread[n] = std::uint8_t(n / 3);
    const Spread512 sp{_mm512_load_si512(spread), _mm512_load_si512(spread + 64), _mm512_load_si512(spread + 128)};
    const __m512d scale = _mm512_set1_pd(kScale);

    for (std::int64_t b = 0; b < s.blocks; ++b) {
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
            Put(bitmap, width, s.cursor[k], r[k], sp);
    }

    _mm512_store_si512(s.words[0], g.s0);
    _mm512_store_si512(s.words[1], g.s1);
    _mm512_store_si512(s.words[2], g.s2);
    _mm512_store_si512(s.words[3], g.s3);
    return Finish(s, block, state);
}

// ---- 256 bits: eight lanes in two registers of four ----

#define AVX2_TARGET __attribute__((target("avx2")))
#define AVX2_INLINE AVX2_TARGET __attribute__((always_inline)) inline

struct State256 {
    __m256i s0, s1, s2, s3;
};

AVX2_INLINE __m256i Bits53(State256& g)
{
    const __m256i result = _mm256_add_epi64(g.s0, g.s3);
    const __m256i t = _mm256_slli_epi64(g.s1, 17);
    g.s2 = _mm256_xor_si256(g.s2, g.s0);
    g.s3 = _mm256_xor_si256(g.s3, g.s1);
    g.s1 = _mm256_xor_si256(g.s1, g.s2);
    g.s0 = _mm256_xor_si256(g.s0, g.s3);
    g.s2 = _mm256_xor_si256(g.s2, t);
    g.s3 = _mm256_or_si256(_mm256_slli_epi64(g.s3, 45), _mm256_srli_epi64(g.s3, 19));
    return _mm256_srli_epi64(result, 11);
}

// Four levels, as the serial fill's. There is no 64-bit conversion here, so the 53 bits become a
// double from their two halves, each exact behind a magic exponent, and so is their sum (below
// 2^53). The product is the same rounded one, and the conversion rounds in Round's mode.
AVX2_INLINE __m128i Levels(__m256i bits)
{
    const __m256i hiMagic = _mm256_set1_epi64x(0x4530000000000000); // 2^84, one unit = 2^32
    const __m256i loMagic = _mm256_set1_epi64x(0x4330000000000000); // 2^52, one unit = 1
    const __m256d both = _mm256_set1_pd(0x1p84 + 0x1p52);
    const __m256d hi = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 32), hiMagic));
    const __m256d lo = _mm256_castsi256_pd(_mm256_or_si256(_mm256_blend_epi32(bits, _mm256_setzero_si256(), 0xAA), loMagic));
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

AVX2_INLINE void Put(TImgBitmap& bitmap, int width, Cursor& at, __m256i greys, const Spread256& s)
{
    // Bytes 0-31 take greys 0-10 (the low half), 32-63 greys 10-21 (both), 64-95 greys 21-31 (high).
    const __m256i p0 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(greys, greys, 0x00), s.i0);
    const __m256i p1 = _mm256_shuffle_epi8(greys, s.i1);
    const __m256i p2 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(greys, greys, 0x11), s.i2);
    if (std::uint8_t* p = Room(bitmap, width, at, 32)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), p0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), p1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), p2);
        return;
    }
    alignas(32) std::uint8_t rgb[96];
    _mm256_store_si256(reinterpret_cast<__m256i*>(rgb), p0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rgb + 32), p1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rgb + 64), p2);
    PutWrapped(bitmap, width, at, rgb, 32);
}

AVX2_TARGET std::int64_t Fill256(TImgBitmap& bitmap, int width, int firstRow, std::int64_t count,
                                 rtl::RandomState& state)
{
    constexpr int block = 32;
    Stretches s = Split(count, block, width, firstRow, state);
    if (s.blocks == 0)
        return 0;
    auto load = [&s](int w, int half) AVX2_TARGET {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.words[w] + 4 * half));
    };
    State256 a{load(0, 0), load(1, 0), load(2, 0), load(3, 0)}; // lanes 0 to 3
    State256 b{load(0, 1), load(1, 1), load(2, 1), load(3, 1)}; // lanes 4 to 7

    // Within each half, byte 4 s + k (draw s of lane k) goes to byte 4 k + s.
    alignas(32) std::uint8_t byLane[32];
    for (int n = 0; n < 32; ++n)
        byLane[n] = std::uint8_t(n % 16 % 4 * 4 + n % 16 / 4);
    const __m256i toLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(byLane));
    alignas(32) std::uint8_t spread[96];
    for (int n = 0; n < 96; ++n) // from byte 48 on, the greys come from the high half
        spread[n] = std::uint8_t(n / 3 - (n >= 48 ? 16 : 0));
    const Spread256 sp{_mm256_load_si256(reinterpret_cast<const __m256i*>(spread)),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(spread + 32)),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(spread + 64))};

    auto levels = [&a, &b]() AVX2_TARGET { return _mm256_set_m128i(Levels(Bits53(b)), Levels(Bits53(a))); };
    for (std::int64_t n = 0; n < s.blocks; ++n) {
        // Four draws of the eight lanes, packed to bytes, are a 4 x 4 block in each half; shuffled,
        // dword k holds four consecutive greys of lane k. Eight of them, transposed, hold 32 a lane.
        __m256i r[8];
        for (int i = 0; i < 8; ++i) {
            const __m256i v0 = levels(), v1 = levels(), v2 = levels(), v3 = levels();
            const __m256i e01 = Greys(_mm256_packus_epi32(v0, v1)), e23 = Greys(_mm256_packus_epi32(v2, v3));
            r[i] = _mm256_shuffle_epi8(_mm256_packus_epi16(e01, e23), toLanes);
        }
        Transpose(r);
        for (int k = 0; k < kLanes; ++k)
            Put(bitmap, width, s.cursor[k], r[k], sp);
    }

    auto store = [&s](int w, int half, __m256i v) AVX2_TARGET {
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.words[w] + 4 * half), v);
    };
    store(0, 0, a.s0), store(1, 0, a.s1), store(2, 0, a.s2), store(3, 0, a.s3);
    store(0, 1, b.s0), store(1, 1, b.s1), store(2, 1, b.s2), store(3, 1, b.s3);
    return Finish(s, block, state);
}

} // namespace

const std::vector<Lanes>& LanesHere()
{
    static const std::vector<Lanes> here = [] {
        __builtin_cpu_init();
        std::vector<Lanes> l{Lanes::None};
        if (__builtin_cpu_supports("avx2"))
            l.push_back(Lanes::Avx2);
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
            __builtin_cpu_supports("avx512vbmi2"))
            l.push_back(Lanes::Avx512);
        return l;
    }();
    return here;
}

std::int64_t FillLanes(Lanes lanes, TImgBitmap& bitmap, int width, int firstRow, std::int64_t count,
                       rtl::RandomState& state)
{
    switch (lanes) {
    case Lanes::Avx512:
        return Fill512(bitmap, width, firstRow, count, state);
    case Lanes::Avx2:
        return Fill256(bitmap, width, firstRow, count, state);
    case Lanes::None:
        break;
    }
    return 0;
}

#else

const std::vector<Lanes>& LanesHere()
{
    static const std::vector<Lanes> here{Lanes::None};
    return here;
}

std::int64_t FillLanes(Lanes, TImgBitmap&, int, int, std::int64_t, rtl::RandomState&)
{
    return 0;
}

#endif

} // namespace noise::detail
