#pragma once
// The mouse geometry of rectangle selection, in image pixels, apart from any widget: which action a
// press starts, the rectangle a drag spans, the grips, moving, and the click that clears. The view
// only maps its events into image coordinates and forwards them here.

#include <QPoint>

#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <array>

namespace selection {

enum class Action { Replace, Add, Subtract };

// Fixed from the keys held when the button goes down: Ctrl removes, Shift adds.
Action ActionFor(Qt::KeyboardModifiers atPress);
// Read on every move: Alt makes the rectangle a square.
bool SquareFor(Qt::KeyboardModifiers now);

// The pixel under a point given in image coordinates.
QPoint PixelAt(QPointF imagePos);

// The pixels a drag between pixels `from` and `to` spans: columns min .. max - 1 and rows
// min .. max - 1, with ends beyond an edge brought to it. A square keeps the larger side, grows from
// `from` towards `to` and stops at the image's edges. Zero width or height gives an empty rectangle.
QRect DragRect(QPoint from, QPoint to, QSize image, bool square);

// Grips as bit flags; a corner is two of them.
enum Grip : unsigned {
    GripNone = 0,
    GripLeft = 1,
    GripTop = 2,
    GripRight = 4,
    GripBottom = 8,
    GripInside = 16,
};

// The eight grip points of a box (corners and edge middles), in image coordinates.
struct GripPoint {
    unsigned grip;
    QPointF at;
};
std::array<GripPoint, 8> GripPoints(const QRect& box);

// What a press at `imagePos` grabs: a grip within `tolerance` image pixels, the inside, or nothing.
unsigned GripAt(const QRect& box, QPointF imagePos, double tolerance);

// The box after dragging `grip` by `delta` pixels: edges stay within the image, and an edge dragged
// past the opposite one swaps with it.
QRect ResizeByGrip(const QRect& box, unsigned grip, QPoint delta, QSize image);

// The box moved by `delta`, stopped at the image's edges.
QPoint ClampedMove(const QRect& box, QPoint delta, QSize image);

// One left-button drag on the selection, from press to release.
class Drag {
public:
    // `tolerance` is the grip radius in image pixels.
    void Press(const QRegion& selection, QSize image, QPointF imagePos, Qt::KeyboardModifiers mods, double tolerance);
    // The selection as it stands with the pointer at `imagePos`.
    QRegion Move(QPointF imagePos, Qt::KeyboardModifiers mods);
    // The selection after the button goes up; a press released without moving clears it.
    QRegion Release(QPointF imagePos, Qt::KeyboardModifiers mods);

    bool Active() const { return active_; }
    enum class Mode { Draw, Resize, Move };
    Mode CurrentMode() const { return mode_; }

private:
    QRegion Result(QPoint pixel, Qt::KeyboardModifiers mods) const;

    bool active_ = false;
    bool moved_ = false;
    Mode mode_ = Mode::Draw;
    Action action_ = Action::Replace;
    unsigned grip_ = GripNone;
    QRegion start_;
    QSize image_;
    QPoint pressPixel_;
};

} // namespace selection
