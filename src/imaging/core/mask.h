#pragma once
// The selection over an image: a set of whole pixels, kept as y-x banded rectangles (QRegion), so
// the common case, one rectangle, is one rectangle, and every pass over it goes span by span.

#include <QRect>
#include <QRegion>
#include <QSize>

class TImgMask {
public:
    TImgMask() = default;
    explicit TImgMask(QSize imageSize)
        : size_(imageSize)
    {
    }

    QSize Size() const { return size_; }
    // The image grew or shrank: the part that overlaps from the top-left corner is kept and any new
    // area is unselected.
    void Resize(QSize imageSize);

    bool IsEmpty() const { return region_.isEmpty(); }
    void Clear() { region_ = QRegion(); }
    // Rectangles are cut to the image; an empty one selects nothing.
    void Replace(const QRect& rect);
    void Add(const QRect& rect);
    void Subtract(const QRect& rect);
    void SetRegion(const QRegion& region);

    // The smallest rectangle holding every selected pixel (empty without a selection).
    QRect BoundingBox() const { return region_.boundingRect(); }
    bool IsSelected(int x, int y) const { return region_.contains(QPoint(x, y)); }
    // True when the selection is exactly its bounding box.
    bool IsRectangle() const { return region_.rectCount() == 1; }
    const QRegion& Region() const { return region_; }

    bool operator==(const TImgMask& other) const = default;

private:
    // QRect's intersection normalises a rectangle of negative size, which is empty and selects nothing.
    QRect Clip(const QRect& rect) const
    {
        return rect.isEmpty() ? QRect() : rect.intersected(QRect(QPoint(0, 0), size_));
    }

    QSize size_;
    QRegion region_;
};
