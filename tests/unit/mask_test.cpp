/*
 * Checks TImgMask by running the same steps on it and on a plain per-pixel model, then comparing
 * the two after every step. The steps come from a table of named sequences, each starting from an
 * empty 12 by 9 mask. The comparison covers size, each pixel, emptiness and bounding box, so a
 * wrong step is caught where it happens and not at the end of its sequence. Setting a whole region
 * has no counterpart in the model and is tested by itself against regions worked out by hand.
 */
#include "imaging/core/mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A selection as one flag per pixel: the obvious model the banded one must agree with.
struct PixelModel {
    QSize size;
    std::vector<bool> on;

    explicit PixelModel(QSize s)
        : size(s)
        , on(std::size_t(s.width() * s.height()), false)
    {
    }
    // The bounds come first because they guard the index: at width 12, (12, 0) would otherwise
    // read flag 12, which is pixel (0, 1). Resize counts on the false returned outside.
    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < size.width() && y < size.height() && on[std::size_t(y * size.width() + x)];
    }
    // Calls f on the flags of r that lie inside the image. A rectangle that is outside or has no
    // width or height gives empty loops, so the callers need no checks of their own.
    template <class F>
    void Each(const QRect& r, F f)
    {
        for (int y = std::max(r.top(), 0); y < std::min(r.top() + r.height(), size.height()); ++y)
            for (int x = std::max(r.left(), 0); x < std::min(r.left() + r.width(), size.width()); ++x)
                f(on[std::size_t(y * size.width() + x)]);
    }
    void Replace(const QRect& r)
    {
        std::fill(on.begin(), on.end(), false);
        Add(r);
    }
    void Add(const QRect& r)
    {
        // operator[] of vector<bool> returns a temporary proxy, which auto& could not bind to;
        // assigning to it sets the flag itself.
        Each(r, [](auto&& v) { v = true; });
    }
    void Subtract(const QRect& r)
    {
        Each(r, [](auto&& v) { v = false; });
    }
    // Fills a second model while At still reads with the old size, as the row stride changes with
    // the width. Pixels beyond the old image come out unselected, and those cut off are lost.
    void Resize(QSize s)
    {
        PixelModel next(s);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                next.on[std::size_t(y * s.width() + x)] = At(x, y);
        *this = next;
    }
    bool Empty() const { return std::find(on.begin(), on.end(), true) == on.end(); }
    QRect Box() const
    {
        int l = size.width(), t = size.height(), r = -1, b = -1;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (At(x, y)) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
        // The edges are inclusive, hence the + 1: columns 5 to 9 give a width of 5. With nothing
        // selected r is still -1, and the result is the null QRect that an empty mask must report
        // too.
        return r < 0 ? QRect() : QRect(l, t, r - l + 1, b - t + 1);
    }
};

::testing::AssertionResult Agrees(const TImgMask& mask, const PixelModel& model)
{
    // Sizes must match first, since the loops below take their range from the model alone.
    if (mask.Size() != model.size)
        return ::testing::AssertionFailure() << "size " << mask.Size().width() << "x" << mask.Size().height();
    // A margin around the image: nothing outside it is ever selected.
    for (int y = -2; y < model.size.height() + 2; ++y)
        for (int x = -2; x < model.size.width() + 2; ++x)
            if (mask.IsSelected(x, y) != model.At(x, y))
                return ::testing::AssertionFailure()
                    << "pixel " << x << "," << y << " selected " << mask.IsSelected(x, y);
    if (mask.IsEmpty() != model.Empty())
        return ::testing::AssertionFailure() << "IsEmpty " << mask.IsEmpty();
    if (mask.BoundingBox() != model.Box()) {
        const QRect b = mask.BoundingBox();
        return ::testing::AssertionFailure()
            << "box " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
    }
    return ::testing::AssertionSuccess();
}

enum class Op { Replace, Add, Subtract, Clear, Resize };
struct Step {
    Op op;
    QRect rect; // for Resize: the new size in width/height
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

class MaskSequenceTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(MaskSequenceTest, AgreesWithPerPixelModel)
{
    const QSize size(12, 9);
    TImgMask mask(size);
    PixelModel model(size);
    ASSERT_TRUE(Agrees(mask, model));
    int i = 0;
    for (const Step& s : GetParam().steps) {
        switch (s.op) {
        case Op::Replace:
            mask.Replace(s.rect), model.Replace(s.rect);
            break;
        case Op::Add:
            mask.Add(s.rect), model.Add(s.rect);
            break;
        case Op::Subtract:
            mask.Subtract(s.rect), model.Subtract(s.rect);
            break;
        case Op::Clear:
            // A null rectangle selects nothing, so Replace just resets all flags.
            mask.Clear(), model.Replace(QRect());
            break;
        case Op::Resize:
            mask.Resize(s.rect.size()), model.Resize(s.rect.size());
            break;
        }
        ASSERT_TRUE(Agrees(mask, model)) << "after step " << i;
        ++i;
    }
}

// Each name becomes part of a test name, so it must be unique and hold nothing but letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskSequenceTest,
    ::testing::Values(
        Sequence{"replace", {{Op::Replace, QRect(2, 3, 5, 4)}, {Op::Replace, QRect(8, 1, 2, 2)}}},
        Sequence{"replace_cut_to_image", {{Op::Replace, QRect(-3, -2, 30, 30)}}},
        Sequence{"replace_partly_outside", {{Op::Replace, QRect(9, 6, 10, 10)}}},
        Sequence{"replace_outside", {{Op::Replace, QRect(2, 2, 3, 3)}, {Op::Replace, QRect(20, 20, 5, 5)}}},
        Sequence{"replace_zero_width", {{Op::Replace, QRect(2, 2, 3, 3)}, {Op::Replace, QRect(4, 4, 0, 5)}}},
        Sequence{"replace_zero_height", {{Op::Replace, QRect(4, 4, 5, 0)}}},
        Sequence{"add_to_empty", {{Op::Add, QRect(1, 1, 2, 2)}}},
        Sequence{"add_disjoint_then_punch",
                 {{Op::Replace, QRect(0, 0, 4, 4)}, {Op::Add, QRect(7, 5, 5, 4)}, {Op::Subtract, QRect(1, 1, 2, 2)}}},
        Sequence{"add_overlapping", {{Op::Replace, QRect(1, 1, 5, 5)}, {Op::Add, QRect(4, 4, 5, 5)}}},
        Sequence{"add_outside_changes_nothing", {{Op::Replace, QRect(1, 1, 5, 5)}, {Op::Add, QRect(-5, -5, 3, 3)}}},
        Sequence{"subtract_edge_shrinks_box", {{Op::Replace, QRect(2, 2, 8, 5)}, {Op::Subtract, QRect(0, 0, 5, 12)}}},
        Sequence{"subtract_all", {{Op::Replace, QRect(2, 2, 8, 5)}, {Op::Subtract, QRect(-1, -1, 20, 20)}}},
        Sequence{"subtract_from_empty", {{Op::Subtract, QRect(2, 2, 3, 3)}}},
        Sequence{"clear", {{Op::Replace, QRect(2, 2, 8, 5)}, {Op::Add, QRect(0, 0, 1, 1)}, {Op::Clear, {}}}},
        Sequence{"resize_smaller_keeps_top_left",
                 {{Op::Replace, QRect(6, 4, 6, 5)}, {Op::Add, QRect(0, 0, 2, 2)}, {Op::Resize, QRect(0, 0, 8, 6)}}},
        Sequence{"resize_larger_leaves_new_area_unselected",
                 {{Op::Replace, QRect(6, 4, 6, 5)}, {Op::Resize, QRect(0, 0, 20, 15)}, {Op::Add, QRect(18, 13, 5, 5)}}},
        Sequence{
            "resize_cuts_for_good",
            {{Op::Replace, QRect(0, 0, 12, 9)}, {Op::Resize, QRect(0, 0, 5, 5)}, {Op::Resize, QRect(0, 0, 12, 9)}}},
        Sequence{"resize_away_from_selection", {{Op::Replace, QRect(8, 6, 3, 3)}, {Op::Resize, QRect(0, 0, 4, 4)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mask, SetRegionIsCutToTheImage)
{
    TImgMask mask(QSize(10, 10));
    // Cutting leaves columns and rows 0 to 2 of the first square and 8 to 9 of the second: two
    // separate pieces, so not a rectangle.
    mask.SetRegion(QRegion(-5, -5, 8, 8) | QRegion(8, 8, 10, 10));
    EXPECT_EQ(mask.Region(), QRegion(0, 0, 3, 3) | QRegion(8, 8, 2, 2));
    EXPECT_FALSE(mask.IsRectangle());
    // The second call must drop the earlier pieces, or the box would still start at 0, 0.
    mask.SetRegion(QRegion(2, 3, 4, 5));
    EXPECT_TRUE(mask.IsRectangle());
    EXPECT_EQ(mask.BoundingBox(), QRect(2, 3, 4, 5));
}

} // namespace
