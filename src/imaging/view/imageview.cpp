#include "imaging/view/imageview.h"

#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/viewgeometry.h"
#include "imaging/view/canvaspaint.h"
#include "imaging/view/imageviewaccessible.h"
#include "rtl/colors.h"
#include "rtl/rtl.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
const QString kBtnFace = QStringLiteral("clBtnFace");
// Grips are this many device-independent pixels from their centre to their edge.
constexpr int kGripRadius = 3;
constexpr double kGripTolerance = 4.0;
} // namespace

TImageView::TImageView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    doc_.SetBackground(palette().color(rtl::clBtnFace));
    connect(&doc_, &TImageDoc::imageChanged, this, &TImageView::OnImageChanged);
    connect(&doc_, &TImageDoc::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&doc_, &TImageDoc::selectionChanged, this, &TImageView::selectionChanged);
    imageviewaccessible::Attach(this);
}

TImageView::~TImageView() = default;

TImageDoc& TImageView::Doc()
{
    if (!hasImage_) {
        // Set first: whoever hears of the new image may ask for it again.
        hasImage_ = true;
        try {
            doc_.SetBlank(width(), height());
        } catch (...) {
            hasImage_ = false; // the next use tries again
            throw;
        }
    }
    return doc_;
}

TImageIO* TImageView::IO()
{
    TImageIO* io = Doc().IO();
    // The component is made on first use; the wait cursor is the window's business, not the core's.
    if (!io->OnBusy)
        io->OnBusy = [](bool busy) {
            if (busy)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QGuiApplication::restoreOverrideCursor();
        };
    return io;
}

void TImageView::setBackground(QColor color)
{
    backgroundSet_ = true;
    doc_.SetBackground(color);
    viewport()->update();
}

void TImageView::setBackground(const QString& name)
{
    if (name == kBtnFace) {
        backgroundSet_ = false;
        doc_.SetBackground(palette().color(rtl::clBtnFace));
        viewport()->update();
    } else {
        setBackground(QColor(name));
    }
}

void TImageView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !backgroundSet_) {
        doc_.SetBackground(palette().color(rtl::clBtnFace));
        viewport()->update();
    }
}

QString TImageView::BackgroundName() const
{
    return backgroundSet_ ? doc_.Background().name() : kBtnFace;
}

void TImageView::setLegacyBitmap(bool legacy)
{
    doc_.SetLegacyBitmap(legacy);
}

void TImageView::setMouseInteractGeneral(TMouseInteract interact)
{
    if (interact == mouseInteract_)
        return;
    mouseInteract_ = interact;
    if (!(interact & miSelect))
        unsetCursor();
    viewport()->update();
}

QPoint TImageView::ImageOrigin() const
{
    const TImgBitmap& image = doc_.ImgBitmap();
    return viewgeometry::ImageOrigin(viewport()->size(), QSize(image.Width(), image.Height()),
                                     QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void TImageView::OnImageChanged(const QRect& changed)
{
    const TImgBitmap& image = doc_.ImgBitmap();
    if (scrollSize_ != QSize(image.Width(), image.Height())) {
        // A new size moves the image and what is around it.
        UpdateScrollBars();
        viewport()->update();
    } else {
        viewport()->update(changed.translated(ImageOrigin()));
    }
    emit imageChanged();
}

void TImageView::UpdateScrollBars()
{
    const TImgBitmap& image = doc_.ImgBitmap();
    scrollSize_ = QSize(image.Width(), image.Height());
    // Decided on the whole area, not on the viewport as the bars left it: an image that fits
    // without bars gets none, even if bars were up before (or the view was not laid out yet).
    QSize port = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool across = scrollSize_.width() > port.width();
    const bool down =
        scrollSize_.height() > port.height() || (across && scrollSize_.height() > port.height() - barHeight);
    across = across || (down && scrollSize_.width() > port.width() - barWidth);
    port -= QSize(down ? barWidth : 0, across ? barHeight : 0);
    const QSize range = viewgeometry::ScrollRange(port, scrollSize_);
    horizontalScrollBar()->setRange(0, range.width());
    verticalScrollBar()->setRange(0, range.height());
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setPageStep(port.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void TImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (hasImage_)
        UpdateScrollBars();
}

void TImageView::scrollContentsBy(int dx, int dy)
{
    // Only the strip that scrolls into view is painted again.
    viewport()->scroll(dx, dy);
}

bool TImageView::viewportEvent(QEvent* event)
{
    // Painting and the mouse allocate (the blank image, regions). A failure is reported once the
    // event is over: a message box inside a paint event would paint again within it.
    try {
        return QAbstractScrollArea::viewportEvent(event);
    } catch (...) {
        const auto report = [error = std::current_exception()] { rtl::HandleException(error); };
        QMetaObject::invokeMethod(QCoreApplication::instance(), report, Qt::QueuedConnection);
        return true;
    }
}

void TImageView::paintEvent(QPaintEvent* event)
{
    const TImgBitmap& image = Doc().ImgBitmap();
    // The bitmap can be replaced behind the view's back (CopySelectionToBitmap into ImgBitmap()).
    if (scrollSize_ != QSize(image.Width(), image.Height()))
        UpdateScrollBars();
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QRect imageRect(ImageOrigin(), QSize(image.Width(), image.Height()));

    const QRegion around = QRegion(exposed) - imageRect;
    for (const QRect& r : around)
        painter.fillRect(r, Background());
    PaintImage(painter, exposed & imageRect);
    if (!doc_.Selection().IsEmpty())
        PaintSelection(painter);
}

void TImageView::PaintImage(QPainter& painter, const QRect& target)
{
    canvaspaint::PaintRows(painter, target, canvaspaint::RowsOf(doc_.ImgBitmap()), ImageOrigin(), paintBuffer_);
}

void TImageView::PaintSelection(QPainter& painter)
{
    // Drawn in the device pixels of whatever the painter paints on (the window's backing store, or
    // a grab of the view alone), on the same grid the image was drawn on: each edge of the selection
    // on the first device pixel of the image pixel after it.
    const QTransform toDevice = painter.deviceTransform();
    if (!toDevice.isInvertible() || toDevice.type() > QTransform::TxScale)
        return;
    const double ratio = toDevice.m11();
    const QPointF corner = toDevice.map(QPointF(ImageOrigin())) / ratio;
    const QPoint imageAt(qRound(corner.x()), qRound(corner.y()));
    QRegion device;
    for (const QRect& r : doc_.Selection().Region())
        device += viewgeometry::DeviceRect(r, imageAt, ratio);
    QPainterPath outline;
    outline.addRegion(device);
    // Through the middle of device pixels: the cosmetic pen then covers exactly the pixel column
    // or row that starts at each edge.
    outline = outline.simplified().translated(0.5, 0.5);
    painter.save();
    painter.setWorldTransform(toDevice.inverted());
    QPen pen(Qt::white, 0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    pen.setColor(Qt::black);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawPath(outline);

    if ((mouseInteract_ & miSelect) && doc_.Selection().IsRectangle()) {
        const QRect box = viewgeometry::DeviceRect(doc_.Selection().BoundingBox(), imageAt, ratio);
        const int radius = qRound(kGripRadius * ratio);
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::white);
        for (const auto& grip : selection::GripPoints(box)) {
            // Edge middles on the device pixel at or left of (above) the middle.
            const QPointF at(std::floor(grip.at.x()) + 0.5, std::floor(grip.at.y()) + 0.5);
            painter.drawRect(QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius));
        }
    }
    painter.restore();
}

QPoint TImageView::PixelUnder(const QMouseEvent* event) const
{
    // The window reports the pointer's exact place as the scene position; the viewport's own
    // position arrives rounded to whole device-independent pixels, which on a scaled screen is
    // up to half a pixel off. An event made by hand carries its local position in both.
    const QPoint viewportAt = viewport()->mapTo(viewport()->window(), QPoint(0, 0));
    const QPointF windowPos =
        event->scenePosition() == event->position() ? event->position() + QPointF(viewportAt) : event->scenePosition();
    return viewgeometry::ImagePixelAt(windowPos, viewportAt + ImageOrigin(), viewport()->devicePixelRatioF());
}

void TImageView::UpdateCursor(QPoint pixel)
{
    using namespace selection;
    const TImgMask& mask = doc_.Selection();
    unsigned grip = GripNone;
    if (!mask.IsEmpty())
        grip = GripAt(mask.BoundingBox(), QPointF(pixel), kGripTolerance);
    Qt::CursorShape shape = Qt::CrossCursor;
    if (grip == GripInside && mask.IsSelected(pixel.x(), pixel.y()))
        shape = Qt::SizeAllCursor;
    else if (mask.IsRectangle() && grip != GripNone && grip != GripInside) {
        const bool horizontal = grip & (GripLeft | GripRight);
        const bool vertical = grip & (GripTop | GripBottom);
        if (horizontal && vertical)
            shape = (grip == (GripLeft | GripTop) || grip == (GripRight | GripBottom)) ? Qt::SizeFDiagCursor
                                                                                       : Qt::SizeBDiagCursor;
        else
            shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    }
    viewport()->setCursor(shape);
}

// The drag takes the pixel shown under the pointer, so that it selects what the screen shows at
// every scale.
void TImageView::mousePressEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect) || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TImgBitmap& image = Doc().ImgBitmap();
    drag_.Press(doc_.Selection().Region(), QSize(image.Width(), image.Height()), QPointF(PixelUnder(event)),
                event->modifiers(), kGripTolerance);
    event->accept();
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (drag_.Active())
        doc_.SetSelection(drag_.Move(QPointF(PixelUnder(event)), event->modifiers()));
    else
        UpdateCursor(PixelUnder(event));
    event->accept();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect) || event->button() != Qt::LeftButton || !drag_.Active()) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint pixel = PixelUnder(event);
    doc_.SetSelection(drag_.Release(QPointF(pixel), event->modifiers()));
    UpdateCursor(pixel);
    event->accept();
}
