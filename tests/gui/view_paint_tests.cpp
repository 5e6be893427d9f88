// The paint path of the real view, pixel for pixel, rendered and through the window's backing
// store.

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

Q_DECLARE_METATYPE(canvaspaint::Path)
Q_DECLARE_METATYPE(TStorage)

namespace {

} // namespace

// The real view over a picture larger than itself, in both storages and with each conversion.
class ViewPaint : public GuiTest {
    Q_OBJECT

private slots:
    void storages_data()
    {
        QTest::addColumn<TStorage>("storage");
        QTest::newRow("modern") << TStorage::Modern;
        QTest::newRow("legacy") << TStorage::Legacy;
    }

    // Rendered into an image of its own size: one device pixel per pixel, so the direct path, at
    // scroll offsets that leave every conversion a different tail on the right.
    void renderShowsTheScrolledPixels_data() { storages_data(); }
    void renderShowsTheScrolledPixels()
    {
        QFETCH(TStorage, storage);
        TImageView view;
        view.setLegacyBitmap(storage == TStorage::Legacy);
        view.Doc().SetImage(testimages::Pattern(901, 707, storage));
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const TImgBitmap& image = view.ImgBitmap();
        for (kernels::Isa isa : ConversionsHere()) {
            const kernels::ForcedIsa forced(isa);
            for (const QPoint scroll : {QPoint(0, 0), QPoint(101, 53), QPoint(102, 7), QPoint(601, 507)}) {
                view.horizontalScrollBar()->setValue(scroll.x());
                view.verticalScrollBar()->setValue(scroll.y());
                QCoreApplication::processEvents();
                QCOMPARE(view.ImageOrigin(), -scroll);
                QImage shot(view.viewport()->size(), QImage::Format_RGB32);
                shot.fill(kUntouched);
                view.viewport()->render(&shot);
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        if (shot.pixel(x, y) != ColourAt(image, x + scroll.x(), y + scroll.y()))
                            QFAIL(qPrintable(QStringLiteral("%1, scrolled to %2, %3: wrong at %4, %5")
                                                 .arg(kernels::Name(isa))
                                                 .arg(scroll.x())
                                                 .arg(scroll.y())
                                                 .arg(x)
                                                 .arg(y)));
            }
        }
    }

    // Painting part of the view writes only that part: what is already there elsewhere stays.
    void renderOfARegionWritesOnlyThatRegion()
    {
        TImageView view;
        view.Doc().SetImage(testimages::Pattern(400, 300));
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRegion part = QRegion(13, 7, 51, 40) | QRegion(100, 90, 9, 30);
        QImage shot(view.viewport()->size(), QImage::Format_RGB32);
        shot.fill(kUntouched);
        view.viewport()->render(&shot, part.boundingRect().topLeft(), part);
        const QPoint origin = view.ImageOrigin();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb want = part.contains(QPoint(x, y))
                    ? ColourAt(view.ImgBitmap(), x - origin.x(), y - origin.y())
                    : kUntouched;
                if (shot.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("wrong at %1, %2").arg(x).arg(y)));
            }
    }

    // The main view in its window, as the screen shows it after each scroll: only the strip that
    // scrolled in is painted again, into the backing store (directly at one device pixel per pixel,
    // through the buffer on a scaled screen). Every device pixel is checked.
    void windowShowsTheScrolledPixels_data() { storages_data(); }
    void windowShowsTheScrolledPixels()
    {
        QFETCH(TStorage, storage);
        TMainWin* win = bench->win;
        TImageView* view = win->img1;
        view->setLegacyBitmap(storage == TStorage::Legacy);
        view->Doc().SetImage(testimages::Pattern(1501, 1203, storage));
        QCoreApplication::processEvents();
        const TImgBitmap& image = view->ImgBitmap();
        for (const QPoint scroll : {QPoint(0, 0), QPoint(37, 0), QPoint(37, 29), QPoint(400, 300), QPoint(399, 301)}) {
            view->horizontalScrollBar()->setValue(scroll.x());
            view->verticalScrollBar()->setValue(scroll.y());
            QCoreApplication::processEvents();
            // The backing store's own pixels from its top-left corner. On the offscreen platform of
            // Qt 6.4 a scaled window's grab holds only as many device pixels as the window has
            // logical ones: the part of the view inside them is checked.
            const QImage shot = win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const qreal ratio = win->devicePixelRatioF();
            const QPoint at = view->viewport()->mapTo(win, QPoint(0, 0));
            const QSize size = view->viewport()->size();
            const QRect device = QRect(QPointF(at * ratio).toPoint(), (QSizeF(size) * ratio).toSize()) & shot.rect();
            QVERIFY(device.width() >= 300 && device.height() >= 300);
            for (int dy = device.top(); dy <= device.bottom(); ++dy)
                for (int dx = device.left(); dx <= device.right(); ++dx) {
                    const int x = int(std::floor((dx + 0.5) / ratio)) - at.x();
                    const int y = int(std::floor((dy + 0.5) / ratio)) - at.y();
                    if (shot.pixel(dx, dy) != ColourAt(image, x + scroll.x(), y + scroll.y()))
                        QFAIL(qPrintable(QStringLiteral("scrolled to %1, %2: wrong at view pixel %3, %4")
                                             .arg(scroll.x())
                                             .arg(scroll.y())
                                             .arg(x)
                                             .arg(y)));
                }
        }
    }
};

GUI_TEST_MAIN(ViewPaint)

#include "view_paint_tests.moc"
