/*
 * Checks how mouse drags over an image become pixel rectangles and selections. One table gives
 * DragRect two integer points and compares the rectangle, clipped to a 100 x 80 image. A second
 * table plays whole drags through selection::Drag: Press takes the current region and the
 * modifiers, Move returns the selection so far, and Release returns the final one and ends the
 * drag, so the calls have to come in that order. The remaining tests pin down the mode chosen at
 * Press, the reach of the grips and which modifier wins. The Text overloads make failures
 * readable.
 */
#include "imaging/core/selectiongeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using selection::DragRect;

// Text for failure messages: QRect(10, 20, 50, 30) becomes "10,20 50x30". A rectangle without
// width or height prints as "empty", so its position is lost in the message.
std::string Text(const QRect& r)
{
    return r.isEmpty() ? "empty"
                       : std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
            + std::to_string(r.height());
}

// The same for a region, with every rectangle in brackets: "[10,10 10x10][30,30 10x15]".
std::string Text(const QRegion& region)
{
    if (region.isEmpty())
        return "empty";
    std::string s;
    // QRegion hands out its own non-overlapping rectangles in bands from top to bottom, so the
    // pieces printed can be cut differently from those listed in a case although the area is
    // equal.
    for (const QRect& r : region) {
        s.append(1, '[');
        s.append(Text(r));
        s.append(1, ']');
    }
    return s;
}

// One call of DragRect. The points are where the drag began and where it is now; either may lie
// outside the image, and `to` may be left of or above `from`.
struct DragRectCase {
    const char* name;
    QPoint from, to;
    bool square;
    QRect expected; // an empty QRect() for "selects nothing"
};

// Adds nothing to the gtest base; it ties the parameter type to the suite name that TEST_P and the
// table refer to.
class DragRectTest : public ::testing::TestWithParam<DragRectCase> {};

// The far end of a drag is exclusive on both axes: from x = 10 to x = 60 covers columns 10 to 59,
// which is 50 wide, whichever end was pressed first.
TEST_P(DragRectTest, SpansColumnsAndRowsMinToMaxMinusOne)
{
    const DragRectCase& c = GetParam();
    // The expected values of the clipped rows depend on this size: a drag from x = 90 to x = 150
    // keeps columns 90 to 99, hence width 10.
    const QRect r = DragRect(c.from, c.to, QSize(100, 80), c.square);
    // An empty result is judged by isEmpty(), since QRect equality compares coordinates: a
    // rectangle at (10, 20) of size 0 x 30 selects nothing, yet differs from QRect().
    if (c.expected.isEmpty())
        EXPECT_TRUE(r.isEmpty()) << Text(r);
    else
        EXPECT_EQ(r, c.expected) << Text(r);
}

// A square takes the longer side of the drag, grows from the pressed point towards the pointer,
// and shrinks to the room left in the image instead of being cut to an oblong. In
// "square_stops_at_top_left" the drag from (5, 30) to (-20, 10) asks for side 25, but there are
// just 5 columns to the left, so the side is 5 and the square covers columns 0 to 4 and rows 25 to
// 29. The name of a row becomes part of the test name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DragRectTest,
    ::testing::Values(DragRectCase{"down_right", {10, 20}, {60, 50}, false, QRect(10, 20, 50, 30)},
                      DragRectCase{"up_left", {60, 50}, {10, 20}, false, QRect(10, 20, 50, 30)},
                      DragRectCase{"down_left", {60, 20}, {10, 50}, false, QRect(10, 20, 50, 30)},
                      DragRectCase{"up_right", {10, 50}, {60, 20}, false, QRect(10, 20, 50, 30)},
                      DragRectCase{"one_pixel", {5, 5}, {6, 6}, false, QRect(5, 5, 1, 1)},
                      DragRectCase{"whole_image", {0, 0}, {100, 80}, false, QRect(0, 0, 100, 80)},
                      DragRectCase{"past_right_and_bottom", {90, 70}, {150, 120}, false, QRect(90, 70, 10, 10)},
                      DragRectCase{"past_right_only", {90, 10}, {300, 30}, false, QRect(90, 10, 10, 20)},
                      DragRectCase{"past_left_and_top", {10, 20}, {-5, -7}, false, QRect(0, 0, 10, 20)},
                      DragRectCase{"from_outside_to_inside", {-20, -20}, {3, 4}, false, QRect(0, 0, 3, 4)},
                      DragRectCase{"across_the_image", {-10, -10}, {200, 200}, false, QRect(0, 0, 100, 80)},
                      DragRectCase{"zero_width", {10, 20}, {10, 50}, false, QRect()},
                      DragRectCase{"zero_height", {10, 20}, {60, 20}, false, QRect()},
                      DragRectCase{"no_move", {10, 20}, {10, 20}, false, QRect()},
                      DragRectCase{"all_left_of_image", {-10, 5}, {-3, 30}, false, QRect()},
                      DragRectCase{"all_below_image", {10, 85}, {40, 95}, false, QRect()},
                      DragRectCase{"square_keeps_larger_side", {10, 10}, {40, 25}, true, QRect(10, 10, 30, 30)},
                      DragRectCase{"square_taller", {10, 10}, {20, 50}, true, QRect(10, 10, 40, 40)},
                      DragRectCase{"square_up_left", {40, 40}, {10, 30}, true, QRect(10, 10, 30, 30)},
                      DragRectCase{"square_up_right", {40, 40}, {50, 20}, true, QRect(40, 20, 20, 20)},
                      DragRectCase{"square_stops_at_right_edge", {90, 10}, {120, 30}, true, QRect(90, 10, 10, 10)},
                      DragRectCase{"square_stops_at_bottom_edge", {10, 70}, {50, 75}, true, QRect(10, 70, 10, 10)},
                      DragRectCase{"square_stops_at_top_left", {5, 30}, {-20, 10}, true, QRect(0, 25, 5, 5)},
                      DragRectCase{"square_no_move", {10, 10}, {10, 10}, true, QRect()}),
    [](const auto& info) { return std::string(info.param.name); });

// Spells out the exclusive far end on a larger image where no clipping takes place: 110 - 10 = 100
// columns and 70 - 20 = 50 rows.
TEST(DragRect, ExampleDragCoversWidthTimesHeightPixels)
{
    const QRect r = DragRect({10, 20}, {110, 70}, QSize(785, 593), false);
    EXPECT_EQ(r, QRect(10, 20, 100, 50));
    // Adds left and width because QRect::right() is the last column inside, 109, and not the edge
    // at 110.
    EXPECT_EQ(r.left() + r.width(), 110); // the last column is 109
    EXPECT_EQ(r.top() + r.height(), 70);
}

// One drag, press to release, with the modifiers held at each event.
struct Event {
    // Selects which of the three Drag methods the test calls for this event.
    enum Kind { Press, Move, Release } kind;
    // Image coordinates with fractions. Drawing uses the pixel that holds the point, so a press at
    // (10.5, 20.5) starts at column 10, row 20; grips and the inside are tested against the
    // fractional position.
    QPointF at;
    // Given per event, so that a case can press or let go of a key in the middle of a drag.
    Qt::KeyboardModifiers mods;
    // An empty list on a Move or Release is a real expectation: the selection must be empty.
    std::vector<QRect> expected; // the selection after this event (Press: ignored)
};
// One drag with the selection it starts from. `start` may hold several rectangles, which are
// joined into one region, and the events run in order on the same Drag.
struct DragCase {
    const char* name;
    std::vector<QRect> start;
    std::vector<Event> events;
};

// Joins the rectangles into one region. Comparing regions compares the pixels covered, so a list
// may overlap or be split in whatever way reads best: 10,10 10x10 with 12,12 13x13 is fine.
QRegion RegionOf(const std::vector<QRect>& rects)
{
    QRegion region;
    for (const QRect& r : rects)
        region |= r;
    return region;
}

// Carries the parameter type for the drag table, as DragRectTest does for the other one.
class DragSequenceTest : public ::testing::TestWithParam<DragCase> {};

// Plays the events of a case against one Drag and compares the selection after every Move and
// Release.
TEST_P(DragSequenceTest, GivesTheExpectedSelection)
{
    const DragCase& c = GetParam();
    const QSize image(100, 80);
    selection::Drag drag;
    // The selection as it stands between drags. A Move result is a preview and is not stored here;
    // the result of Release is.
    QRegion current = RegionOf(c.start);
    int i = 0;
    for (const Event& e : c.events) {
        switch (e.kind) {
        case Event::Press:
            // The last argument is how far a grip reaches, in image pixels: a press at (61.5,
            // 48.5) is 1.5 from the corner (60, 50) on both axes and still grabs it.
            drag.Press(current, image, e.at, e.mods, 2.0);
            EXPECT_TRUE(drag.Active());
            break;
        case Event::Move:
            // The failure text calls Move again with the same arguments, which gtest evaluates
            // just when the comparison fails. This relies on a Move depending on the press and its
            // own arguments, not on the Move before it.
            EXPECT_EQ(drag.Move(e.at, e.mods), RegionOf(e.expected))
                << "event " << i << ": " << Text(drag.Move(e.at, e.mods));
            break;
        case Event::Release: {
            // Kept in a variable because Release ends the drag, so it can't be repeated for the
            // message as Move is.
            const QRegion result = drag.Release(e.at, e.mods);
            EXPECT_EQ(result, RegionOf(e.expected)) << "event " << i << ": " << Text(result);
            EXPECT_FALSE(drag.Active());
            // A further Press in the same case would start from what this drag left behind.
            current = result;
            break;
        }
        }
        // Presses count too, so "event 1" in a failure is the first event after the opening Press.
        ++i;
    }
}

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
// Asks for a square and is read afresh at every event, whereas the action chosen by Shift or Ctrl
// is fixed at Press.
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;
// Add with a square: Shift picks the action, Alt the shape.
const Qt::KeyboardModifiers ShiftAlt = Qt::ShiftModifier | Qt::AltModifier;

// Its grips sit on the corners and the middles of the edges, such as (60, 50), (60, 35) and (40,
// 20). The centre (40, 35) is beyond the reach of them all, which makes it a plain press inside.
const QRect box(20, 20, 40, 30); // right edge at x = 60, bottom edge at y = 50
const Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// An L: a bar along the top and one down the left; its box (10, 10, 40 x 40) has the notch
// (20 .. 49, 20 .. 49) that is not selected.
const QRect lTop(10, 10, 40, 10);
// Starts at row 20, right below the top bar, so the two touch without overlapping.
const QRect lLeft(10, 20, 10, 30);
// Two rectangles apart: their box (10, 10, 40 x 30) holds pixels of neither.
const QRect pairA(10, 10, 10, 10);
const QRect pairB(40, 30, 10, 10);

// Resizing and moving add the pointer's travel since the press. Pulling the left grip from x = 20
// to x = 80 passes the fixed edge at 60, so the result spans columns 60 to 79. Moves are limited
// on each axis separately: travel of (-30, -5) takes the box from (20, 20) to (0, 15), its size
// unchanged. For a selection of several parts the pressed pixel decides: a gap inside the bounding
// box draws anew, even within reach of the box's corner, and a selected pixel moves every part. A
// click without real travel empties the selection at Release, though a Move before it still shows
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, DragSequenceTest,
    ::testing::Values(
        DragCase{"draw_on_empty",
                 {},
                 {{Event::Press, {10.5, 20.5}, None, {}},
                  {Event::Move, {30.2, 30.9}, None, {QRect(10, 20, 20, 10)}},
                  {Event::Release, {60.5, 50.5}, None, {QRect(10, 20, 50, 30)}}}},
        DragCase{
            "draw_outside_replaces",
            {box},
            {{Event::Press, {70.5, 60.5}, None, {}}, {Event::Release, {90.5, 75.5}, None, {QRect(70, 60, 20, 15)}}}},
        DragCase{"shift_adds",
                 {QRect(10, 10, 10, 10)},
                 {{Event::Press, {30, 30}, Shift, {}},
                  {Event::Release, {40, 45}, Shift, {QRect(10, 10, 10, 10), QRect(30, 30, 10, 15)}}}},
        DragCase{"shift_inside_adds_instead_of_moving",
                 {QRect(10, 10, 10, 10)},
                 {{Event::Press, {12, 12}, Shift, {}},
                  {Event::Release, {25, 25}, Shift, {QRect(10, 10, 10, 10), QRect(12, 12, 13, 13)}}}},
        DragCase{"ctrl_removes",
                 {QRect(10, 10, 30, 30)},
                 {{Event::Press, {20, 20}, Ctrl, {}},
                  {Event::Release,
                   {30, 30},
                   Ctrl,
                   {QRect(10, 10, 30, 10), QRect(10, 20, 10, 10), QRect(30, 20, 10, 10), QRect(10, 30, 30, 10)}}}},
        DragCase{"ctrl_past_the_edge_removes_to_it",
                 {QRect(50, 40, 50, 40)},
                 {{Event::Press, {70, 60}, Ctrl, {}},
                  {Event::Release, {500, 500}, Ctrl, {QRect(50, 40, 50, 20), QRect(50, 60, 20, 20)}}}},
        DragCase{"shift_alt_adds_a_square",
                 {QRect(10, 10, 10, 10)},
                 {{Event::Press, {50, 50}, ShiftAlt, {}},
                  {Event::Release, {70, 60}, ShiftAlt, {QRect(10, 10, 10, 10), QRect(50, 50, 20, 20)}}}},
        DragCase{"action_fixed_at_press",
                 {QRect(10, 10, 10, 10)},
                 {{Event::Press, {50, 50}, Shift, {}},
                  {Event::Move, {60, 60}, Ctrl, {QRect(10, 10, 10, 10), QRect(50, 50, 10, 10)}},
                  {Event::Release, {60, 60}, None, {QRect(10, 10, 10, 10), QRect(50, 50, 10, 10)}}}},
        DragCase{"ctrl_at_release_does_not_remove",
                 {QRect(10, 10, 10, 10)},
                 {{Event::Press, {50, 50}, None, {}}, {Event::Release, {60, 60}, Ctrl, {QRect(50, 50, 10, 10)}}}},
        DragCase{"square_read_on_every_move",
                 {},
                 {{Event::Press, {10, 10}, None, {}},
                  {Event::Move, {40, 25}, Alt, {QRect(10, 10, 30, 30)}},
                  {Event::Move, {40, 25}, None, {QRect(10, 10, 30, 15)}},
                  {Event::Release, {40, 25}, Alt, {QRect(10, 10, 30, 30)}}}},
        DragCase{"square_let_go_before_release",
                 {},
                 {{Event::Press, {10, 10}, Alt, {}},
                  {Event::Move, {40, 25}, Alt, {QRect(10, 10, 30, 30)}},
                  {Event::Release, {40, 25}, None, {QRect(10, 10, 30, 15)}}}},
        DragCase{"corner_grip_resizes",
                 {box},
                 {{Event::Press, {60, 50}, None, {}},
                  {Event::Move, {65, 52}, None, {QRect(20, 20, 45, 32)}},
                  {Event::Release, {70, 55}, None, {QRect(20, 20, 50, 35)}}}},
        DragCase{
            "corner_grip_within_tolerance",
            {box},
            {{Event::Press, {61.5, 48.5}, None, {}}, {Event::Release, {71.5, 53.5}, None, {QRect(20, 20, 50, 35)}}}},
        DragCase{"edge_grip_moves_one_edge",
                 {box},
                 {{Event::Press, {60, 35}, None, {}}, {Event::Release, {65, 45}, None, {QRect(20, 20, 45, 30)}}}},
        DragCase{"top_grip_moves_top_edge",
                 {box},
                 {{Event::Press, {40, 20}, None, {}}, {Event::Release, {10, 5}, None, {QRect(20, 5, 40, 45)}}}},
        DragCase{"grip_past_opposite_edge_normalises",
                 {box},
                 {{Event::Press, {20, 35}, None, {}}, {Event::Release, {80, 35}, None, {QRect(60, 20, 20, 30)}}}},
        DragCase{"corner_past_both_opposite_edges",
                 {box},
                 {{Event::Press, {60, 50}, None, {}}, {Event::Release, {10, 10}, None, {QRect(10, 10, 10, 10)}}}},
        DragCase{"grip_stops_at_image_edge",
                 {box},
                 {{Event::Press, {60, 50}, None, {}}, {Event::Release, {250, 250}, None, {QRect(20, 20, 80, 60)}}}},
        DragCase{"inside_moves",
                 {box},
                 {{Event::Press, {30.5, 30.5}, None, {}},
                  {Event::Move, {35.5, 31.5}, None, {QRect(25, 21, 40, 30)}},
                  {Event::Release, {40.5, 35.5}, None, {QRect(30, 25, 40, 30)}}}},
        DragCase{
            "move_stops_at_right_and_bottom",
            {box},
            {{Event::Press, {30.5, 30.5}, None, {}}, {Event::Release, {230.5, 230.5}, None, {QRect(60, 50, 40, 30)}}}},
        DragCase{"move_stops_at_left_and_top",
                 {box},
                 {{Event::Press, {30.5, 30.5}, None, {}}, {Event::Release, {0.5, 25.5}, None, {QRect(0, 15, 40, 30)}}}},
        DragCase{
            "move_stops_at_the_corner",
            {box},
            {{Event::Press, {30.5, 30.5}, None, {}}, {Event::Release, {-50.5, -50.5}, None, {QRect(0, 0, 40, 30)}}}},
        DragCase{"move_takes_every_rectangle_along",
                 {QRect(10, 10, 10, 10), QRect(40, 30, 10, 10)},
                 {{Event::Press, {15.5, 15.5}, None, {}},
                  {Event::Release, {20.5, 25.5}, None, {QRect(15, 20, 10, 10), QRect(45, 40, 10, 10)}}}},
        DragCase{"press_in_the_notch_of_an_l_draws_a_new_rectangle",
                 {lTop, lLeft},
                 {{Event::Press, {35.5, 35.5}, None, {}},
                  {Event::Move, {40.5, 38.5}, None, {QRect(35, 35, 5, 3)}},
                  {Event::Release, {45.5, 45.5}, None, {QRect(35, 35, 10, 10)}}}},
        DragCase{
            "press_on_the_first_unselected_column_draws",
            {lTop, lLeft},
            {{Event::Press, {20.0, 35.0}, None, {}}, {Event::Release, {30.0, 45.0}, None, {QRect(20, 35, 10, 10)}}}},
        DragCase{"press_on_the_last_selected_column_moves",
                 {lTop, lLeft},
                 {{Event::Press, {19.9, 35.0}, None, {}},
                  {Event::Release, {24.9, 32.0}, None, {QRect(15, 7, 40, 10), QRect(15, 17, 10, 30)}}}},
        DragCase{"press_on_an_arm_of_the_l_moves_it_whole",
                 {lTop, lLeft},
                 {{Event::Press, {12.5, 40.5}, None, {}},
                  {Event::Move, {13.5, 40.5}, None, {QRect(11, 10, 40, 10), QRect(11, 20, 10, 30)}},
                  {Event::Release, {17.5, 37.5}, None, {QRect(15, 7, 40, 10), QRect(15, 17, 10, 30)}}}},
        DragCase{
            "grip_of_the_l_box_in_the_notch_draws",
            {lTop, lLeft},
            {{Event::Press, {49.5, 49.5}, None, {}}, {Event::Release, {59.5, 57.5}, None, {QRect(49, 49, 10, 8)}}}},
        DragCase{"press_between_two_rectangles_draws_a_new_one",
                 {pairA, pairB},
                 {{Event::Press, {30.5, 25.5}, None, {}}, {Event::Release, {35.5, 28.5}, None, {QRect(30, 25, 5, 3)}}}},
        DragCase{"press_on_the_second_rectangle_moves_both",
                 {pairA, pairB},
                 {{Event::Press, {45.5, 35.5}, None, {}},
                  {Event::Release, {40.5, 37.5}, None, {QRect(5, 12, 10, 10), QRect(35, 32, 10, 10)}}}},
        DragCase{"ctrl_and_shift_together_remove",
                 {QRect(10, 10, 30, 30)},
                 {{Event::Press, {20, 20}, CtrlShift, {}},
                  {Event::Move,
                   {30, 30},
                   CtrlShift,
                   {QRect(10, 10, 30, 10), QRect(10, 20, 10, 10), QRect(30, 20, 10, 10), QRect(10, 30, 30, 10)}},
                  {Event::Release,
                   {30, 30},
                   CtrlShift,
                   {QRect(10, 10, 30, 10), QRect(10, 20, 10, 10), QRect(30, 20, 10, 10), QRect(10, 30, 30, 10)}}}},
        DragCase{"ctrl_and_shift_on_a_grip_remove_instead_of_resizing",
                 {box},
                 {{Event::Press, {60, 50}, CtrlShift, {}},
                  {Event::Release, {50, 40}, CtrlShift, {QRect(20, 20, 40, 20), QRect(20, 40, 30, 10)}}}},
        DragCase{"ctrl_and_shift_outside_remove_nothing",
                 {pairA},
                 {{Event::Press, {60.5, 60.5}, CtrlShift, {}}, {Event::Release, {70.5, 70.5}, CtrlShift, {pairA}}}},
        DragCase{"click_inside_removes_selection",
                 {box},
                 {{Event::Press, {30.2, 30.2}, None, {}}, {Event::Release, {30.8, 30.9}, None, {}}}},
        DragCase{"click_outside_removes_selection",
                 {box, QRect(70, 60, 5, 5)},
                 {{Event::Press, {5.5, 5.5}, None, {}}, {Event::Release, {5.5, 5.5}, None, {}}}},
        DragCase{"click_on_grip_removes_selection",
                 {box},
                 {{Event::Press, {60, 50}, None, {}},
                  {Event::Move, {60.5, 50.5}, None, {box}},
                  {Event::Release, {60.5, 50.5}, None, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a click, this drag travels 35 rows, but it stays in column 5 and so has no width. The old
// box is still replaced, leaving nothing selected.
TEST(SelectionDrag, ZeroAreaDrawReplacesWithNothing)
{
    selection::Drag drag;
    drag.Press(QRegion(box), QSize(100, 80), {5.5, 5.5}, None, 2.0);
    EXPECT_TRUE(drag.Release({5.5, 40.5}, None).isEmpty());
}

// Presses the same Drag repeatedly without a Release between, so each Press has to choose the mode
// afresh, whatever the previous one left.
TEST(SelectionDrag, ModeChosenAtPress)
{
    selection::Drag drag;
    // Exactly on the bottom right corner grip.
    drag.Press(QRegion(box), QSize(100, 80), {60, 50}, None, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Resize);
    // The centre of the box, 15 or more from its nearest edge, so no grip is in reach.
    drag.Press(QRegion(box), QSize(100, 80), {40, 35}, None, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Move);
    // The same point with Shift held: a modifier that adds or removes turns a press inside into
    // drawing.
    drag.Press(QRegion(box), QSize(100, 80), {40, 35}, Shift, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Draw);
    // Outside the box and away from its grips.
    drag.Press(QRegion(box), QSize(100, 80), {5, 5}, None, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Draw);
    drag.Press(QRegion(box), QSize(100, 80), {40, 35}, CtrlShift, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Draw);
    // Inside the box of an L: the notch draws, an arm moves.
    const QRegion l = QRegion(lTop) | lLeft;
    drag.Press(l, QSize(100, 80), {35.5, 35.5}, None, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Draw);
    // Column 15 lies in the left bar. The middle grip of the L's bounding box, at (10, 30), is 5.5
    // away on both axes and does not interfere.
    drag.Press(l, QSize(100, 80), {15.5, 35.5}, None, 2.0);
    EXPECT_EQ(drag.CurrentMode(), selection::Drag::Mode::Move);
}

// What a press grabs at the edges of the box and of each grip's reach: the inside runs from the
// left and top edges up to, not including, the right and bottom ones; a grip reaches `tolerance`
// both ways along both axes; where a corner and an edge middle both reach, the corner wins.
TEST(GripAt, EdgesOfTheInsideAndOfEachGrip)
{
    using namespace selection;
    // Along the top side the corner grip reaches to x = 22 and the middle one, at 25, starts at
    // 23, so x = 22.5 tests the edge itself.
    const QRect tall(20, 20, 10, 40); // sides long enough to have stretches away from every grip
    // So small that the grips overlap. (14, 12) is exactly the middle of the right edge, yet the
    // top right corner, 2 above it, wins; with two corners equally far, the top one is expected.
    const QRect small(10, 10, 4, 4);
    const struct {
        QRect box;
        // The reach is a square and includes its limit: (32, 42) is 2 off the right middle grip
        // (30, 40) on both axes and still hits, while 32.1 or 42.1 misses.
        QPointF at;
        // Grip bits joined with |: one side for the middle of an edge, two sides for a corner.
        unsigned grip;
    } cases[] = {
        {tall, {20, 30}, GripInside},
        {tall, {19.9, 30}, GripNone},
        {tall, {29.9, 30}, GripInside},
        {tall, {30, 30}, GripNone},
        {tall, {22.5, 20}, GripInside},
        {tall, {22.5, 19.9}, GripNone},
        {tall, {22.5, 59.9}, GripInside},
        {tall, {22.5, 60}, GripNone},
        {tall, {32, 42}, GripRight},
        {tall, {32.1, 40}, GripNone},
        {tall, {30, 42.1}, GripNone},
        {tall, {18, 58}, GripLeft | GripBottom},
        {tall, {17.9, 58}, GripNone},
        {tall, {18, 57.9}, GripNone},
        {tall, {25, 18}, GripTop},
        {small, {14, 12}, GripRight | GripTop},
        {small, {11, 14}, GripLeft | GripBottom},
    };
    // The tolerance of 2.0 is what the points above are measured against; another value would move
    // the limits they sit on.
    for (const auto& c : cases)
        EXPECT_EQ(GripAt(c.box, c.at, 2.0), c.grip) << Text(c.box) << " at " << c.at.x() << ", " << c.at.y();
}

// Asks ActionFor directly, without a drag, so a wrong priority shows up apart from the geometry.
TEST(SelectionDrag, CtrlWinsOverShift)
{
    EXPECT_EQ(selection::ActionFor(CtrlShift), selection::Action::Subtract);
    // Alt changes the shape and must leave the action as it is, both here and with Shift below.
    EXPECT_EQ(selection::ActionFor(CtrlShift | Alt), selection::Action::Subtract);
    EXPECT_EQ(selection::ActionFor(Shift | Alt), selection::Action::Add);
}

} // namespace
