#include "isatest.h"

#include "imaging/core/kernels/noisefill.h"
#include "imaging/core/noise.h"
#include "rtl/rtl.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

using testimages::Pattern;

struct GreyCase {
    std::int64_t v;
    int e;
};

class GreyTest : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyTest, MapsLevelToGrey)
{
    EXPECT_EQ(int(noise::Grey(GetParam().v)), GetParam().e) << "v = " << GetParam().v;
    EXPECT_EQ(int(noise::GreyTable()[std::size_t(GetParam().v)]), GetParam().e) << "v = " << GetParam().v;
}

INSTANTIATE_TEST_SUITE_P(Table, GreyTest,
                         ::testing::Values(GreyCase{0, 0}, GreyCase{1, 0}, GreyCase{19, 0}, GreyCase{20, 0},
                                           GreyCase{21, 1}, GreyCase{22, 2}, GreyCase{100, 89}, GreyCase{249, 254},
                                           GreyCase{250, 255},
                                           // (v - 20) * 255 / 230 lands on .5: ties go to even
                                           GreyCase{43, 26}, GreyCase{89, 76}, GreyCase{135, 128}, GreyCase{181, 178},
                                           GreyCase{227, 230}));

// (v - 20) * 255 / 230 rounded to the nearest integer, ties to even, in integers only: no floating
// point and no rounding routine of the code under test.
int GreyByIntegers(int v)
{
    if (v < 20)
        return 0;
    const int n = (v - 20) * 255, q = n / 230, r = n % 230;
    return 2 * r > 230 || (2 * r == 230 && q % 2 == 1) ? q + 1 : q;
}

TEST(GreyTable, MatchesAnIntegerComputationAndRisesSteadily)
{
    const auto& table = noise::GreyTable();
    for (int v = 0; v <= 250; ++v) {
        ASSERT_EQ(int(table[std::size_t(v)]), GreyByIntegers(v)) << v;
        ASSERT_EQ(int(noise::Grey(v)), GreyByIntegers(v)) << v;
        if (v > 20) {
            const int step = table[std::size_t(v)] - table[std::size_t(v - 1)];
            ASSERT_TRUE(step == 1 || step == 2) << v; // 230 levels spread over 255
        }
    }
}

struct LevelCase {
    double u;
    std::int64_t v;
};

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, RoundsUTimes250)
{
    EXPECT_EQ(noise::Level(GetParam().u), GetParam().v) << "u = " << GetParam().u;
}

INSTANTIATE_TEST_SUITE_P(Table, LevelTest,
                         ::testing::Values(LevelCase{0.0, 0}, LevelCase{0.25, 62}, LevelCase{0.75, 188},
                                           LevelCase{0.5, 125}, LevelCase{0.1, 25},
                                           LevelCase{std::nextafter(1.0, 0.0), 250}));

// The noise the stated algorithm gives from the generator as it stands: one draw per pixel of the
// region, row-major from the top-left, written from the row's first byte.
TImgBitmap Expected(TImgBitmap bitmap, const TProcRegion& region)
{
    for (int r = region.y1; r < region.y2; ++r) {
        std::uint8_t* p = bitmap.ScanLine(r);
        for (int k = 0; k < region.x2 - region.x1; ++k, p += 3) {
            const double u = rtl::Random();
            const std::int64_t v = std::llrint(u * 250.0);
            const std::uint8_t e = v < 20 ? 0 : std::uint8_t(std::llrint((double(v) - 20.0) * 255.0 / 230.0));
            p[0] = p[1] = p[2] = e;
        }
    }
    return bitmap;
}

struct FillCase {
    const char* name;
    int w, h;
    TProcRegion region;
};

class FillTest : public ::testing::TestWithParam<std::tuple<FillCase, kernels::Isa>> {};

// The fill as the program runs it, once with each noise kernel: what the dialog's views get here
// and on a processor with fewer instruction sets.
TEST_P(FillTest, FollowsTheGeneratorPixelByPixelInBothStorages)
{
    const auto& [c, isa] = GetParam();
    SKIP_UNLESS_HERE(isa);
    rtl::RandSeed(99);
    const TImgBitmap expected = Expected(Pattern(c.w, c.h), c.region);
    const double nextAfter = rtl::Random();
    const kernels::ForcedIsa forced(isa);
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap b = Pattern(c.w, c.h, storage);
        rtl::RandSeed(99);
        noise::Fill(b, c.region);
        EXPECT_TRUE(b.SameRows(expected)) << (storage == TStorage::Legacy ? "legacy" : "modern");
        // Exactly one value drawn per pixel: the stream goes on where the model's did.
        EXPECT_EQ(rtl::Random(), nextAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FillTest,
    ::testing::Combine(
        ::testing::Values(FillCase{"whole", 37, 11, {0, 0, 37, 11}}, FillCase{"one_pixel_rows", 1, 9, {0, 0, 1, 9}},
                          FillCase{"padded_rows", 5, 4, {0, 0, 5, 4}}, FillCase{"top_left_part", 5, 4, {0, 0, 3, 2}},
                          FillCase{"lower_rows", 6, 6, {0, 2, 6, 5}},
                          // The row pointer starts at the first byte whatever x1 is.
                          FillCase{"x1_not_added", 6, 4, {2, 1, 5, 3}}, FillCase{"no_columns", 6, 4, {3, 0, 3, 4}},
                          FillCase{"no_rows", 6, 4, {0, 3, 6, 3}}, FillCase{"reversed", 6, 4, {5, 3, 1, 0}},
                          // Large enough for the lanes: each lane's stretch starts mid-row, a block
                          // wraps over rows (several of them when rows are narrower), and the draws
                          // left over after the last whole block go one by one.
                          FillCase{"lanes_one_block_each", 64, 8, {0, 0, 64, 8}},
                          FillCase{"lanes_with_a_tail", 65, 9, {0, 0, 65, 9}},
                          FillCase{"lanes_narrow_rows", 7, 300, {0, 0, 7, 300}},
                          FillCase{"lanes_single_pixel_rows", 1, 1100, {0, 0, 1, 1100}},
                          FillCase{"lanes_one_long_row", 5000, 1, {0, 0, 5000, 1}},
                          FillCase{"lanes_wide", 1001, 37, {0, 0, 1001, 37}},
                          FillCase{"lanes_part_of_the_rows", 300, 40, {10, 5, 290, 33}}),
        ::testing::ValuesIn(isatest::Versions(kernels::NoiseFillIsa))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_"
            + isatest::ParamName({std::get<1>(info.param), info.index});
    });

TEST(NoiseFill, StoragesGiveIdenticalRowsAndOnlyGreysTheMappingMakes)
{
    const int w = 501, h = 400; // odd width: every row has padding
    TImgBitmap modern(w, h, TStorage::Modern), legacy(w, h, TStorage::Legacy);
    rtl::RandSeed(2024);
    noise::Fill(modern, {0, 0, w, h});
    rtl::RandSeed(2024);
    noise::Fill(legacy, {0, 0, w, h});
    ASSERT_TRUE(modern.SameRows(legacy));

    std::set<int> possible;
    for (int v = 0; v <= 250; ++v)
        possible.insert(noise::Grey(v));
    std::array<long, 256> count{};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = modern.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            ++count[p[0]];
        }
        for (std::ptrdiff_t i = 3 * w; i < modern.RowBytes(); ++i)
            ASSERT_EQ(row[i], 0) << "padding of row " << y;
    }
    std::set<int> seen;
    for (int e = 0; e < 256; ++e)
        if (count[std::size_t(e)])
            seen.insert(e);
    // 200 000 draws reach every v, so exactly the mapping's values show, and the gaps stay gaps.
    EXPECT_EQ(seen, possible);
    EXPECT_EQ(possible.size(), 231u);
    // v = 0 .. 20 is black: 20.5 of 250 steps, about 8.2 %.
    const double black = double(count[0]) / (double(w) * h);
    EXPECT_GT(black, 0.075);
    EXPECT_LT(black, 0.089);
    // v = 250 (255) only from u >= 0.998: half a step.
    const double white = double(count[255]) / (double(w) * h);
    EXPECT_GT(white, 0.001);
    EXPECT_LT(white, 0.003);
}

TEST(NoiseFill, SecondRunDrawsFreshValues)
{
    rtl::RandSeed(5);
    TImgBitmap b(64, 32);
    noise::Fill(b, {0, 0, 64, 32});
    const TImgBitmap first(b);
    const TImgBitmap expectedSecond = Expected(b, {0, 0, 64, 32}); // continues the stream
    rtl::RandSeed(5);
    noise::Fill(b, {0, 0, 64, 32});
    noise::Fill(b, {0, 0, 64, 32});
    EXPECT_TRUE(b.SameRows(expectedSecond));
    EXPECT_FALSE(b.SameRows(first));
    int same = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            same += b.ScanLine(y)[3 * x] == first.ScanLine(y)[3 * x];
    EXPECT_LT(same, 64 * 32 / 10); // no more alike than two independent draws
}

} // namespace
