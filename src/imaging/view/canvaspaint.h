#pragma once
// Paints 24-bit image rows into a painter: the one place that writes into the painter's canvas.
//
// The fast way writes the converted pixels straight into the 32-bit image the painter draws on (the
// window's backing store, or the image a widget renders into), in one pass. It rests on how the
// raster engine exposes its device, which a Qt upgrade may change, so it is taken only when the
// painter is the raster engine on a detached 32-bit QImage with one device pixel per pixel, no clip
// of the painter's own and a whole-pixel translation. Otherwise (scaled screens, clipped or
// transformed painters, other engines) the exposed pixels are converted into a reused buffer and
// drawn with drawImage: slower, but only Qt's public drawing.

#include "imaging/core/bitmap.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>

namespace canvaspaint {

// Pixel rows as the image holds them: the step goes from one row to the next, negative bottom-up.
struct ImageRows {
    const std::uint8_t* first = nullptr; // row 0, the top one
    std::ptrdiff_t step = 0;
    int width = 0;
    int height = 0;
};

ImageRows RowsOf(const TImgBitmap& image);

enum class Path {
    Nothing,  // the target misses the image
    Direct,   // written into the painter's canvas
    Buffered, // converted into the buffer, then drawn
};

// Paints the pixels of `image` inside `target` (painter coordinates; the image's top-left pixel at
// `origin`). On the direct path only what the system clip lets through is written, so what is
// already on screen elsewhere stays. `buffer` is kept from call to call and grows to the largest
// target. Returns the path it took.
Path PaintRows(QPainter& painter, const QRect& target, const ImageRows& image, QPoint origin, QImage& buffer);

} // namespace canvaspaint
