/*
 * Turns a press, its moves and a release into a new selection region. Press records the starting
 * selection, the pressed pixel and the keys, and picks between drawing, resizing and moving; Move
 * and Release then work out the region from that record and the current pointer. Nothing is
 * accumulated between moves, so Press must come first and the caller stores the region it gets
 * back. The free functions hold the arithmetic and keep no state.
 */
#include "imaging/core/selectiongeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace selection {

Action ActionFor(Qt::KeyboardModifiers atPress)
{
    // Ctrl is tested first, so Ctrl and Shift together subtract.
    if (atPress & Qt::ControlModifier)
        return Action::Subtract;
    if (atPress & Qt::ShiftModifier)
        return Action::Add;
    return Action::Replace;
}

bool SquareFor(Qt::KeyboardModifiers now)
{
    return now & Qt::AltModifier;
}

QPoint PixelAt(QPointF imagePos)
{
    // Floor rather than a plain cast: -0.5 must give pixel -1, outside the image, where a cast
    // would give 0.
    return QPoint(int(std::floor(imagePos.x())), int(std::floor(imagePos.y())));
}

QRect DragRect(QPoint from, QPoint to, QSize image, bool square)
{
    // A default QSize is -1 by -1, and std::clamp needs its upper bound not to be below the lower
    // one.
    const int w = std::max(image.width(), 0);
    const int h = std::max(image.height(), 0);
    // The ends are edges between pixels, so w and h themselves are allowed; that is how a drag
    // reaches the last column and row.
    const int ax = std::clamp(from.x(), 0, w), ay = std::clamp(from.y(), 0, h);
    const int cx = std::clamp(to.x(), 0, w), cy = std::clamp(to.y(), 0, h);
    if (!square)
        return QRect(QPoint(std::min(ax, cx), std::min(ay, cy)), QSize(std::abs(cx - ax), std::abs(cy - ay)));

    // The square grows from the press towards the pointer, as far as the raw drag and the image allow.
    const int sx = to.x() < from.x() ? -1 : 1;
    const int sy = to.y() < from.y() ? -1 : 1;
    // The side comes from the unclamped drag and is then cut to the room left in both directions.
    // In a 100 x 80 image, a drag from (90, 10) to (130, 30) asks for 40, has 10 columns and 70
    // rows, and gives a 10 x 10 square at (90, 10).
    int side = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    side = std::min({side, sx > 0 ? w - ax : ax, sy > 0 ? h - ay : ay});
    const int left = sx > 0 ? ax : ax - side;
    const int top = sy > 0 ? ay : ay - side;
    return QRect(left, top, side, side);
}

std::array<GripPoint, 8> GripPoints(const QRect& box)
{
    const double l = box.x(), t = box.y();
    const double r = l + box.width(), b = t + box.height();
    const double mx = (l + r) / 2, my = (t + b) / 2;
    return {{
        {GripLeft | GripTop, {l, t}},
        {GripTop, {mx, t}},
        {GripRight | GripTop, {r, t}},
        {GripRight, {r, my}},
        {GripRight | GripBottom, {r, b}},
        {GripBottom, {mx, b}},
        {GripLeft | GripBottom, {l, b}},
        {GripLeft, {l, my}},
    }};
}

unsigned GripAt(const QRect& box, QPointF imagePos, double tolerance)
{
    if (box.isEmpty())
        return GripNone;
    // Corners first: on a small box they win over the edge middles that crowd them.
    const auto points = GripPoints(box);
    for (int pass = 0; pass < 2; ++pass)
        for (const GripPoint& g : points) {
            // A corner carries one horizontal and one vertical flag. The first pass takes only
            // corners, the second only edge middles.
            const bool corner = (g.grip & (GripLeft | GripRight)) && (g.grip & (GripTop | GripBottom));
            if (corner != (pass == 0))
                continue;
            if (std::abs(imagePos.x() - g.at.x()) <= tolerance && std::abs(imagePos.y() - g.at.y()) <= tolerance)
                return g.grip;
        }
    const double l = box.x(), t = box.y();
    // The right and bottom edges are excluded, as they are the first coordinates past the box's
    // pixels.
    if (imagePos.x() >= l && imagePos.x() < l + box.width() && imagePos.y() >= t && imagePos.y() < t + box.height())
        return GripInside;
    return GripNone;
}

QRect ResizeByGrip(const QRect& box, unsigned grip, QPoint delta, QSize image)
{
    int l = box.x(), t = box.y();
    int r = l + box.width(), b = t + box.height();
    if (grip & GripLeft)
        l = std::clamp(l + delta.x(), 0, image.width());
    if (grip & GripRight)
        r = std::clamp(r + delta.x(), 0, image.width());
    if (grip & GripTop)
        t = std::clamp(t + delta.y(), 0, image.height());
    if (grip & GripBottom)
        b = std::clamp(b + delta.y(), 0, image.height());
    // Dragging the left edge of columns 10 to 20 by 15 gives l = 25 and r = 20; swapped, the box
    // spans 20 to 25.
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return QRect(l, t, r - l, b - t);
}

QPoint ClampedMove(const QRect& box, QPoint delta, QSize image)
{
    // The box must lie within the image, or the bounds of the clamp cross. A box at x = 10, 20
    // wide, in a 100-wide image can move from -10 to 70.
    const int dx = std::clamp(delta.x(), -box.x(), image.width() - (box.x() + box.width()));
    const int dy = std::clamp(delta.y(), -box.y(), image.height() - (box.y() + box.height()));
    return QPoint(dx, dy);
}

void Drag::Press(const QRegion& selection, QSize image, QPointF imagePos, Qt::KeyboardModifiers mods, double tolerance)
{
    active_ = true;
    moved_ = false;
    start_ = selection;
    image_ = image;
    pressPixel_ = PixelAt(imagePos);
    action_ = ActionFor(mods);
    mode_ = Mode::Draw;
    grip_ = GripNone;
    // With Shift or Ctrl held a press always starts a new rectangle; otherwise the selection's
    // grips resize it (when it is one rectangle) and its inside moves it.
    if (action_ == Action::Replace && !selection.isEmpty()) {
        const unsigned grip = GripAt(selection.boundingRect(), imagePos, tolerance);
        // The bounding box can hold unselected gaps; a press in one of those draws a new rectangle
        // instead of moving.
        if (grip == GripInside && selection.contains(pressPixel_)) {
            mode_ = Mode::Move;
        } else if (grip != GripNone && grip != GripInside && selection.rectCount() == 1) {
            mode_ = Mode::Resize;
            grip_ = grip;
        }
    }
}

QRegion Drag::Result(QPoint pixel, Qt::KeyboardModifiers mods) const
{
    const QPoint delta = pixel - pressPixel_;
    switch (mode_) {
    case Mode::Move:
        // The whole region shifts by one clamped delta, so its shape survives being pushed against
        // an edge.
        return start_.translated(ClampedMove(start_.boundingRect(), delta, image_));
    case Mode::Resize:
        return QRegion(ResizeByGrip(start_.boundingRect(), grip_, delta, image_));
    case Mode::Draw:
        break;
    }
    const QRect rect = DragRect(pressPixel_, pixel, image_, SquareFor(mods));
    switch (action_) {
    case Action::Add:
        return start_ | rect;
    case Action::Subtract:
        return start_ - rect;
    case Action::Replace:
        break;
    }
    return QRegion(rect);
}

QRegion Drag::Move(QPointF imagePos, Qt::KeyboardModifiers mods)
{
    if (!active_)
        return start_;
    const QPoint pixel = PixelAt(imagePos);
    // Once set, this stays set until the next press, so a drag that returns to its first pixel is
    // not taken for a click.
    if (pixel != pressPixel_)
        moved_ = true;
    return moved_ ? Result(pixel, mods) : start_;
}

QRegion Drag::Release(QPointF imagePos, Qt::KeyboardModifiers mods)
{
    if (!active_)
        return start_;
    // Move has to run before active_ is cleared, since an inactive drag just returns start_.
    const QRegion result = Move(imagePos, mods);
    active_ = false;
    return moved_ ? result : QRegion();
}

} // namespace selection
