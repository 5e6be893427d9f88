#include "rtl/randomjump.h"
#include "rtl/rtl.h"

#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

struct RoundCase {
    double x;
    std::int64_t expected;
};

class RoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTest, NearestWithTiesToEven)
{
    EXPECT_EQ(rtl::Round(GetParam().x), GetParam().expected) << "x = " << GetParam().x;
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTest,
                         ::testing::Values(
                             // ties go to the even neighbour
                             RoundCase{0.5, 0}, RoundCase{1.5, 2}, RoundCase{2.5, 2}, RoundCase{3.5, 4},
                             RoundCase{-0.5, 0}, RoundCase{-1.5, -2}, RoundCase{-2.5, -2}, RoundCase{62.5, 62},
                             RoundCase{187.5, 188},
                             // not ties
                             RoundCase{0.0, 0}, RoundCase{2.4, 2}, RoundCase{2.6, 3}, RoundCase{-2.4, -2},
                             RoundCase{-2.6, -3}, RoundCase{0.49999999999999994, 0}, RoundCase{249.99999999999997, 250},
                             RoundCase{7.0, 7}, RoundCase{4503599627370497.0, 4503599627370497}, // 2^52 + 1, exact
                             RoundCase{1e12 + 0.5, 1000000000000}));

TEST(IntToStr, PlainDecimalWithoutGrouping)
{
    // A locale that groups digits must not leak into the labels.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {100, "100"},
        {-5, "-5"},
        {785, "785"},
        {1234567, "1234567"},
        {-1000000, "-1000000"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtl::IntToStr(c.value), QString::fromLatin1(c.text)) << c.value;
    QLocale::setDefault(previous);
}

std::vector<double> Draw(int n)
{
    std::vector<double> out(std::size_t(n), 0.0);
    for (double& u : out)
        u = rtl::Random();
    return out;
}

TEST(Random, UniformInUnitInterval)
{
    rtl::RandSeed(12345);
    const std::vector<double> u = Draw(100000);
    double sum = 0;
    int low = 0, high = 0;
    for (double x : u) {
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        sum += x;
        low += x < 0.1;
        high += x >= 0.9;
    }
    EXPECT_NEAR(sum / double(u.size()), 0.5, 0.01);
    EXPECT_NEAR(low, 10000, 600);
    EXPECT_NEAR(high, 10000, 600);
}

TEST(Random, ReproducibleAfterRandSeed)
{
    rtl::RandSeed(7);
    const std::vector<double> first = Draw(1000);
    rtl::RandSeed(7);
    EXPECT_EQ(Draw(1000), first);
}

// Two runs started within the same second draw different noise: the start-up seed has the clock's
// fine resolution, not whole seconds. Pairs of processes are started until one pair began in the
// same second by the wall clock.
TEST(Random, ProcessesStartedInTheSameSecondDrawDifferently)
{
    struct Run {
        long long second = -1;
        std::string draw;
    };
    const auto start = [] {
        QProcess process;
        process.start(QStringLiteral(FIRST_DRAW), QStringList());
        Run run;
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return run;
        const QStringList fields = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char(' '));
        if (fields.size() == 2) {
            run.second = fields[0].toLongLong();
            run.draw = fields[1].trimmed().toStdString();
        }
        return run;
    };
    bool sameSecond = false;
    for (int attempt = 0; attempt < 20 && !sameSecond; ++attempt) {
        const Run a = start();
        const Run b = start();
        ASSERT_GE(a.second, 0) << FIRST_DRAW << " did not run";
        ASSERT_GE(b.second, 0) << FIRST_DRAW << " did not run";
        sameSecond = a.second == b.second;
        EXPECT_NE(a.draw, b.draw) << "two processes started at " << a.second << " and " << b.second << " drew "
                                  << a.draw;
    }
    EXPECT_TRUE(sameSecond) << "no two processes started within the same second";
}

TEST(Random, DifferentSeedsGiveDifferentStreams)
{
    rtl::RandSeed(1);
    const std::vector<double> a = Draw(100);
    rtl::RandSeed(2);
    const std::vector<double> b = Draw(100);
    int same = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    EXPECT_EQ(same, 0);
    // And the stream does not repeat itself early.
    rtl::RandSeed(1);
    const std::vector<double> longer = Draw(200);
    EXPECT_NE(std::vector<double>(longer.begin(), longer.begin() + 100),
              std::vector<double>(longer.begin() + 100, longer.end()));
}

bool SameState(const rtl::RandomState& a, const rtl::RandomState& b)
{
    return std::equal(std::begin(a.s), std::end(a.s), std::begin(b.s));
}

rtl::RandomState Stepped(rtl::RandomState state, std::uint64_t draws)
{
    for (std::uint64_t i = 0; i < draws; ++i)
        rtl::RandomBits53(state);
    return state;
}

TEST(RandomJump, LandsWhereDrawingOneByOneDoes)
{
    // Around the word boundaries of the polynomials, the 256 steps of applying one, and large counts.
    const std::uint64_t counts[] = {0, 1, 2, 3, 63, 64, 65, 127, 255, 256, 257, 511, 1000, 65537, 2999999};
    for (std::uint64_t seed : {1ull, 20261215ull}) {
        rtl::RandSeed(seed);
        const rtl::RandomState start = rtl::randomState;
        for (std::uint64_t n : counts) {
            rtl::RandomState jumped = start;
            rtl::RandomJump(n).Apply(jumped);
            EXPECT_TRUE(SameState(jumped, Stepped(start, n))) << "seed " << seed << ", " << n << " draws";
        }
    }
}

TEST(RandomJump, LongJumpsAddUp)
{
    // Counts too large to step through: a + b in one jump is a then b, in either order.
    const std::uint64_t a = 0x9E3779B97F4A7C15ull >> 1, b = (1ull << 62) + 12345;
    rtl::RandSeed(3);
    const rtl::RandomState start = rtl::randomState;
    rtl::RandomState once = start, ab = start, ba = start;
    rtl::RandomJump(a + b).Apply(once);
    rtl::RandomJump(a).Apply(ab);
    rtl::RandomJump(b).Apply(ab);
    rtl::RandomJump(b).Apply(ba);
    rtl::RandomJump(a).Apply(ba);
    EXPECT_TRUE(SameState(once, ab));
    EXPECT_TRUE(SameState(once, ba));
    EXPECT_FALSE(SameState(once, start));
    // Right after a long jump the stream goes on draw by draw: 1 + (a + b) is (a + b) + 1.
    rtl::RandomState plusOne = Stepped(start, 1);
    rtl::RandomJump(a + b).Apply(plusOne);
    EXPECT_TRUE(SameState(plusOne, Stepped(once, 1)));
}

TEST(RandomJump, BackUndoesAJumpAhead)
{
    // Back n from where n draws one by one lead is the start, for short counts and across the words
    // of the polynomials; a long jump ahead and back returns too, and back from the start is not it.
    const std::uint64_t counts[] = {1, 2, 63, 64, 65, 255, 256, 257, 12000, 2999999, (1ull << 62) + 12345};
    rtl::RandSeed(20261217);
    const rtl::RandomState start = rtl::randomState;
    for (std::uint64_t n : counts) {
        rtl::RandomState there = n < 100000 ? Stepped(start, n) : start;
        if (n >= 100000)
            rtl::RandomJump(n).Apply(there);
        ASSERT_FALSE(SameState(there, start)) << n;
        rtl::RandomJump::Back(n).Apply(there);
        EXPECT_TRUE(SameState(there, start)) << n << " draws";
    }
    // Back two from three draws on is one draw on.
    rtl::RandomState s = Stepped(start, 3);
    rtl::RandomJump::Back(2).Apply(s);
    EXPECT_TRUE(SameState(s, Stepped(start, 1)));
}

} // namespace
