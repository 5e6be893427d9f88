/*
 * Paints the visible part of a 24-bit image through a QPainter, converting it to 32 bits on the
 * way. RowsOf describes the bitmap as a first row and a step, and PaintRows cuts the target to the
 * image. It writes straight into the painter's own image when DirectCanvas finds that possible,
 * and otherwise converts into the caller's buffer and draws that.
 */
#include "imaging/view/canvaspaint.h"

#include "imaging/core/kernels/torgb32.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>

namespace canvaspaint {

namespace {

// The 32-bit image the painter really draws on when pixels may be written straight into it, and
// the painter's whole-pixel translation in `shift`; null otherwise.
QImage* DirectCanvas(QPainter& painter, QPoint& shift)
{
    // The direct path bypasses the painter, so a clip set on it would be ignored; such painters
    // take the buffered path.
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* canvas = static_cast<QImage*>(device);
    const QImage::Format f = canvas->format();
    // Opaque pixels have the same bits in all three formats. A shared image is refused because
    // bits() would detach it.
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        || canvas->devicePixelRatio() != 1.0 || !canvas->isDetached())
        return nullptr;
    const QTransform t = painter.deviceTransform();
    // Scaling, rotation or a fractional offset would need resampling, which a plain row conversion
    // cannot do.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    shift = QPoint(int(t.dx()), int(t.dy()));
    return canvas;
}

} // namespace

ImageRows RowsOf(const TImgBitmap& image)
{
    if (image.IsEmpty())
        return {};
    // The step is negative when rows are stored bottom-up. A single row has no neighbour to
    // measure against.
    const std::ptrdiff_t step = image.Height() > 1 ? image.ScanLine(1) - image.ScanLine(0) : image.RowBytes();
    return {image.ScanLine(0), step, image.Width(), image.Height()};
}

Path PaintRows(QPainter& painter, const QRect& target, const ImageRows& image, QPoint origin, QImage& buffer)
{
    const QRect part = target & QRect(origin, QSize(image.width, image.height));
    if (part.isEmpty())
        return Path::Nothing;
    const kernels::Isa isa = kernels::ActiveIsa();
    auto source = [&](QPoint imagePixel) {
        return image.first + std::ptrdiff_t(imagePixel.y()) * image.step + std::ptrdiff_t(imagePixel.x()) * 3;
    };

    QPoint shift;
    if (QImage* canvas = DirectCanvas(painter, shift)) {
        // From here on the area is in canvas pixels, and subtracting shift and origin leads back
        // to the image: canvas x 105 with shift 5 and origin 40 is image column 60.
        QRegion area = QRegion(part.translated(shift)) & QRect(QPoint(0, 0), canvas->size());
        // An empty system clip means there is none, not that nothing may be painted.
        const QRegion clip = painter.paintEngine()->systemClip();
        if (!clip.isEmpty())
            area &= clip;
        const std::ptrdiff_t stride = canvas->bytesPerLine();
        std::uint8_t* bits = canvas->bits();
        for (const QRect& r : area)
            kernels::Bgr24ToRgb32(isa, source(r.topLeft() - shift - origin), image.step,
                                  bits + std::ptrdiff_t(r.y()) * stride + std::ptrdiff_t(r.x()) * 4, stride, r.width(),
                                  r.height());
        return Path::Direct;
    }

    // The buffer only grows, each side on its own, so repeated paints reuse it: 300 x 100 followed
    // by a 200 x 400 part gives 300 x 400.
    if (buffer.width() < part.width() || buffer.height() < part.height())
        buffer = QImage(std::max(buffer.width(), part.width()), std::max(buffer.height(), part.height()),
                        QImage::Format_RGB32);
    kernels::Bgr24ToRgb32(isa, source(part.topLeft() - origin), image.step, buffer.bits(), buffer.bytesPerLine(),
                          part.width(), part.height());
    // The source rectangle is needed because a larger buffer still holds older pixels beyond this
    // part.
    painter.drawImage(part.topLeft(), buffer, QRect(0, 0, part.width(), part.height()));
    return Path::Buffered;
}

} // namespace canvaspaint
