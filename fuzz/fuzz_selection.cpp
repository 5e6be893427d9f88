// Selections against a plain per-pixel model: TImgMask's operations, selection::Drag, and the
// pixel copies over a selection (pixelcopy::CopyRegion, TImageDoc::CopySelectionToBitmap) in both
// storages.

#include "imaging/core/imagedoc.h"
#include "imaging/core/mask.h"
#include "imaging/core/pixelcopy.h"
#include "imaging/core/selectiongeometry.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The reference the mask is held against: one char per pixel, row by row, with on.size() equal to
// w * h. Code that changes w or h must rebuild on as well, since At and Set index by the current
// width.
struct Model {
    int w = 0, h = 0;
    std::vector<char> on;
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[std::size_t(y * w + x)]; }
    void Set(const QRect& r, char v)
    {
        // QRect's right() and bottom() are inclusive, hence the <=. The limits clip to the
        // picture: x = -2 with width 5 has right() 2 and sets columns 0 to 2. A zero or negative
        // width or height leaves the loops empty.
        for (int y = std::max(0, r.top()); y <= std::min(h - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(w - 1, r.right()); ++x)
                on[std::size_t(y * w + x)] = v;
    }
    // Keeps the overlap at the top left and leaves new pixels off, which is what TImgMask::Resize
    // must match.
    void Resize(int nw, int nh)
    {
        std::vector<char> next(std::size_t(nw * nh), 0);
        for (int y = 0; y < std::min(h, nh); ++y)
            for (int x = 0; x < std::min(w, nw); ++x)
                next[std::size_t(y * nw + x)] = on[std::size_t(y * w + x)];
        // The size changes only after the copy, which still needs the old w to index the old
        // pixels.
        w = nw;
        h = nh;
        on = std::move(next);
    }
};

// Names the failed check's line before stopping, so a crash report says which one.
#define Check(ok) CheckAt((ok), __LINE__)
void CheckAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_selection: check at line %d failed\n", line);
        std::abort();
    }
}

// Checks all that the mask reports about itself against a count and a box gathered from the model
// pixel by pixel.
void Compare(const TImgMask& mask, const Model& model)
{
    Check(mask.Size() == QSize(model.w, model.h));
    int count = 0;
    QRect box;
    // Runs one pixel past each edge, so that IsSelected is also asked about positions outside the
    // picture, where At gives false.
    for (int y = -1; y <= model.h; ++y)
        for (int x = -1; x <= model.w; ++x) {
            Check(mask.IsSelected(x, y) == model.At(x, y));
            if (model.At(x, y)) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
        }
    Check(mask.IsEmpty() == (count == 0));
    // With nothing selected box is still a default QRect, and the mask must return an equal one.
    Check(mask.BoundingBox() == box);
    // A selection is a rectangle when it fills its bounding box: 3 pixels in a 2 x 2 box are not
    // one. The answer for an empty mask is left unchecked.
    if (count > 0)
        Check(mask.IsRectangle() == (count == box.width() * box.height()));
}

// Pictures are at most 40 x 40, so these ranges give rectangles partly or wholly outside, larger
// than the picture, empty, and of negative size.
QRect AnyRect(FuzzedDataProvider& in)
{
    const int x = in.ConsumeIntegralInRange(-10, 60);
    const int y = in.ConsumeIntegralInRange(-10, 60);
    return QRect(x, y, in.ConsumeIntegralInRange(-3, 70), in.ConsumeIntegralInRange(-3, 70));
}

// Takes one byte and uses its low three bits, so 5 means Shift with Alt.
Qt::KeyboardModifiers AnyMods(FuzzedDataProvider& in)
{
    Qt::KeyboardModifiers mods;
    const auto bits = in.ConsumeIntegral<std::uint8_t>();
    if (bits & 1)
        mods |= Qt::ShiftModifier;
    if (bits & 2)
        mods |= Qt::ControlModifier;
    if (bits & 4)
        mods |= Qt::AltModifier;
    return mods;
}

// Positions from -50 to 125 in steps of an eighth: on both sides of the picture and between pixel
// corners. Eighths are exact in a double, so no rounding blurs the position.
QPointF AnyPoint(FuzzedDataProvider& in)
{
    return QPointF(in.ConsumeIntegralInRange(-400, 1000) / 8.0, in.ConsumeIntegralInRange(-400, 1000) / 8.0);
}

// The rectangle a plain (not square) drag spans, pixel by pixel as the user sees it.
Model DragModel(const Model& start, QPoint a, QPoint b)
{
    // The copy of start only supplies the size; its pixels are cleared at once.
    Model m = start;
    std::fill(m.on.begin(), m.on.end(), 0);
    // The end is exclusive, so a drag from pixel 2 to pixel 5 covers columns 2, 3 and 4, in either
    // direction. Clamping to w rather than w - 1 lets a drag past the edge include the last
    // column.
    const int x1 = std::clamp(std::min(a.x(), b.x()), 0, m.w), x2 = std::clamp(std::max(a.x(), b.x()), 0, m.w);
    const int y1 = std::clamp(std::min(a.y(), b.y()), 0, m.h), y2 = std::clamp(std::max(a.y(), b.y()), 0, m.h);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            m.on[std::size_t(y * m.w + x)] = 1;
    return m;
}

// Plays one whole drag from press to release and checks the result by the mode it ended in. The
// mask is only read, so the outcome is not carried into later steps.
void CheckDrag(FuzzedDataProvider& in, const TImgMask& mask, const Model& model)
{
    selection::Drag drag;
    const QPointF press = AnyPoint(in);
    const Qt::KeyboardModifiers pressMods = AnyMods(in);
    const QSize size(model.w, model.h);
    drag.Press(mask.Region(), size, press, pressMods, in.ConsumeIntegralInRange(0, 8) / 2.0);
    const QPoint pressPixel = selection::PixelAt(press);
    // Stays true once the pointer has left the pressed pixel, so a drag that comes back to it is
    // not taken for a click.
    bool moved = false;
    const int moves = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < moves; ++i) {
        const QPointF at = AnyPoint(in);
        moved |= selection::PixelAt(at) != pressPixel;
        Check(drag.Move(at, AnyMods(in)).subtracted(QRegion(0, 0, model.w, model.h)).isEmpty());
    }
    // About half the releases are at the press point, since random points would seldom make a
    // click.
    const QPointF at = in.ConsumeBool() ? press : AnyPoint(in);
    const Qt::KeyboardModifiers mods = AnyMods(in);
    moved |= selection::PixelAt(at) != pressPixel;
    const QRegion result = drag.Release(at, mods);
    Check(result.subtracted(QRegion(0, 0, model.w, model.h)).isEmpty());
    Check(!drag.Active());
    if (!moved) {
        // A click without moving clears the selection.
        Check(result.isEmpty());
        return;
    }
    // The mode is read after Release, so Drag has to keep it once it is no longer active.
    if (drag.CurrentMode() == selection::Drag::Mode::Move) {
        // The same shape, moved.
        const QRect from = mask.BoundingBox(), to = result.boundingRect();
        Check(mask.Region().translated(to.topLeft() - from.topLeft()) == result);
        return;
    }
    if (drag.CurrentMode() == selection::Drag::Mode::Resize) {
        Check(result.rectCount() <= 1);
        return;
    }
    // What to combine with is decided by the modifiers at the press, whereas the square follows
    // Alt as held at the release. An Alt drag that adds or subtracts gets no shape check here.
    const bool plain = !(pressMods & (Qt::ControlModifier | Qt::ShiftModifier));
    if (mods & Qt::AltModifier) {
        // A square, or nothing.
        if (plain)
            Check(result.rectCount() <= 1 && result.boundingRect().width() == result.boundingRect().height());
        return;
    }
    const Model rect = DragModel(model, selection::PixelAt(press), selection::PixelAt(at));
    for (int y = 0; y < model.h; ++y)
        for (int x = 0; x < model.w; ++x) {
            const bool r = rect.At(x, y), s = model.At(x, y);
            // Ctrl is tested first, so with Ctrl and Shift together the rectangle is subtracted.
            const bool expected = (pressMods & Qt::ControlModifier) ? s && !r
                : (pressMods & Qt::ShiftModifier)                   ? s || r
                                                                    : r;
            Check(result.contains(QPoint(x, y)) == expected);
        }
}

// Copies the selected pixels by both routes, into a bitmap of the other storage and through a
// document, and compares every byte with the source or the fill.
void CheckCopies(const TImgMask& mask, const Model& model, TStorage storage)
{
    if (model.w == 0 || model.h == 0)
        return;
    TImageDoc doc;
    doc.SetLegacyBitmap(storage == TStorage::Legacy);
    TImgBitmap src(model.w, model.h, storage);
    // Neighbouring bytes differ by 7 and rows by 13, modulo 256, so a copy shifted by a byte or a
    // row shows up: row 0 starts 1, 8, 15 and row 1 starts at 14.
    for (int y = 0; y < model.h; ++y)
        for (int x = 0; x < model.w * 3; ++x)
            src.ScanLine(y)[x] = std::uint8_t(x * 7 + y * 13 + 1);
    doc.SetImage(TImgBitmap(src));
    doc.SetSelection(mask.Region());

    TImgBitmap dst(model.w, model.h, storage == TStorage::Legacy ? TStorage::Modern : TStorage::Legacy);
    dst.Fill(9, 8, 7);
    pixelcopy::CopyRegion(src, mask.Region(), dst, QPoint(0, 0));
    for (int y = 0; y < model.h; ++y)
        for (int x = 0; x < model.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t got = dst.ScanLine(y)[3 * x + c];
                // Unselected pixels must keep the fill, whose bytes 9, 8, 7 are 9 - c.
                Check(got == (model.At(x, y) ? src.ScanLine(y)[3 * x + c] : std::uint8_t(9 - c)));
            }

    // Starts with its own size and colour: an empty selection must leave both alone, and any other
    // must resize it to the bounding box.
    TImgBitmap copy(3, 2, storage);
    copy.Fill(1, 2, 3);
    const TImgBitmap untouched(copy);
    doc.SetBackground(QColor(40, 50, 60));
    doc.CopySelectionToBitmap(copy, true);
    if (mask.IsEmpty()) {
        Check(copy.SameRows(untouched));
        return;
    }
    const QRect box = mask.BoundingBox();
    Check(copy.Width() == box.width() && copy.Height() == box.height());
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const std::uint8_t* p = copy.ScanLine(y) + 3 * x;
            const int sx = box.x() + x, sy = box.y() + y;
            if (model.At(sx, sy))
                Check(std::equal(p, p + 3, src.ScanLine(sy) + 3 * sx));
            else
                Check(p[0] == 60 && p[1] == 50 && p[2] == 40);
        }
}

} // namespace

// Reads the input as a picture size followed by up to 24 operations, applying each to the mask and
// to the model. Width and height may be 0, so empty pictures are covered too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Model model;
    model.w = in.ConsumeIntegralInRange(0, 40);
    model.h = in.ConsumeIntegralInRange(0, 40);
    model.on.assign(std::size_t(model.w * model.h), 0);
    TImgMask mask(QSize(model.w, model.h));

    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            const QRect r = AnyRect(in);
            mask.Replace(r);
            std::fill(model.on.begin(), model.on.end(), 0);
            model.Set(r, 1);
            break;
        }
        case 1: {
            const QRect r = AnyRect(in);
            mask.Add(r);
            model.Set(r, 1);
            break;
        }
        case 2: {
            const QRect r = AnyRect(in);
            mask.Subtract(r);
            model.Set(r, 0);
            break;
        }
        case 3:
            mask.Clear();
            std::fill(model.on.begin(), model.on.end(), 0);
            break;
        case 4: {
            const int w = in.ConsumeIntegralInRange(0, 40), h = in.ConsumeIntegralInRange(0, 40);
            mask.Resize(QSize(w, h));
            model.Resize(w, h);
            break;
        }
        case 5: {
            // Two rectangles can form an L or separate pieces, a region that a single rectangle
            // cannot give. Neither is clipped beforehand, so SetRegion has to cut them to the
            // picture.
            const QRect a = AnyRect(in), b = AnyRect(in);
            mask.SetRegion(QRegion(a) + QRegion(b));
            std::fill(model.on.begin(), model.on.end(), 0);
            model.Set(a, 1);
            model.Set(b, 1);
            break;
        }
        case 6:
            CheckDrag(in, mask, model);
            break;
        case 7:
            CheckCopies(mask, model, in.ConsumeBool() ? TStorage::Legacy : TStorage::Modern);
            break;
        }
        // Comparing after each step stops at the first operation that goes wrong, before later
        // ones can hide it.
        Compare(mask, model);
    }
    return 0;
}
