#include "imaging/view/imageview.h"

#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/viewgeometry.h"
#include "rtl/colors.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    doc_.IO()->OnBusy = [](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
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

QPointF TImageView::ViewToImage(QPointF viewportPos) const
{
    return viewgeometry::ViewToImage(viewportPos, ImageOrigin());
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
    const QSize range = viewgeometry::ScrollRange(viewport()->size(), scrollSize_);
    horizontalScrollBar()->setRange(0, range.width());
    verticalScrollBar()->setRange(0, range.height());
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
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

namespace {

// One row of 24-bit pixels (blue, green, red) to opaque 32-bit ones (0xFFRRGGBB), four at a time
// from three 32-bit loads.
void ToRgb32Scalar(const std::uint8_t* s, QRgb* d, int count)
{
    int x = 0;
    for (; x + 4 <= count; x += 4, s += 12, d += 4) {
        std::uint32_t w0, w1, w2;
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + 4, 4);
        std::memcpy(&w2, s + 8, 4);
        d[0] = 0xFF000000u | (w0 & 0xFFFFFFu);
        d[1] = 0xFF000000u | (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        d[2] = 0xFF000000u | (w1 >> 16) | ((w2 & 0xFFu) << 16);
        d[3] = 0xFF000000u | (w2 >> 8);
    }
    for (; x < count; ++x, s += 3)
        *d++ = 0xFF000000u | (QRgb(s[2]) << 16) | (QRgb(s[1]) << 8) | QRgb(s[0]);
}

#if defined(__x86_64__)
// Four pixels a shuffle. A 16-byte load reads 4 bytes beyond its 4 pixels, so it stops 2 pixels
// before the row's end and the scalar loop does the rest.
__attribute__((target("ssse3"))) void ToRgb32Ssse3(const std::uint8_t* s, QRgb* d, int count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 6 <= count; x += 4, s += 12, d += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
    ToRgb32Scalar(s, d, count - x);
}

// Eight pixels a shuffle: the 24 bytes are spread over both 128-bit lanes first, since a byte
// shuffle does not cross lanes. A 32-byte load reads 8 bytes beyond its pixels, so it stops
// 3 pixels before the row's end.
__attribute__((target("avx2"))) void ToRgb32Avx2(const std::uint8_t* s, QRgb* d, int count)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 11 <= count; x += 8, s += 24, d += 8) {
        const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
    ToRgb32Ssse3(s, d, count - x);
}
#endif

void ToRgb32(const std::uint8_t* s, QRgb* d, int count)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        ToRgb32Avx2(s, d, count);
        return;
    }
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        ToRgb32Ssse3(s, d, count);
        return;
    }
#endif
    ToRgb32Scalar(s, d, count);
}

// The 32-bit image the painter really draws on (the backing store, or the image a widget renders
// into) when pixels may be written straight into it: raster engine, no clip of the painter's own,
// whole-pixel translation only, one device pixel per pixel. Null otherwise.
QImage* DirectCanvas(QPainter& painter, QPoint& shift)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* canvas = static_cast<QImage*>(device);
    const QImage::Format f = canvas->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        || canvas->devicePixelRatio() != 1.0 || !canvas->isDetached())
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    shift = QPoint(int(t.dx()), int(t.dy()));
    return canvas;
}

} // namespace

void TImageView::PaintImage(QPainter& painter, const QRect& target)
{
    if (target.isEmpty())
        return;
    const TImgBitmap& image = doc_.ImgBitmap();
    const QPoint origin = ImageOrigin();

    // Straight into the canvas: one pass, and only the pixels the system clip lets through, so that
    // what is already on screen (the selection outline) stays where nothing was exposed.
    QPoint shift;
    if (QImage* canvas = DirectCanvas(painter, shift)) {
        QRegion area = QRegion(target.translated(shift)) & QRect(QPoint(0, 0), canvas->size());
        const QRegion clip = painter.paintEngine()->systemClip();
        if (!clip.isEmpty())
            area &= clip;
        const std::ptrdiff_t stride = canvas->bytesPerLine();
        std::uint8_t* bits = canvas->bits();
        for (const QRect& r : area) {
            const QPoint source = r.topLeft() - shift - origin;
            for (int y = 0; y < r.height(); ++y)
                ToRgb32(image.ScanLine(source.y() + y) + std::ptrdiff_t(source.x()) * 3,
                        reinterpret_cast<QRgb*>(bits + std::ptrdiff_t(r.y() + y) * stride) + r.x(), r.width());
        }
        return;
    }

    // Otherwise the exposed part, converted into a reused 32-bit buffer: the format the raster
    // engine draws without a conversion of its own.
    if (paintBuffer_.width() < target.width() || paintBuffer_.height() < target.height())
        paintBuffer_ = QImage(std::max(paintBuffer_.width(), target.width()),
                              std::max(paintBuffer_.height(), target.height()), QImage::Format_RGB32);
    const QPoint source = target.topLeft() - origin;
    for (int r = 0; r < target.height(); ++r)
        ToRgb32(image.ScanLine(source.y() + r) + std::ptrdiff_t(source.x()) * 3,
                reinterpret_cast<QRgb*>(paintBuffer_.scanLine(r)), target.width());
    painter.drawImage(target.topLeft(), paintBuffer_, QRect(0, 0, target.width(), target.height()));
}

void TImageView::PaintSelection(QPainter& painter)
{
    const QPoint origin = ImageOrigin();
    QPainterPath outline;
    outline.addRegion(doc_.Selection().Region().translated(origin));
    outline = outline.simplified();
    // Outlines run on the pixel edges; a half-pixel shift puts the cosmetic pen on whole pixels.
    painter.save();
    painter.translate(-0.5, -0.5);
    QPen pen(Qt::white, 0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    pen.setColor(Qt::black);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawPath(outline);
    painter.restore();

    if (!(mouseInteract_ & miSelect) || !doc_.Selection().IsRectangle())
        return;
    const QRect box = doc_.Selection().BoundingBox().translated(origin);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    for (const auto& grip : selection::GripPoints(box))
        painter.drawRect(QRectF(grip.at.x() - kGripRadius, grip.at.y() - kGripRadius, 2 * kGripRadius,
                                2 * kGripRadius));
}

void TImageView::UpdateCursor(QPointF viewportPos)
{
    using namespace selection;
    const TImgMask& mask = doc_.Selection();
    unsigned grip = GripNone;
    if (!mask.IsEmpty())
        grip = GripAt(mask.BoundingBox(), ViewToImage(viewportPos), kGripTolerance);
    Qt::CursorShape shape = Qt::CrossCursor;
    if (grip == GripInside && mask.IsSelected(PixelAt(ViewToImage(viewportPos)).x(),
                                              PixelAt(ViewToImage(viewportPos)).y()))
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

void TImageView::mousePressEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect) || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TImgBitmap& image = Doc().ImgBitmap();
    drag_.Press(doc_.Selection().Region(), QSize(image.Width(), image.Height()),
                ViewToImage(event->position()), event->modifiers(), kGripTolerance);
    event->accept();
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (drag_.Active())
        doc_.SetSelection(drag_.Move(ViewToImage(event->position()), event->modifiers()));
    else
        UpdateCursor(event->position());
    event->accept();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(mouseInteract_ & miSelect) || event->button() != Qt::LeftButton || !drag_.Active()) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    doc_.SetSelection(drag_.Release(ViewToImage(event->position()), event->modifiers()));
    UpdateCursor(event->position());
    event->accept();
}
