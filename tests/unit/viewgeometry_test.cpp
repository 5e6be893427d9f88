#include "imaging/core/viewgeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PlacementCase {
    const char* name;
    QSize viewport, image;
    QPoint scroll;        // the scroll bars' values, within the range
    QPoint origin;        // where the image's top-left corner lands in the viewport
    QSize range;          // how far each scroll bar reaches
};

std::string Text(QPoint p)
{
    return std::to_string(p.x()) + "," + std::to_string(p.y());
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, CentresWhereSmallerAndScrollsWhereLarger)
{
    const PlacementCase& c = GetParam();
    const QPoint origin = viewgeometry::ImageOrigin(c.viewport, c.image, c.scroll);
    EXPECT_EQ(origin, c.origin) << Text(origin);
    EXPECT_EQ(viewgeometry::ScrollRange(c.viewport, c.image), c.range);
}

TEST_P(PlacementTest, ViewToImageUndoesThePlacement)
{
    const PlacementCase& c = GetParam();
    const QPoint origin = viewgeometry::ImageOrigin(c.viewport, c.image, c.scroll);
    // The corners of the image and the centre of its last pixel, there and back.
    for (const QPointF at : {QPointF(0, 0), QPointF(c.image.width(), c.image.height()),
                             QPointF(c.image.width() - 0.5, c.image.height() - 0.5)}) {
        const QPointF view = at + QPointF(origin);
        EXPECT_EQ(viewgeometry::ViewToImage(view, origin), at);
    }
    // The viewport's top-left corner shows the pixel the scroll bars point at when the image is
    // larger, and lies left of / above the image by the margin when it is smaller.
    const QPointF corner = viewgeometry::ViewToImage(QPointF(0, 0), origin);
    EXPECT_EQ(corner, QPointF(-c.origin));
    // Everything the viewport shows of a larger image is inside the image, at every scroll value.
    if (c.image.width() >= c.viewport.width()) {
        EXPECT_GE(corner.x(), 0);
        EXPECT_LE(corner.x() + c.viewport.width(), c.image.width());
    }
    if (c.image.height() >= c.viewport.height()) {
        EXPECT_GE(corner.y(), 0);
        EXPECT_LE(corner.y() + c.viewport.height(), c.image.height());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        // Smaller on both axes: centred, the scroll values (0 then) do not count.
        PlacementCase{"smaller_even_margins", {100, 80}, {40, 20}, {0, 0}, {30, 30}, {0, 0}},
        PlacementCase{"smaller_odd_margins_round_down", {101, 80}, {40, 19}, {0, 0}, {30, 30}, {0, 0}},
        PlacementCase{"one_pixel_short", {100, 80}, {99, 79}, {0, 0}, {0, 0}, {0, 0}},
        PlacementCase{"one_pixel_image", {785, 593}, {1, 1}, {0, 0}, {392, 296}, {0, 0}},
        PlacementCase{"empty_image", {100, 80}, {0, 0}, {0, 0}, {50, 40}, {0, 0}},
        // Equal: at the corner, nothing to scroll.
        PlacementCase{"equal_both", {100, 80}, {100, 80}, {0, 0}, {0, 0}, {0, 0}},
        PlacementCase{"equal_width_smaller_height", {100, 80}, {100, 21}, {0, 0}, {0, 29}, {0, 0}},
        PlacementCase{"smaller_width_equal_height", {100, 80}, {33, 80}, {0, 0}, {33, 0}, {0, 0}},
        // Larger: at the corner less the scroll value, up to image minus viewport.
        PlacementCase{"larger_both_unscrolled", {100, 80}, {300, 200}, {0, 0}, {0, 0}, {200, 120}},
        PlacementCase{"larger_both_scrolled", {100, 80}, {300, 200}, {17, 9}, {-17, -9}, {200, 120}},
        PlacementCase{"larger_both_scrolled_to_the_end", {100, 80}, {300, 200}, {200, 120}, {-200, -120}, {200, 120}},
        PlacementCase{"one_pixel_larger", {100, 80}, {101, 81}, {1, 1}, {-1, -1}, {1, 1}},
        // Mixed axes: each is decided on its own.
        PlacementCase{"wider_only", {100, 80}, {250, 41}, {150, 0}, {-150, 19}, {150, 0}},
        PlacementCase{"taller_only", {100, 80}, {61, 500}, {0, 420}, {19, -420}, {0, 420}},
        PlacementCase{"wider_equal_height", {100, 80}, {250, 80}, {75, 0}, {-75, 0}, {150, 0}},
        PlacementCase{"main_view_large_picture", {785, 593}, {1000, 700}, {215, 107}, {-215, -107}, {215, 107}},
        PlacementCase{"dialog_view_large_box", {305, 377}, {306, 1000}, {1, 623}, {-1, -623}, {1, 623}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(ViewToImage, KeepsFractionsAndGoesOutsideTheImage)
{
    // Sub-pixel positions pass through unrounded (the drag rules round them), and positions left
    // of or above the image come out negative.
    EXPECT_EQ(viewgeometry::ViewToImage(QPointF(30.25, 30.75), QPoint(30, 30)), QPointF(0.25, 0.75));
    EXPECT_EQ(viewgeometry::ViewToImage(QPointF(5, 2), QPoint(30, 30)), QPointF(-25, -28));
    EXPECT_EQ(viewgeometry::ViewToImage(QPointF(5.5, 0), QPoint(-200, -120)), QPointF(205.5, 120));
}

} // namespace
