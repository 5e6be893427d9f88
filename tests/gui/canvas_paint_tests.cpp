// The paint path, pixel for pixel: image rows painted into a painter, straight into its canvas where
// that is allowed and through the buffer otherwise, with every row conversion this processor has.
// A Qt upgrade that changes what the direct path relies on shows here.

#include "guitest.h"
#include "paintcheck.h"

#include "imaging/core/kernels/isa.h"
#include "imaging/core/kernels/torgb32.h"
#include "imaging/view/canvaspaint.h"

#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <memory>

using namespace guitest;
using namespace paintcheck;
using canvaspaint::Path;

// Paints a patterned test image through canvaspaint::PaintRows and compares the whole canvas with
// a result worked out separately, one device pixel at a time. A data function lists the cases; the
// test function of the same name runs once per row and repeats it under each conversion that
// ConversionsHere returns. Each run starts from a canvas filled with kUntouched, so a pixel
// written outside the target shows up just as a wrong one inside does. The path PaintRows reports
// is checked before the pixels.
Q_DECLARE_METATYPE(canvaspaint::Path)
Q_DECLARE_METATYPE(TStorage)

namespace {

// What a painter set up as `setup` must leave in a canvas (device pixels of a 32-bit image): the
// image pixel under each device pixel's centre inside the target, the image and the clip, and the
// canvas's own colour everywhere else.
enum class Setup { Plain, Translated, Clipped, Scaled };

} // namespace

class CanvasPaint : public GuiTest {
    Q_OBJECT
public:
    CanvasPaint()
        : GuiTest(Begin::Empty)
    {
    }

private slots:
    void paintsExactlyTheTargetsPixels_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<qreal>("ratio");
        // An int carries the Setup value, since the metatypes declared above are Path and
        // TStorage; the test casts it back. QFETCH looks columns up by variable name, so these
        // names and the variables there must match.
        QTest::addColumn<int>("setup");
        QTest::addColumn<TStorage>("storage");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<Path>("path");
        const int rgb32 = QImage::Format_RGB32, argb = QImage::Format_ARGB32_Premultiplied;
        const int plain = int(Setup::Plain);
        // Widths around each conversion's steps and tails (4 and 8 pixels, 2 and 3 left over),
        // from sources that start at any byte of a pixel group.
        int n = 0;
        for (int width : {1, 2, 3, 5, 6, 7, 10, 11, 12, 13, 19, 40, 77}) {
            const TStorage storage = n % 2 ? TStorage::Legacy : TStorage::Modern;
            // The origin runs from 3 to -1 across and from 2 to 0 down, so the first source
            // column, 4 + n - origin.x(), changes with each width: 1 for n = 0, 9 for n = 4, 6 for
            // n = 5.
            const QPoint origin(3 - n % 5, 2 - n % 3);
            QTest::addRow("direct, %d wide", width) << (n % 3 ? rgb32 : argb) << 1.0 << plain << storage
                                                    << QRect(4 + n, 3 + n % 4, width, 9) << origin << Path::Direct;
            QTest::addRow("scaled screen, %d wide", width)
                << rgb32 << 2.0 << plain << storage << QRect(4 + n, 3, width, 7) << origin << Path::Buffered;
            ++n;
        }
        QTest::newRow("direct, whole image")
            << rgb32 << 1.0 << plain << TStorage::Legacy << QRect(0, 0, 160, 100) << QPoint(5, 4) << Path::Direct;
        // The image covers x 20 to 179 and y 10 to 109, so 160 by 60 pixels from (20, 50) are
        // painted and the rest of the target keeps the canvas's colour.
        QTest::newRow("direct, target past the image")
            << rgb32 << 1.0 << plain << TStorage::Modern << QRect(-10, 50, 300, 80) << QPoint(20, 10) << Path::Direct;
        QTest::newRow("direct, translated painter") << argb << 1.0 << int(Setup::Translated) << TStorage::Legacy
                                                    << QRect(2, 3, 61, 40) << QPoint(-7, 1) << Path::Direct;
        QTest::newRow("painter with its own clip") << rgb32 << 1.0 << int(Setup::Clipped) << TStorage::Modern
                                                   << QRect(0, 0, 150, 90) << QPoint(0, 0) << Path::Buffered;
        QTest::newRow("clip on a scaled screen") << argb << 2.0 << int(Setup::Clipped) << TStorage::Legacy
                                                 << QRect(1, 1, 99, 70) << QPoint(1, 0) << Path::Buffered;
        QTest::newRow("scaled painter") << rgb32 << 1.0 << int(Setup::Scaled) << TStorage::Legacy << QRect(3, 2, 45, 30)
                                        << QPoint(1, 1) << Path::Buffered;
        QTest::newRow("target misses the image")
            << rgb32 << 1.0 << plain << TStorage::Modern << QRect(170, 0, 20, 20) << QPoint(0, 0) << Path::Nothing;
    }

    void paintsExactlyTheTargetsPixels()
    {
        QFETCH(int, format);
        QFETCH(qreal, ratio);
        QFETCH(int, setup);
        QFETCH(TStorage, storage);
        QFETCH(QRect, target);
        QFETCH(QPoint, origin);
        QFETCH(Path, path);
        const TImgBitmap image = testimages::Pattern(160, 100, storage);
        const QSize logical(200, 120);
        const QPoint shift = Setup(setup) == Setup::Translated ? QPoint(9, -2) : QPoint();
        const qreal scale = Setup(setup) == Setup::Scaled ? 2.0 : 1.0;
        // A case without a clip gets a rectangle far larger than the canvas, which leaves the
        // intersection below unchanged.
        const QRect clip = Setup(setup) == Setup::Clipped ? QRect(17, 5, 41, 33) : QRect(-1000, -1000, 3000, 3000);

        for (kernels::Isa isa : ConversionsHere()) {
            const kernels::ForcedIsa forced(isa);
            QImage canvas((QSizeF(logical) * ratio).toSize(), QImage::Format(format));
            canvas.setDevicePixelRatio(ratio);
            canvas.fill(kUntouched);
            QImage buffer;
            Path took;
            {
                // The painter lives in its own block so that it has finished with the canvas
                // before the pixels are read.
                QPainter painter(&canvas);
                painter.translate(shift);
                painter.scale(scale, scale);
                if (Setup(setup) == Setup::Clipped)
                    painter.setClipRect(clip);
                took = canvaspaint::PaintRows(painter, target, canvaspaint::RowsOf(image), origin, buffer);
            }
            QCOMPARE(took, path);
            // Held in the painter's logical coordinates, like target and origin; the loop brings
            // each device pixel back into them.
            const QRect painted = target & QRect(origin, QSize(image.Width(), image.Height())) & clip;
            const qreal perPixel = ratio * scale;
            for (int dy = 0; dy < canvas.height(); ++dy)
                for (int dx = 0; dx < canvas.width(); ++dx) {
                    // Undoes the painter's transform from the pixel's centre: ratio first, then
                    // shift, then scale. At ratio 2, dx = 5 gives 5.5 / 2 = 2.75, so logical pixel
                    // 2. The floor matters left of a translated origin: dx = 0 with a shift of 9
                    // gives -8.5, which is pixel -9, where a plain cast would give -8.
                    const QPoint pixel(int(std::floor(((dx + 0.5) / ratio - shift.x()) / scale)),
                                       int(std::floor(((dy + 0.5) / ratio - shift.y()) / scale)));
                    const QRgb want = painted.contains(pixel)
                        ? ColourAt(image, pixel.x() - origin.x(), pixel.y() - origin.y())
                        : kUntouched;
                    // QImage::pixel returns unpremultiplied ARGB for both formats, with full alpha
                    // for RGB32, so one comparison serves both.
                    if (canvas.pixel(dx, dy) != want)
                        QFAIL(qPrintable(QStringLiteral("%1: device pixel (%2, %3) is %4, not %5 (%6 a pixel)")
                                             .arg(kernels::Name(isa))
                                             .arg(dx)
                                             .arg(dy)
                                             .arg(canvas.pixel(dx, dy), 8, 16)
                                             .arg(want, 8, 16)
                                             .arg(perPixel)));
                }
        }
    }
};

GUI_TEST_MAIN(CanvasPaint)

#include "canvas_paint_tests.moc"
