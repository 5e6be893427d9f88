#include "imaging/core/selectiongeometry.h"
#include "imaging/core/viewgeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PlacementCase {
    const char* name;
    QSize viewport, image;
    QPoint scroll; // the scroll bars' values, within the range
    QPoint origin; // where the image's top-left corner lands in the viewport
    QSize range;   // how far each scroll bar reaches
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

TEST_P(PlacementTest, ShowsOnlyImageWhereLarger)
{
    const PlacementCase& c = GetParam();
    const QPoint origin = viewgeometry::ImageOrigin(c.viewport, c.image, c.scroll);
    // The image point at the viewport's top-left corner: the pixel the scroll bars point at when
    // the image is larger, left of / above the image by the margin when it is smaller.
    const QPoint corner = -origin;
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

// ---- device pixels -----------------------------------------------------------------------------
// The ratios desktops use are quarters, so the painter's rule has an integer form that needs no
// floating point: with ratio q/4, device pixel d has its centre at (2d + 1) / 2 device pixels,
// which is (4d + 2) / q window pixels; the window pixel shown is the one that centre lies in,
// the left one on an edge.
int ShownByCentre(int device, int quarters)
{
    const long num = 4L * device + 2, den = quarters;
    // ceil(num / den) - 1, for either sign.
    const long ceil = num >= 0 ? (num + den - 1) / den : -((-num) / den);
    return int(ceil - 1);
}

class DevicePixelTest : public ::testing::TestWithParam<int> {};

TEST_P(DevicePixelTest, EveryDevicePixelShowsThePixelUnderItsCentre)
{
    const int quarters = GetParam();
    const double ratio = quarters / 4.0;
    for (int d = -300; d <= 3000; ++d) {
        const int shown = ShownByCentre(d, quarters);
        ASSERT_EQ(viewgeometry::PixelShownOn(d, ratio), shown) << "device pixel " << d << " at " << ratio;
        // A pointer anywhere on that device pixel, as the window system reports it (divided by the
        // ratio): its corner, its middle, a hair before the next one.
        for (const double within : {0.0, 0.5, 0.999})
            ASSERT_EQ(viewgeometry::DevicePixelAt((d + within) / ratio, ratio), d)
                << "device position " << d + within << " at " << ratio;
    }
    // The first device pixel of each window pixel is where its run of device pixels starts.
    for (int c = -200; c <= 2000; ++c) {
        const int edge = viewgeometry::DeviceEdge(c, ratio);
        ASSERT_EQ(ShownByCentre(edge, quarters), c) << "edge of " << c << " at " << ratio;
        ASSERT_EQ(ShownByCentre(edge - 1, quarters), c - 1) << "edge of " << c << " at " << ratio;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, DevicePixelTest, ::testing::Values(4, 5, 6, 7, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ratio_" + std::to_string(info.param * 25);
                         });

// The pointer on a device pixel, and the image pixel that device pixel shows, in the window the
// view sits in: the image's corner at `imageAt` (the view's place in the window plus the
// image's place in the view; negative when scrolled past it).
struct PointerCase {
    const char* name;
    double ratio;
    QPoint imageAt;
    int device; // the device pixel the pointer is on, both axes
    int pixel;  // the image pixel it shows, both axes
};

class PointerTest : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerTest, PicksThePixelTheDevicePixelShows)
{
    const PointerCase& c = GetParam();
    for (const double within : {0.0, 0.5, 0.999}) {
        const double at = (c.device + within) / c.ratio;
        EXPECT_EQ(viewgeometry::ImagePixelAt(QPointF(at, at), c.imageAt, c.ratio), QPoint(c.pixel, c.pixel))
            << "at device position " << c.device + within;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PointerTest,
                         ::testing::Values(
                             // At 1 every device pixel is a pixel.
                             PointerCase{"ratio_1_first_pixel", 1.0, {105, 105}, 105, 0},
                             PointerCase{"ratio_1_left_of_the_image", 1.0, {105, 105}, 104, -1},
                             // 1.25: the image at 105 starts at device 131.25; device 131's centre (131.5) is in pixel
                             // 0, device 132's centre (132.5) on the edge between 0 and 1, so it shows 0.
                             PointerCase{"ratio_1_25_before_the_image", 1.25, {105, 105}, 130, -1},
                             PointerCase{"ratio_1_25_first_device_pixel", 1.25, {105, 105}, 131, 0},
                             PointerCase{"ratio_1_25_centre_on_an_edge_goes_left", 1.25, {105, 105}, 132, 0},
                             PointerCase{"ratio_1_25_next_pixel", 1.25, {105, 105}, 133, 1},
                             PointerCase{"ratio_1_25_two_device_pixels_of_four", 1.25, {105, 105}, 137, 4},
                             PointerCase{"ratio_1_25_even_corner", 1.25, {104, 104}, 130, 0},
                             // 1.5: an odd corner (105 -> 157.5) puts the centre of device 157 on the image's edge.
                             PointerCase{"ratio_1_5_odd_corner_centre_on_the_edge", 1.5, {105, 105}, 157, -1},
                             PointerCase{"ratio_1_5_odd_corner_first_pixel", 1.5, {105, 105}, 158, 0},
                             PointerCase{"ratio_1_5_odd_corner_second_pixel_shared_edge", 1.5, {105, 105}, 160, 1},
                             PointerCase{"ratio_1_5_even_corner", 1.5, {104, 104}, 156, 0},
                             PointerCase{"ratio_1_5_even_corner_one_device_pixel", 1.5, {104, 104}, 157, 0},
                             PointerCase{"ratio_1_5_even_corner_next", 1.5, {104, 104}, 158, 1},
                             // 1.75: 105 -> 183.75; 106 -> 185.5, centre of device 185 on an edge.
                             PointerCase{"ratio_1_75_first_pixel", 1.75, {105, 105}, 184, 0},
                             PointerCase{"ratio_1_75_centre_on_an_edge_goes_left", 1.75, {105, 105}, 185, 0},
                             PointerCase{"ratio_1_75_second_pixel", 1.75, {105, 105}, 186, 1},
                             PointerCase{"ratio_1_75_before", 1.75, {105, 105}, 183, -1},
                             // 2: two device pixels a pixel, no centre on an edge.
                             PointerCase{"ratio_2_first_half", 2.0, {105, 105}, 210, 0},
                             PointerCase{"ratio_2_second_half", 2.0, {105, 105}, 211, 0},
                             PointerCase{"ratio_2_next", 2.0, {105, 105}, 212, 1},
                             PointerCase{"ratio_2_before", 2.0, {105, 105}, 209, -1},
                             // Scrolled: the image's corner left of the window (view at 33, scrolled by 215 -> -182).
                             PointerCase{"ratio_1_25_scrolled", 1.25, {-182, -182}, 41, 215},
                             PointerCase{"ratio_1_5_scrolled", 1.5, {-182, -182}, 50, 215},
                             PointerCase{"ratio_1_5_scrolled_edge_centre", 1.5, {-182, -182}, 49, 214},
                             PointerCase{"ratio_1_75_scrolled", 1.75, {-182, -182}, 58, 215},
                             PointerCase{"ratio_2_scrolled", 2.0, {-182, -182}, 66, 215}),
                         [](const ::testing::TestParamInfo<PointerCase>& info) {
                             return std::string(info.param.name);
                         });

struct DeviceRectCase {
    const char* name;
    double ratio;
    QPoint imageAt;
    QRect pixels;
    QRect device;
};

class DeviceRectTest : public ::testing::TestWithParam<DeviceRectCase> {};

TEST_P(DeviceRectTest, CoversTheDevicePixelsThatShowThePixels)
{
    const DeviceRectCase& c = GetParam();
    const QRect device = viewgeometry::DeviceRect(c.pixels, c.imageAt, c.ratio);
    EXPECT_EQ(device, c.device) << device.x() << "," << device.y() << " " << device.width() << "x" << device.height();
    // Its first and last device pixels show the rectangle's first and last pixels, and the ones
    // just outside show the neighbours.
    const auto shown = [&](int d, int at) { return viewgeometry::PixelShownOn(d, c.ratio) - at; };
    EXPECT_EQ(shown(device.left(), c.imageAt.x()), c.pixels.left());
    EXPECT_EQ(shown(device.left() - 1, c.imageAt.x()), c.pixels.left() - 1);
    EXPECT_EQ(shown(device.right(), c.imageAt.x()), c.pixels.right());
    EXPECT_EQ(shown(device.right() + 1, c.imageAt.x()), c.pixels.right() + 1);
    EXPECT_EQ(shown(device.top(), c.imageAt.y()), c.pixels.top());
    EXPECT_EQ(shown(device.bottom() + 1, c.imageAt.y()), c.pixels.bottom() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRectTest,
    ::testing::Values(DeviceRectCase{"ratio_1", 1.0, {105, 64}, {10, 10, 5, 5}, {115, 74, 5, 5}},
                      // 115 * 1.25 = 143.75 -> 144; 120 * 1.25 = 150; 74 * 1.25 = 92.5 -> 93 (the centre of 92 is
                      // on the edge and goes up); 79 * 1.25 = 98.75 -> 99.
                      DeviceRectCase{"ratio_1_25", 1.25, {105, 64}, {10, 10, 5, 5}, {144, 93, 6, 6}},
                      DeviceRectCase{"ratio_1_5", 1.5, {105, 64}, {10, 10, 5, 5}, {173, 111, 7, 8}},
                      DeviceRectCase{"ratio_1_75", 1.75, {105, 64}, {10, 10, 5, 5}, {201, 130, 9, 8}},
                      DeviceRectCase{"ratio_2", 2.0, {105, 64}, {10, 10, 5, 5}, {230, 148, 10, 10}},
                      DeviceRectCase{
                          "ratio_1_5_one_pixel_on_one_device_pixel", 1.5, {105, 64}, {0, 1, 1, 1}, {158, 98, 1, 1}},
                      DeviceRectCase{"ratio_1_75_scrolled", 1.75, {-182, -100}, {215, 120, 3, 3}, {58, 35, 5, 5}}),
    [](const ::testing::TestParamInfo<DeviceRectCase>& info) { return std::string(info.param.name); });

// A drag whose press and release are on device pixels, through the view's mapping into the drag
// rules: it spans the pixels shown between the two, whichever way it goes, centres on edges
// included.
struct DeviceDragCase {
    const char* name;
    double ratio;
    QPoint imageAt;
    QPoint press, release; // device pixels
    QRect selected;
};

class DeviceDragTest : public ::testing::TestWithParam<DeviceDragCase> {};

TEST_P(DeviceDragTest, SelectsThePixelsShownBetween)
{
    const DeviceDragCase& c = GetParam();
    const auto at = [&](QPoint device) { return QPointF(device) / c.ratio; };
    selection::Drag drag;
    drag.Press(QRegion(), QSize(640, 480), QPointF(viewgeometry::ImagePixelAt(at(c.press), c.imageAt, c.ratio)),
               Qt::NoModifier, 4.0);
    const QRegion got =
        drag.Release(QPointF(viewgeometry::ImagePixelAt(at(c.release), c.imageAt, c.ratio)), Qt::NoModifier);
    EXPECT_EQ(got, QRegion(c.selected)) << got.boundingRect().x() << "," << got.boundingRect().y() << " "
                                        << got.boundingRect().width() << "x" << got.boundingRect().height();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceDragTest,
    ::testing::Values(
        DeviceDragCase{"ratio_1", 1.0, {105, 64}, {125, 84}, {175, 134}, {20, 20, 50, 50}},
        // Device 132's centre lies on the edge of image columns 0 and 1.
        DeviceDragCase{"ratio_1_25_press_on_an_edge_centre", 1.25, {105, 64}, {132, 93}, {200, 150}, {0, 10, 55, 46}},
        // All four centres on edges: each end takes the left or upper pixel.
        DeviceDragCase{"ratio_1_5_both_ends_on_edge_centres", 1.5, {105, 64}, {172, 100}, {232, 130}, {9, 2, 40, 20}},
        DeviceDragCase{"ratio_1_75_up_left", 1.75, {105, 64}, {290, 200}, {220, 150}, {20, 21, 40, 29}},
        DeviceDragCase{"ratio_2_second_device_pixel", 2.0, {105, 64}, {251, 169}, {331, 239}, {20, 20, 40, 35}},
        DeviceDragCase{"ratio_1_5_scrolled", 1.5, {-182, -100}, {50, 40}, {130, 100}, {215, 126, 53, 40}}),
    [](const ::testing::TestParamInfo<DeviceDragCase>& info) { return std::string(info.param.name); });

} // namespace
