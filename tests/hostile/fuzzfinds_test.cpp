// What the fuzzers found, kept as plain cases.

#include "imaging/core/mask.h"

#include <gtest/gtest.h>

namespace {

// fuzz_selection: a rectangle of negative width or height is empty, yet QRect's intersection
// normalises it into a real area, which then got selected.
struct NegativeRect {
    const char* name;
    QRect rect;
};

class EmptyRectangles : public ::testing::TestWithParam<NegativeRect> {};

TEST_P(EmptyRectangles, SelectNothingAndRemoveNothing)
{
    const QRect rect = GetParam().rect;
    ASSERT_TRUE(rect.isEmpty());
    TImgMask mask(QSize(20, 20));
    mask.Replace(rect);
    EXPECT_TRUE(mask.IsEmpty());
    mask.Add(rect);
    EXPECT_TRUE(mask.IsEmpty());
    mask.Replace(QRect(0, 0, 20, 20));
    mask.Subtract(rect);
    EXPECT_EQ(mask.Region(), QRegion(0, 0, 20, 20));
}

INSTANTIATE_TEST_SUITE_P(Rects, EmptyRectangles,
                         ::testing::Values(NegativeRect{"NegativeWidth", QRect(5, 5, -3, 4)},
                                           NegativeRect{"NegativeHeight", QRect(5, 5, 4, -3)},
                                           NegativeRect{"BothNegative", QRect(9, 9, -5, -5)},
                                           NegativeRect{"ZeroWidth", QRect(5, 5, 0, 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
