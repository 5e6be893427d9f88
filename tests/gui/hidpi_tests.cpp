// The main view on a scaled screen (QT_SCALE_FACTOR): the picture stays at 100 % of its pixels in
// device-independent pixels, and a drag selects the same image pixels as at scale 1.

#include "guitest.h"

#include <QPixmap>
#include <QTest>

#include <cmath>
#include <memory>

using namespace guitest;

class HighDpi : public GuiTest {
    Q_OBJECT
public:
    HighDpi() : GuiTest(Begin::WithBench, Palette::Fixed) {}

private:
    void SetUp() override
    {
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), 640);
    }

    static qreal ExpectedRatio()
    {
        bool ok = false;
        const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
        return ok && factor > 0 ? factor : 1.0;
    }

    // A press, two moves and a release as the window system sends them, in window coordinates:
    // they pass the scaling of positions from device pixels on their way to the view.
    void WindowDrag(QPoint from, QPoint to)
    {
        QWindow* window = win->windowHandle();
        const QPoint start = view->viewport()->mapTo(win, ViewPos(view, from));
        const QPoint end = view->viewport()->mapTo(win, ViewPos(view, to));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(window, start + (end - start) / 2);
        QTest::mouseMove(window, end);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    }

private slots:
    void imageShownAtFullSize()
    {
        const qreal ratio = ExpectedRatio();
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
        for (const QPoint pixel : {QPoint(0, 0), QPoint(10, 20), QPoint(109, 69), QPoint(321, 243),
                                   QPoint(639, 0), QPoint(0, 479), QPoint(639, 479)}) {
            const Pixel want = PixelAt(image, pixel.x(), pixel.y());
            const QColor got = device.pixelColor(deviceAt(pixel));
            QVERIFY2(got == QColor(want[2], want[1], want[0]),
                     qPrintable(QStringLiteral("image pixel (%1, %2) shows as %3")
                                    .arg(pixel.x())
                                    .arg(pixel.y())
                                    .arg(got.name())));
        }
        for (const QPoint pixel : {QPoint(-1, -1), QPoint(640, 479), QPoint(639, 480)})
            QCOMPARE(device.pixelColor(deviceAt(pixel)), kButtonFace);
    }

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
        Click(win->btn3);
        WindowDrag(from, to);
        QCOMPARE(view->Selection().Region(), QRegion(selected));
        QVERIFY(TestProc(win));
        QCOMPARE(RegionRow1(win), QStringList({"0", QString::number(selected.width()), "0",
                                               QString::number(selected.height())}));
    }
};
GUI_TEST_CLASS(HighDpi);

#include "hidpi_tests.moc"
