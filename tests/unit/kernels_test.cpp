// The CPU-specific kernels, each version called directly on raw rows and compared with the scalar
// one: every width from 0 to 40 and a few large ones, starts off any alignment, rows top-down and
// bottom-up, rows that start further down a buffer. Each version is a test of its own, skipped with
// its reason where this processor lacks the set.

#include "isatest.h"

#include "imaging/core/kernels/indexmap.h"
#include "imaging/core/kernels/isa.h"
#include "imaging/core/kernels/noisefill.h"
#include "imaging/core/kernels/rowcopy.h"
#include "imaging/core/kernels/tobgr24.h"
#include "imaging/core/kernels/torgb32.h"
#include "imaging/core/noise.h"
#include "rtl/rtl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kernels::Isa;

TEST(Isa, HereMatchesTheProcessorsFlags)
{
    const auto& here = kernels::IsasHere();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front(), Isa::Scalar);
    EXPECT_TRUE(std::is_sorted(here.begin(), here.end()));
    EXPECT_EQ(std::adjacent_find(here.begin(), here.end()), here.end());
    EXPECT_EQ(kernels::ActiveIsa(), here.back());
#if defined(__x86_64__)
    // What the kernels run must be what the processor says it has: a detection that misses a set
    // would leave its kernels untested here and slow everywhere.
    QFile cpuinfo("/proc/cpuinfo");
    if (!cpuinfo.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /proc/cpuinfo";
    QStringList flags;
    for (const QByteArray& line : cpuinfo.readAll().split('\n'))
        if (line.startsWith("flags")) {
            flags = QString::fromLatin1(line.mid(line.indexOf(':') + 1)).split(' ', Qt::SkipEmptyParts);
            break;
        }
    auto has = [&](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(), [&](const char* n) { return flags.contains(n); });
    };
    auto listed = [&](Isa isa) { return std::find(here.begin(), here.end(), isa) != here.end(); };
    EXPECT_EQ(listed(Isa::Ssse3), has({"ssse3"}));
    EXPECT_EQ(listed(Isa::Avx2), has({"ssse3", "avx2"}));
    EXPECT_EQ(listed(Isa::Avx512),
              has({"ssse3", "avx2", "avx512f", "avx512dq", "avx512bw", "avx512vbmi", "avx512_vbmi2"}));
#endif
}

TEST(Isa, ForcingSetsTheActiveSetForItsLifetimeAndOnlyToOneThatIsHere)
{
    const Isa widest = kernels::IsasHere().back();
    for (Isa isa : kernels::IsasHere()) {
        const kernels::ForcedIsa forced(isa);
        EXPECT_EQ(kernels::ActiveIsa(), isa);
    }
    EXPECT_EQ(kernels::ActiveIsa(), widest);
    for (Isa isa : {Isa::Scalar, Isa::Ssse3, Isa::Avx2, Isa::Avx512}) {
        if (std::find(kernels::IsasHere().begin(), kernels::IsasHere().end(), isa) == kernels::IsasHere().end()) {
            EXPECT_THROW(kernels::ForcedIsa{isa}, std::invalid_argument) << kernels::Name(isa);
        }
    }
    EXPECT_EQ(kernels::ActiveIsa(), widest);
}

// Rows inside a buffer of their own with bytes around them: `rows` rows of `width` pixels and `pad`
// bytes after each, starting `offset` bytes into the buffer and `skip` rows down it, stored top-down
// or bottom-up. Every byte starts as a pattern, so writes outside the rows show.
struct Layout {
    int width = 0, rows = 0, pad = 0, offset = 0, skip = 0;
    bool bottomUp = false;

    std::ptrdiff_t RowBytes() const { return 3 * std::ptrdiff_t(width) + pad; }
    std::size_t Bytes() const { return std::size_t(offset + RowBytes() * (skip + rows) + 64); }
    // Row r of the rows (r counted as the user sees them) starts this many bytes into the buffer.
    std::ptrdiff_t RowStart(int r) const
    {
        const int stored = bottomUp ? skip + rows - 1 - r : skip + r;
        return offset + stored * RowBytes();
    }
    std::ptrdiff_t Step() const { return bottomUp ? -RowBytes() : RowBytes(); }
    std::vector<std::uint8_t> Pattern() const
    {
        std::vector<std::uint8_t> b(Bytes());
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = std::uint8_t(i * 7 + 3);
        return b;
    }
    std::string Describe() const
    {
        return std::to_string(width) + " x " + std::to_string(rows) + ", pad " + std::to_string(pad) + ", offset "
            + std::to_string(offset) + ", " + std::to_string(skip) + " rows down, "
            + (bottomUp ? "bottom-up" : "top-down");
    }
};

// The widths 0 to 40, then a few large ones: past a row's prefetch distance, and one long row.
std::vector<Layout> Layouts(int rowsForSmall)
{
    std::vector<Layout> all;
    int n = 0;
    for (int width = 0; width <= 40; ++width, ++n)
        all.push_back({width, rowsForSmall, n % 4, n % 61, n % 3, n % 2 == 1});
    for (const Layout& large :
         {Layout{1001, 37, 1, 5, 2, true}, Layout{4099, 5, 3, 33, 1, false}, Layout{4099, 5, 0, 1, 0, true},
          Layout{20000, 1, 0, 17, 3, true}, Layout{333, 64, 3, 63, 7, true}})
        all.push_back(large);
    return all;
}

// ---- noise -------------------------------------------------------------------------------------

kernels::NoiseRows NoiseRowsIn(std::vector<std::uint8_t>& buffer, const Layout& l)
{
    return {buffer.data() + l.RowStart(0), l.Step(), l.width, l.rows};
}

bool SameState(const rtl::RandomState& a, const rtl::RandomState& b)
{
    return std::equal(std::begin(a.s), std::end(a.s), std::begin(b.s));
}

// What the one-by-one version makes of a layout's pattern from a seed: its bytes and end state.
// The process generator is left seeded afresh, for the version under test to start from.
struct ScalarNoise {
    std::vector<std::uint8_t> bytes;
    rtl::RandomState state;
};
ScalarNoise ScalarNoiseOn(const Layout& l, std::uint64_t seed)
{
    ScalarNoise want{l.Pattern(), {}};
    rtl::RandSeed(seed);
    want.state = rtl::randomState;
    kernels::NoiseFillScalar(NoiseRowsIn(want.bytes, l), 0, want.state);
    rtl::RandSeed(seed);
    return want;
}

class NoiseLaneVersion : public ::testing::TestWithParam<Isa> {};

TEST_P(NoiseLaneVersion, WritesWholeBlocksAsTheScalarOneAndLeavesTheRest)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    const int block = isa == Isa::Avx512 ? kernels::NoiseBlockAvx512 : kernels::NoiseBlockAvx2;
    const std::int64_t lot = std::int64_t(kernels::NoiseLanes) * block;
    // 300 rows: every width from 1 on has at least one block a lane, most a tail after them.
    for (const Layout& l : Layouts(300)) {
        SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", " << l.Describe());
        const std::vector<std::uint8_t> untouched = l.Pattern();
        const auto [want, wantState] = ScalarNoiseOn(l, 17);
        std::vector<std::uint8_t> got = untouched;
        rtl::RandomState state = rtl::randomState;
        const kernels::NoiseRows rows = NoiseRowsIn(got, l);
        const std::int64_t done =
            isa == Isa::Avx512 ? kernels::NoiseFillAvx512(rows, state) : kernels::NoiseFillAvx2(rows, state);
        ASSERT_EQ(done, rows.Pixels() / lot * lot);
        // The blocks are the scalar version's pixels; everything after them is untouched.
        for (std::int64_t i = 0; i < rows.Pixels(); ++i) {
            const std::ptrdiff_t at = l.RowStart(int(i / l.width)) + 3 * (i % l.width);
            const auto& expected = i < done ? want : untouched;
            ASSERT_EQ(std::memcmp(got.data() + at, expected.data() + at, 3), 0) << "pixel " << i;
        }
        // The state is where the next pixel's draw starts: the scalar version finishes the rows
        // as it would have written them alone, and no byte outside the rows has changed.
        kernels::NoiseFillScalar(rows, done, state);
        ASSERT_TRUE(got == want);
        ASSERT_TRUE(SameState(state, wantState));
    }
}

TEST_P(NoiseLaneVersion, BandsOfRowsInMemoryOrderAreTheScalarVersionsPixels)
{
    // Every row count from the fewest the bands take to two more than three a lane (bands of
    // unequal length, some lanes writing a spare row at the end), widths around the block and
    // past it with tails of every kind, rows stored either way; under eight rows nothing happens.
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    std::vector<Layout> layouts;
    int n = 0;
    for (int width : {1, 2, 21, 63, 64, 65, 128, 150, 2111})
        for (int rows = 6; rows <= 26; rows += width > 200 ? 5 : 1, ++n)
            layouts.push_back({width, rows, n % 4, n % 61, n % 3, n % 3 != 0});
    for (const Layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", " << l.Describe());
        const std::vector<std::uint8_t> untouched = l.Pattern();
        const auto [want, wantState] = ScalarNoiseOn(l, 29);
        std::vector<std::uint8_t> got = untouched;
        rtl::RandomState state = rtl::randomState;
        const rtl::RandomState before = state;
        const kernels::NoiseRows rows = NoiseRowsIn(got, l);
        const std::int64_t done =
            isa == Isa::Avx512 ? kernels::NoiseFillAvx512Bands(rows, state) : kernels::NoiseFillAvx2Bands(rows, state);
        if (l.rows < kernels::NoiseLanes) {
            EXPECT_EQ(done, 0);
            EXPECT_TRUE(got == untouched);
            EXPECT_TRUE(SameState(state, before));
            continue;
        }
        EXPECT_EQ(done, std::int64_t(l.width) * l.rows);
        for (int r = 0; r < l.rows; ++r)
            ASSERT_EQ(std::memcmp(got.data() + l.RowStart(r), want.data() + l.RowStart(r), 3 * std::size_t(l.width)), 0)
                << "row " << r;
        ASSERT_TRUE(got == want) << "a byte outside the rows changed";
        ASSERT_TRUE(SameState(state, wantState));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NoiseLaneVersion, ::testing::ValuesIn(isatest::VectorVersions(kernels::NoiseFillIsa)),
                         isatest::ParamName);

class NoiseVersion : public ::testing::TestWithParam<Isa> {};

TEST_P(NoiseVersion, ThroughTheDispatchMatchesTheGenerator)
{
    // Each version through the dispatch against the stated mapping, draw by draw; the last layout
    // is a picture large enough for the bands of rows where a version has them.
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    std::vector<Layout> layouts = Layouts(40);
    layouts.push_back({2050, 2000, 2, 8, 1, true});
    for (const Layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", " << l.Describe());
        std::vector<std::uint8_t> want = l.Pattern(), got = want;
        rtl::RandSeed(3);
        for (int r = 0; r < l.rows; ++r)
            for (int x = 0; x < l.width; ++x) {
                const std::uint8_t e = noise::Grey(noise::Level(rtl::Random()));
                std::memset(want.data() + l.RowStart(r) + 3 * x, e, 3);
            }
        const rtl::RandomState after = rtl::randomState;
        rtl::RandSeed(3);
        rtl::RandomState state = rtl::randomState;
        kernels::NoiseFill(isa, NoiseRowsIn(got, l), state);
        ASSERT_TRUE(got == want);
        ASSERT_TRUE(SameState(state, after));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NoiseVersion, ::testing::ValuesIn(isatest::Versions(kernels::NoiseFillIsa)),
                         isatest::ParamName);

#if defined(__x86_64__)
TEST(NoiseKernels, TheAvx2GreyArithmeticIsTheTable)
{
    SKIP_UNLESS_HERE(Isa::Avx2);
    const auto& table = noise::GreyTable();
    for (int first = 0; first <= 250; first += 16) {
        std::uint16_t levels[16], greys[16];
        for (int i = 0; i < 16; ++i)
            levels[i] = std::uint16_t(std::min(first + i, 250));
        kernels::NoiseGreysAvx2(levels, greys);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(int(greys[i]), int(table[levels[i]])) << "v = " << levels[i];
    }
}
#endif

// ---- 24-bit rows to 32-bit ---------------------------------------------------------------------

class RowConversionVersion : public ::testing::TestWithParam<Isa> {};

TEST_P(RowConversionVersion, GivesOpaquePixelsOfTheSameColoursAndWritesOnlyItsRows)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    for (const Layout& l : Layouts(3)) {
        SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", " << l.Describe());
        // The source is exactly as large as its rows (no bytes after the last), so a read past a
        // row's end shows under the address sanitizer.
        Layout tight = l;
        tight.pad = 0;
        std::vector<std::uint8_t> source(std::size_t(tight.offset + tight.RowBytes() * (tight.skip + tight.rows)));
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = std::uint8_t(i * 13 + 5);
        // The target: 32-bit rows with room around them, any start a whole pixel apart.
        const int dstOffset = 4 * (l.offset % 9), dstPad = 4 * l.pad;
        const std::ptrdiff_t dstRow = 4 * std::ptrdiff_t(l.width) + dstPad;
        std::vector<std::uint32_t> target(std::size_t(dstOffset + dstRow * (l.rows + 1)) / 4 + 4, 0x12345678u);
        std::vector<std::uint32_t> want = target;
        auto* dst = reinterpret_cast<std::uint8_t*>(target.data()) + dstOffset;
        for (int r = 0; r < l.rows; ++r)
            for (int x = 0; x < l.width; ++x) {
                const std::uint8_t* p = source.data() + tight.RowStart(r) + 3 * x;
                want[std::size_t(dstOffset + r * dstRow) / 4 + std::size_t(x)] =
                    0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
        kernels::Bgr24ToRgb32(isa, l.rows > 0 ? source.data() + tight.RowStart(0) : source.data(), tight.Step(), dst,
                              dstRow, l.width, l.rows);
        ASSERT_TRUE(target == want);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowConversionVersion,
                         ::testing::ValuesIn(isatest::Versions(kernels::Bgr24ToRgb32Isa)), isatest::ParamName);

// ---- raw R, G, B and grey rows to B, G, R ----------------------------------------------------------

class ToBgr24Version : public ::testing::TestWithParam<Isa> {};

// Every width to 70 and a long row, from every start in a 16-byte line, into a target with guard
// bytes on both sides; the source ends where its row ends, so a read past it shows under the
// address sanitizer.
TEST_P(ToBgr24Version, GivesEachPixelsColourAndWritesOnlyTheRow)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    struct Kind {
        const char* name;
        kernels::ToBgr24Row (*choose)(Isa);
        int srcBytes; // a pixel's
    };
    for (const Kind& k : {Kind{"rgb", kernels::RgbToBgr24, 3}, Kind{"grey", kernels::GreyToBgr24, 1}}) {
        const kernels::ToBgr24Row row = k.choose(isa);
        std::vector<std::size_t> widths(71);
        for (std::size_t w = 0; w < widths.size(); ++w)
            widths[w] = w;
        widths.push_back(1021);
        for (const std::size_t width : widths)
            for (int offset = 0; offset < 16; ++offset) {
                SCOPED_TRACE(testing::Message() << k.name << ", width " << width << ", offset " << offset);
                const std::size_t n = width * std::size_t(k.srcBytes);
                std::vector<std::uint8_t> source(std::size_t(offset) + n);
                for (std::size_t i = 0; i < source.size(); ++i)
                    source[i] = std::uint8_t(i * 29 + 7);
                const std::uint8_t* src = source.data() + offset;
                std::vector<std::uint8_t> target(3 * width + 2 * 16 + std::size_t(offset), 0xA5);
                std::vector<std::uint8_t> want = target;
                std::uint8_t* dst = target.data() + 16 + offset;
                for (std::size_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        want[16 + std::size_t(offset) + 3 * x + std::size_t(c)] =
                            k.srcBytes == 1 ? src[x] : src[3 * x + std::size_t(2 - c)];
                row(src, dst, width);
                ASSERT_TRUE(target == want);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ToBgr24Version, ::testing::ValuesIn(isatest::Versions(kernels::ToBgr24Isa)),
                         isatest::ParamName);

// ---- palette indices to 24-bit rows ------------------------------------------------------------

class IndexMapVersion : public ::testing::TestWithParam<Isa> {};

// Each row is compared with the colours the test put in the table, pixel by pixel; the bytes
// around the row must stay as they were, and the answer must say whether an index had no colour.
TEST_P(IndexMapVersion, GivesTheTablesColoursAndFindsIndicesWithoutOne)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    std::uint8_t colour[256][3];
    kernels::IndexColours table;
    for (unsigned i = 0; i < 256; ++i) {
        colour[i][0] = std::uint8_t(i * 7 + 1);
        colour[i][1] = std::uint8_t(i * 31 + 2);
        colour[i][2] = std::uint8_t(255 - i);
        table.Set(i, colour[i][0], colour[i][1], colour[i][2]);
    }
    // Indices without a colour: one in each quarter of the table, so every register of a plane has one.
    const unsigned missing[] = {3, 100, 128, 255};
    kernels::IndexColours holed = table;
    for (unsigned m : missing)
        holed.SetMissing(m);
    ASSERT_FALSE(holed.Has(255));
    ASSERT_TRUE(holed.Has(254));

    std::vector<std::size_t> widths;
    for (std::size_t w = 0; w <= 200; ++w)
        widths.push_back(w);
    for (std::size_t w : {255u, 256u, 257u, 1023u, 6000u})
        widths.push_back(w);
    for (std::size_t width : widths)
        for (int shift = 0; shift < 3; ++shift) {
            SCOPED_TRACE(testing::Message() << kernels::Name(isa) << ", width " << width << ", shift " << shift);
            // Exactly the row's indices, so that a read past them shows under the address sanitizer;
            // every value in turn, and the top ones next to the bottom ones.
            std::vector<std::uint8_t> index(width);
            for (std::size_t x = 0; x < width; ++x)
                index[x] = std::uint8_t(x % 2 ? 255 - (x * 5 + std::size_t(shift)) : x * 3 + std::size_t(shift));
            // The row starts `shift` bytes off a word, with guard bytes on either side.
            const std::size_t guard = 16;
            std::vector<std::uint8_t> out(guard + std::size_t(shift) + 3 * width + guard, 0xA5);
            std::vector<std::uint8_t> want = out;
            std::uint8_t* row = out.data() + guard + shift;
            for (std::size_t x = 0; x < width; ++x)
                std::memcpy(want.data() + guard + shift + 3 * x, colour[index[x]], 3);
            const std::uint8_t* data = width ? index.data() : nullptr;
            bool anyMissing = false;
            for (std::size_t x = 0; x < width; ++x)
                anyMissing =
                    anyMissing || std::find(std::begin(missing), std::end(missing), index[x]) != std::end(missing);

            ASSERT_TRUE(kernels::MapIndexRow(isa, table, data, row, width));
            ASSERT_TRUE(out == want);

            // With holes in the table: the same pixels where there is a colour, zeros where there is none.
            std::fill(out.begin(), out.end(), std::uint8_t(0xA5));
            for (std::size_t x = 0; x < width; ++x)
                if (!holed.Has(index[x]))
                    std::memset(want.data() + guard + shift + 3 * x, 0, 3);
            ASSERT_EQ(kernels::MapIndexRow(isa, holed, data, row, width), !anyMissing);
            ASSERT_TRUE(out == want);
        }
}

// One index without a colour, at each place in a row: in a register's first and last byte and in
// the tail, the row is refused.
TEST_P(IndexMapVersion, OneIndexWithoutAColourAnywhereRefusesTheRow)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    kernels::IndexColours table;
    for (unsigned i = 0; i < 200; ++i)
        table.Set(i, 1, 2, 3);
    const std::size_t width = 64 * 3 + 17;
    for (std::size_t at = 0; at < width; ++at) {
        std::vector<std::uint8_t> index(width, 7);
        index[at] = 200;
        std::vector<std::uint8_t> out(3 * width);
        ASSERT_FALSE(kernels::MapIndexRow(isa, table, index.data(), out.data(), width)) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, IndexMapVersion, ::testing::ValuesIn(isatest::Versions(kernels::MapIndexRowIsa)),
                         isatest::ParamName);

// ---- rows copied, through the caches and around them -------------------------------------------

class RowCopyVersion : public ::testing::TestWithParam<Isa> {};

// Both ways give the bytes memcpy would, for every length around a cache line and a few longer
// ones, starts off any alignment and rows walked either way; nothing outside the rows is written.
TEST_P(RowCopyVersion, EitherWayCopiesExactlyTheRows)
{
    const Isa isa = GetParam();
    SKIP_UNLESS_HERE(isa);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 140; ++n)
        lengths.push_back(n);
    for (std::size_t n : {191u, 256u, 1000u, 4099u})
        lengths.push_back(n);
    for (bool around : {false, true})
        for (std::size_t bytes : lengths)
            for (int srcShift = 0; srcShift < 64; srcShift += 13)
                for (int dstShift = 0; dstShift < 64; dstShift += 7)
                    for (bool upwards : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << kernels::Name(isa) << ", " << (around ? "around the caches" : "through them")
                                     << ", " << bytes << " bytes, shifts " << srcShift << "/" << dstShift
                                     << (upwards ? ", bottom-up" : ""));
                        const int rows = 3;
                        const std::ptrdiff_t pitch = std::ptrdiff_t(bytes) + 9;
                        // Exactly the source rows, so that a read past them shows under the address sanitizer.
                        std::vector<std::uint8_t> src(std::size_t(srcShift + pitch * rows));
                        for (std::size_t i = 0; i < src.size(); ++i)
                            src[i] = std::uint8_t(i * 29 + 3);
                        std::vector<std::uint8_t> dst(std::size_t(128 + dstShift + pitch * rows), 0xA5);
                        std::vector<std::uint8_t> want = dst;
                        for (int r = 0; r < rows; ++r)
                            std::memcpy(want.data() + 64 + dstShift + pitch * r, src.data() + srcShift + pitch * r,
                                        bytes);
                        const int first = upwards ? rows - 1 : 0;
                        const std::ptrdiff_t step = upwards ? -pitch : pitch;
                        kernels::CopyRows(isa, src.data() + srcShift + pitch * first, step,
                                          dst.data() + 64 + dstShift + pitch * first, step, bytes, rows, around);
                        ASSERT_TRUE(dst == want);
                    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowCopyVersion, ::testing::ValuesIn(isatest::Versions(kernels::CopyRowsIsa)),
                         isatest::ParamName);

} // namespace
