// The main view on a scaled screen (QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS): the picture stays at
// 100 % of its pixels in device-independent pixels, and the mouse selects what the screen shows.
//
// The pointer is placed on device pixels and reported the way the window system reports it, so the
// rounding Qt applies on the way to the widgets happens here as it does for a user. What the
// selection should be is read from a grab of the window as drawn, not from the view's geometry.

#include "guitest.h"

#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace guitest;

namespace {

qreal ExpectedRatio()
{
    qreal ratio = 1.0;
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && factor > 0)
        ratio *= factor;
    // One screen here: the list's first entry is its factor.
    const qreal screen = qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").section(QLatin1Char(';'), 0, 0).toDouble(&ok);
    if (ok && screen > 0)
        ratio *= screen;
    return ratio;
}

// The window's backing store, device pixel for device pixel. On the offscreen platform of Qt 6.4 a
// scaled window's grab holds only as many device pixels as the window has logical ones; the
// pixels the tests look at lie within them.
QImage Shot(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The image pixel a device pixel shows, read back from the test pattern's colours (blue is the
// column, green the row, red a mix of both, for columns and rows below 256); none where it shows
// anything else.
std::optional<QPoint> ShownAt(const QImage& shot, QPoint device)
{
    if (!shot.rect().contains(device))
        return std::nullopt;
    const QRgb c = shot.pixel(device);
    const int x = qBlue(c), y = qGreen(c);
    if (qRed(c) != std::uint8_t((x ^ y) + (x * 7 + y * 3) / 16))
        return std::nullopt;
    return QPoint(x, y);
}

// The first device pixel of `shot`, along the device row `row`, that shows image column `x`.
int FirstColumnShowing(const QImage& shot, int row, int x)
{
    for (int d = 0; d < shot.width(); ++d)
        if (const auto p = ShownAt(shot, QPoint(d, row)); p && p->x() == x)
            return d;
    return -1;
}
int FirstRowShowing(const QImage& shot, int column, int y)
{
    for (int d = 0; d < shot.height(); ++d)
        if (const auto p = ShownAt(shot, QPoint(column, d)); p && p->y() == y)
            return d;
    return -1;
}

bool IsOutline(QRgb c)
{
    return c == qRgb(255, 255, 255) || c == qRgb(0, 0, 0);
}

QString Text(const QRect& r)
{
    return QStringLiteral("%1, %2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class HighDpi : public GuiTest {
    Q_OBJECT
public:
    HighDpi()
        : GuiTest(Begin::WithBench, Palette::Fixed)
    {
    }

private:
    QImage picture; // the window as drawn with the pattern and no selection
    qreal ratio = 1.0;

    // One mouse event as the window system sends it, at a device position in the window: Qt divides
    // it by the scale on its way in.
    void Send(QEvent::Type type, QPointF device, Qt::MouseButtons buttons, Qt::MouseButton button)
    {
        static int timestamp = 1000000;
        timestamp += 1000; // presses this far apart are never a double click
        QWindow* window = win->windowHandle();
        const QPointF local = device / ratio; // qt_handleMouseEvent multiplies by the scale again
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), buttons, button, type, Qt::NoModifier,
                            timestamp);
    }
    // A left-button drag from one device position to another, with two moves on the way.
    void DeviceDrag(QPointF from, QPointF to)
    {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, Qt::NoButton);
        Send(QEvent::MouseMove, to, Qt::LeftButton, Qt::NoButton);
        Send(QEvent::MouseButtonRelease, to, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The first device pixel showing an image pixel, in the picture as drawn.
    QPoint FirstDevicePixel(QPoint pixel) const
    {
        // Any row and column through the image will do: the grid is the same along each.
        const int x = FirstColumnShowing(picture, DeviceRowThroughImage(), pixel.x());
        const int y = FirstRowShowing(picture, DeviceColumnThroughImage(), pixel.y());
        return QPoint(x, y);
    }
    int DeviceRowThroughImage() const
    {
        const QPoint at = view->viewport()->mapTo(win, view->ImageOrigin());
        return int(std::floor((at.y() + 100.5) * ratio));
    }
    int DeviceColumnThroughImage() const
    {
        const QPoint at = view->viewport()->mapTo(win, view->ImageOrigin());
        return int(std::floor((at.x() + 100.5) * ratio));
    }

    // Where the outline of a rectangle selection or its corner grips are off its edges in the
    // window as drawn now: each edge on the first device pixel of the image pixel after it (the
    // first selected column for the left edge, the first column past the selection for the right
    // one), the device pixels beside it as the picture has them, checked a quarter and three
    // quarters along each side, away from the grips. Empty when they sit right.
    QString OutlineOffEdges(const QRect& selected) const
    {
        const QImage now = Shot(win);
        const QPoint first = FirstDevicePixel(selected.topLeft());
        const QPoint past = FirstDevicePixel(selected.bottomRight() + QPoint(1, 1));
        const auto check = [&](QPoint at, const char* edge) -> QString {
            const bool across = QByteArray(edge) == "left" || QByteArray(edge) == "right";
            const QPoint step = across ? QPoint(1, 0) : QPoint(0, 1);
            if (!IsOutline(now.pixel(at)))
                return QStringLiteral("no outline on the %1 edge at device %2, %3").arg(edge).arg(at.x()).arg(at.y());
            for (const QPoint beside : {at - step, at + step})
                if (now.pixel(beside) != picture.pixel(beside))
                    return QStringLiteral("the %1 edge's outline spills onto device %2, %3")
                        .arg(edge)
                        .arg(beside.x())
                        .arg(beside.y());
            return {};
        };
        // Each corner's grip is a white square with a black border, centred on the device pixel
        // where the corner's two edges meet.
        for (const QPoint corner : {first, QPoint(past.x(), first.y()), past, QPoint(first.x(), past.y())}) {
            if (now.pixel(corner) != qRgb(255, 255, 255))
                return QStringLiteral("no grip on the corner at device %1, %2").arg(corner.x()).arg(corner.y());
            int reach[4] = {0, 0, 0, 0}; // to the border: left, right, up, down
            const QPoint steps[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                QPoint at = corner;
                while (reach[k] < 40 && now.pixel(at) != qRgb(0, 0, 0)) {
                    at += steps[k];
                    ++reach[k];
                }
            }
            if (reach[0] != reach[1] || reach[2] != reach[3] || reach[0] != reach[2] || reach[0] < 2 || reach[0] >= 40)
                return QStringLiteral("the grip at device %1, %2 is not centred on it (border %3, %4, %5, %6 away)")
                    .arg(corner.x())
                    .arg(corner.y())
                    .arg(reach[0])
                    .arg(reach[1])
                    .arg(reach[2])
                    .arg(reach[3]);
        }
        for (const double along : {0.25, 0.75}) {
            const int row =
                FirstRowShowing(picture, DeviceColumnThroughImage(), selected.top() + int(selected.height() * along));
            const int column =
                FirstColumnShowing(picture, DeviceRowThroughImage(), selected.left() + int(selected.width() * along));
            for (const QString& problem :
                 {check(QPoint(first.x(), row), "left"), check(QPoint(past.x(), row), "right"),
                  check(QPoint(column, first.y()), "top"), check(QPoint(column, past.y()), "bottom")})
                if (!problem.isEmpty())
                    return problem;
        }
        return {};
    }

    // The image pixel under a device position in the picture as drawn; fails the test outside it.
    QPoint Shown(QPointF device) const
    {
        const auto p = ShownAt(picture, QPoint(int(std::floor(device.x())), int(std::floor(device.y()))));
        if (!p)
            qFatal("device %g, %g shows no image pixel", device.x(), device.y());
        return *p;
    }

    // The pixels a drag between the pixels shown under the press and the release spans.
    static QRect Between(QPoint a, QPoint b)
    {
        return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
    }

    void SetUp() override
    {
        ratio = ExpectedRatio();
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), 640);
    }

private slots:
    void imageShownAtFullSize()
    {
        QCOMPARE(view->viewport()->devicePixelRatioF(), ratio);
        // Sizes and the image's place do not depend on the scale.
        QCOMPARE(view->viewport()->size(), QSize(785, 593));
        QCOMPARE(view->ImageOrigin(), QPoint((785 - 640) / 2, (593 - 480) / 2));

        const QPixmap shot = view->viewport()->grab();
        QCOMPARE(shot.devicePixelRatio(), ratio);
        const QImage device = shot.toImage();
        QCOMPARE(device.size(), (QSizeF(785, 593) * ratio).toSize());

        // The device pixel under the centre of each image pixel shows that pixel; one pixel
        // beyond the image's edges shows the background.
        const TImgBitmap& image = view->ImgBitmap();
        const auto deviceAt = [&](QPoint pixel) {
            const QPoint p = ViewPos(view, pixel);
            return QPoint(int(std::floor((p.x() + 0.5) * ratio)), int(std::floor((p.y() + 0.5) * ratio)));
        };
        for (const QPoint pixel : {QPoint(0, 0), QPoint(10, 20), QPoint(109, 69), QPoint(321, 243), QPoint(639, 0),
                                   QPoint(0, 479), QPoint(639, 479)}) {
            const Pixel want = PixelAt(image, pixel.x(), pixel.y());
            const QColor got = device.pixelColor(deviceAt(pixel));
            QVERIFY2(
                got == QColor(want[2], want[1], want[0]),
                qPrintable(
                    QStringLiteral("image pixel (%1, %2) shows as %3").arg(pixel.x()).arg(pixel.y()).arg(got.name())));
        }
        for (const QPoint pixel : {QPoint(-1, -1), QPoint(640, 479), QPoint(639, 480)})
            QCOMPARE(device.pixelColor(deviceAt(pixel)), kButtonFace);
    }

    // A drag from the first device pixel of one image pixel to that of another, through the
    // window, selects the pixels between, and "Test Proc" reports that many.
    void dragSelectsThePixelsBetween_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("selected");
        QTest::newRow("down right") << QPoint(10, 20) << QPoint(110, 70) << QRect(10, 20, 100, 50);
        QTest::newRow("up left") << QPoint(301, 203) << QPoint(250, 150) << QRect(250, 150, 51, 53);
        QTest::newRow("one pixel") << QPoint(33, 47) << QPoint(34, 48) << QRect(33, 47, 1, 1);
    }
    void dragSelectsThePixelsBetween()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, selected);
        view->Doc().SetImage(testimages::Pattern(640, 480));
        QCoreApplication::processEvents();
        picture = Shot(win);
        Click(win->btn3);
        // The first device pixel of each: past the grab's reach (and where the pattern repeats, from
        // 256 on) the painter's grid, the pixel at window coordinate c starting on device pixel
        // floor(c r + 1/2), which is checked against the grab where it reaches.
        QPointF ends[2];
        for (int i = 0; i < 2; ++i) {
            const QPoint pixel = i == 0 ? from : to;
            const QPoint at = view->viewport()->mapTo(win, view->ImageOrigin()) + pixel;
            const QPoint first(int(std::floor(at.x() * ratio + 0.5)), int(std::floor(at.y() * ratio + 0.5)));
            if (pixel.x() < 256 && pixel.y() < 256 && first.x() < picture.width() && first.y() < picture.height())
                QCOMPARE(first, FirstDevicePixel(pixel));
            ends[i] = QPointF(first) + QPointF(0.5, 0.5);
        }
        DeviceDrag(ends[0], ends[1]);
        QCOMPARE(view->Selection().Region(), QRegion(selected));
        QVERIFY(TestProc(win));
        QCOMPARE(RegionRow1(win),
                 QStringList({"0", QString::number(selected.width()), "0", QString::number(selected.height())}));
    }

    // One end of a drag on every device pixel across five image pixels (diagonally, so both
    // axes go through every phase of the grid), the other end fixed: each time the selection spans
    // exactly the pixels the screen shows between the two, and its outline sits on its edges.
    void everyDevicePixel_data()
    {
        QTest::addColumn<bool>("pressMoves"); // which end goes over the device pixels
        QTest::addColumn<QPoint>("around");   // the image pixel that end starts on
        QTest::addColumn<QPoint>("other");    // the image pixel the other end is on
        QTest::addColumn<QPoint>("scroll");   // the scroll bars, on a picture larger than the view
        const QPoint centred(-1, -1);
        QTest::newRow("press, drag down right") << true << QPoint(20, 21) << QPoint(70, 66) << centred;
        QTest::newRow("release, dragged down right") << false << QPoint(60, 55) << QPoint(20, 21) << centred;
        QTest::newRow("press, drag up left") << true << QPoint(60, 55) << QPoint(10, 12) << centred;
        QTest::newRow("release, dragged up left") << false << QPoint(11, 13) << QPoint(50, 49) << centred;
        QTest::newRow("scrolled, press") << true << QPoint(60, 51) << QPoint(110, 96) << QPoint(37, 29);
        QTest::newRow("scrolled, release") << false << QPoint(101, 90) << QPoint(50, 47) << QPoint(37, 29);
    }
    void everyDevicePixel()
    {
        QFETCH(bool, pressMoves);
        QFETCH(QPoint, around);
        QFETCH(QPoint, other);
        QFETCH(QPoint, scroll);
        if (scroll.x() < 0) {
            view->Doc().SetImage(testimages::Pattern(640, 480));
        } else {
            view->Doc().SetImage(testimages::Pattern(1500, 1200));
            QCoreApplication::processEvents();
            view->horizontalScrollBar()->setValue(scroll.x());
            view->verticalScrollBar()->setValue(scroll.y());
            QCOMPARE(view->ImageOrigin(), -scroll);
        }
        QCoreApplication::processEvents();
        picture = Shot(win);
        Click(win->btn3);

        const QPoint start = FirstDevicePixel(around - QPoint(1, 1));
        const QPoint end = FirstDevicePixel(around + QPoint(4, 4));
        QVERIFY(start.x() >= 0 && start.y() >= 0 && end.x() > start.x() && end.y() > start.y());
        const QPointF fixed = QPointF(FirstDevicePixel(other)) + QPointF(0.5, 0.5);
        for (int i = 0; i < std::max(end.x() - start.x(), end.y() - start.y()); ++i) {
            // On the device pixel's corner, as the X server reports a pointer.
            const QPointF moving(start.x() + i, start.y() + i);
            const QPointF from = pressMoves ? moving : fixed;
            const QPointF to = pressMoves ? fixed : moving;
            const QRect want = Between(Shown(from), Shown(to));
            view->SetSelection(QRegion()); // a press inside the last one would move it
            DeviceDrag(from, to);
            const QRegion got = view->Selection().Region();
            QVERIFY2(got == QRegion(want),
                     qPrintable(QStringLiteral("device %1, %2: selected %3, the screen shows %4")
                                    .arg(moving.x())
                                    .arg(moving.y())
                                    .arg(Text(got.boundingRect()), Text(want))));
            const QString off = OutlineOffEdges(want);
            QVERIFY2(off.isEmpty(),
                     qPrintable(QStringLiteral("device %1, %2: ").arg(moving.x()).arg(moving.y()) + off));
        }
    }

    // Every grip of the box (20, 20) - (60, 50) on screen: a white square with a black border,
    // centred on its device pixel (a corner's, or the one at or left of / above an edge's middle),
    // its border 3 device-independent pixels out, in device pixels at the scale, rounded.
    void gripsDrawnAtTheScale()
    {
        static const std::pair<qreal, int> radii[] = {{1.0, 3}, {1.25, 4}, {1.5, 5}, {1.75, 5}, {2.0, 6}};
        int radius = 0;
        for (const auto& [scale, r] : radii)
            if (qFuzzyCompare(scale, ratio))
                radius = r;
        QVERIFY2(radius > 0, qPrintable(QStringLiteral("no grip size for the scale %1").arg(ratio)));
        view->Doc().SetImage(testimages::Pattern(640, 480));
        QCoreApplication::processEvents();
        picture = Shot(win);
        Click(win->btn3);
        const QRect box(20, 20, 40, 30);
        view->SetSelection(QRegion(box));
        QCoreApplication::processEvents();
        const QImage now = Shot(win);
        const QPoint first = FirstDevicePixel(box.topLeft());
        const QPoint past = FirstDevicePixel(box.bottomRight() + QPoint(1, 1));
        const int xs[] = {first.x(), (first.x() + past.x()) / 2, past.x()};
        const int ys[] = {first.y(), (first.y() + past.y()) / 2, past.y()};
        for (const int x : xs)
            for (const int y : ys) {
                if (x == xs[1] && y == ys[1])
                    continue; // the middle of the box has no grip
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const bool border = std::abs(dx) == radius || std::abs(dy) == radius;
                        const QRgb want = border ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                        QVERIFY2(now.pixel(x + dx, y + dy) == want,
                                 qPrintable(QStringLiteral("grip at device %1, %2: device %3, %4 is %5, not the %6")
                                                .arg(x)
                                                .arg(y)
                                                .arg(x + dx)
                                                .arg(y + dy)
                                                .arg(QColor(now.pixel(x + dx, y + dy)).name(),
                                                     border ? QStringLiteral("border") : QStringLiteral("inside"))));
                    }
                // Nothing of the grip one device pixel further out, beyond the corner's border.
                for (const QPoint out :
                     {QPoint(x - radius - 1, y - radius - 1), QPoint(x + radius + 1, y + radius + 1)})
                    QVERIFY2(now.pixel(out) == picture.pixel(out),
                             qPrintable(QStringLiteral("grip at device %1, %2 reaches device %3, %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(out.x())
                                            .arg(out.y())));
            }
    }

    // A grip is hit from the image pixels within 4 of its edge, at every scale: a press on the
    // fourth pixel out (or in) resizes, one on the fifth draws a new rectangle outside the box, or
    // moves the box inside it.
    void gripHitArea_data()
    {
        QTest::addColumn<QPoint>("press");   // image pixels
        QTest::addColumn<QPoint>("release"); // image pixels
        QTest::addColumn<QRect>("selected");
        QTest::newRow("bottom right, 4 out") << QPoint(64, 54) << QPoint(70, 60) << QRect(20, 20, 46, 36);
        QTest::newRow("bottom right, 5 out") << QPoint(65, 54) << QPoint(71, 60) << QRect(65, 54, 6, 6);
        QTest::newRow("bottom right, 5 below") << QPoint(64, 55) << QPoint(70, 61) << QRect(64, 55, 6, 6);
        QTest::newRow("top left, 4 in") << QPoint(24, 24) << QPoint(14, 12) << QRect(10, 8, 50, 42);
        QTest::newRow("top left, 5 in") << QPoint(25, 24) << QPoint(14, 12) << QRect(9, 8, 40, 30);
        QTest::newRow("top left, 4 out") << QPoint(16, 16) << QPoint(12, 14) << QRect(16, 18, 44, 32);
        QTest::newRow("top left, 5 out") << QPoint(15, 16) << QPoint(12, 14) << QRect(12, 14, 3, 2);
        QTest::newRow("right middle, 4 out") << QPoint(64, 35) << QPoint(70, 38) << QRect(20, 20, 46, 30);
        QTest::newRow("right middle, 5 out") << QPoint(65, 35) << QPoint(70, 40) << QRect(65, 35, 5, 5);
        QTest::newRow("top middle, 4 above") << QPoint(40, 16) << QPoint(43, 10) << QRect(20, 14, 40, 36);
        QTest::newRow("top middle, 5 above") << QPoint(40, 15) << QPoint(44, 10) << QRect(40, 10, 4, 5);
    }
    void gripHitArea()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(QRect, selected);
        view->Doc().SetImage(testimages::Pattern(640, 480));
        QCoreApplication::processEvents();
        picture = Shot(win);
        Click(win->btn3);
        view->SetSelection(QRegion(20, 20, 40, 30));
        QCoreApplication::processEvents();
        DeviceDrag(QPointF(FirstDevicePixel(press)) + QPointF(0.5, 0.5),
                   QPointF(FirstDevicePixel(release)) + QPointF(0.5, 0.5));
        QCOMPARE(view->Selection().Region(), QRegion(selected));
    }

    // A press on every device pixel over a grip of the box (20, 20) - (60, 50), across five image
    // pixels, then a release elsewhere: the grip's edges move by the pixels the screen shows
    // between press and release, the others stay.
    void gripDragOnEveryDevicePixel_data()
    {
        QTest::addColumn<QPoint>("grip");    // where it is, in image pixels
        QTest::addColumn<QPoint>("release"); // the image pixel the release is on
        QTest::addColumn<bool>("left");      // which edges it moves
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("bottom right") << QPoint(60, 50) << QPoint(75, 70) << false << false << true << true;
        QTest::newRow("top left") << QPoint(20, 20) << QPoint(8, 6) << true << true << false << false;
        QTest::newRow("right middle") << QPoint(60, 35) << QPoint(74, 41) << false << false << true << false;
        QTest::newRow("top middle") << QPoint(40, 20) << QPoint(33, 9) << false << true << false << false;
    }
    void gripDragOnEveryDevicePixel()
    {
        QFETCH(QPoint, grip);
        QFETCH(QPoint, release);
        QFETCH(bool, left);
        QFETCH(bool, top);
        QFETCH(bool, right);
        QFETCH(bool, bottom);
        view->Doc().SetImage(testimages::Pattern(640, 480));
        QCoreApplication::processEvents();
        picture = Shot(win);
        Click(win->btn3);
        const QRect box(20, 20, 40, 30);
        const QPoint start = FirstDevicePixel(grip - QPoint(2, 2));
        const QPoint end = FirstDevicePixel(grip + QPoint(3, 3));
        const QPointF up = QPointF(FirstDevicePixel(release)) + QPointF(0.25, 0.75);
        for (int i = 0; i < std::max(end.x() - start.x(), end.y() - start.y()); ++i) {
            view->SetSelection(QRegion(box));
            QCoreApplication::processEvents();
            const QPointF press(start.x() + i, start.y() + i);
            const QPoint moved = Shown(up) - Shown(press);
            const int l = box.left() + (left ? moved.x() : 0), t = box.top() + (top ? moved.y() : 0);
            const int r = box.left() + box.width() + (right ? moved.x() : 0);
            const int b = box.top() + box.height() + (bottom ? moved.y() : 0);
            const QRect want(l, t, r - l, b - t);
            DeviceDrag(press, up);
            const QRegion got = view->Selection().Region();
            QVERIFY2(got == QRegion(want),
                     qPrintable(QStringLiteral("grip pressed on device %1, %2: %3, expected %4")
                                    .arg(press.x())
                                    .arg(press.y())
                                    .arg(Text(got.boundingRect()), Text(want))));
            const QString off = OutlineOffEdges(want);
            QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("device %1, %2: ").arg(press.x()).arg(press.y()) + off));
        }
    }
};

GUI_TEST_MAIN(HighDpi)

#include "high_dpi_tests.moc"
