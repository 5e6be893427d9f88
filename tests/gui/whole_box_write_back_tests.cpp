// The main view's bracket written back inside a selection whose bounding box is the whole image.

#include "guitest.h"

#include "imaging/core/imagedoc.h"
#include "imaging/core/testhooks.h"
#include "ui/application.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace guitest;

namespace {

QString Describe(const QRegion& region)
{
    QStringList rects;
    for (const QRect& r : region)
        rects << QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return rects.join(QLatin1Char(' '));
}

} // namespace

// A selection of two rectangles or an L that reaches all four edges: its bounding box is the whole
// image, yet the box pixels outside it keep their values, in either storage of the main view.
class WholeBoxWriteBack : public GuiTest {
    Q_OBJECT
public:
    WholeBoxWriteBack()
        : GuiTest(Begin::Empty, Palette::Fixed)
    {
    }

private slots:

    void probeAndUpdateKeepTheUnselectedPixels_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        // On a 200 x 150 image: a drag, then one with Shift that adds the second rectangle.
        for (const bool legacy : {false, true}) {
            const char* storage = legacy ? "legacy" : "modern";
            QTest::addRow("%s two overlapping rectangles", storage)
                << legacy << QRect(0, 0, 120, 90) << QRect(80, 60, 120, 90);
            QTest::addRow("%s L", storage) << legacy << QRect(0, 0, 200, 40) << QRect(0, 40, 60, 110);
        }
    }
    void probeAndUpdateKeepTheUnselectedPixels()
    {
        QFETCH(bool, legacy);
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        const QSize size(200, 150);
        bench = std::make_unique<Bench>(size);
        QVERIFY(bench->Shown());
        TMainWin* win = bench->win;
        TImageView* view = win->img1;
        view->setLegacyBitmap(legacy);
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), size.width());
        QCOMPARE(view->ImgBitmap().Storage(), legacy ? TStorage::Legacy : TStorage::Modern);

        Click(win->btn3);
        Drag(view, first.topLeft(), first.topLeft() + QPoint(first.width(), first.height()));
        Drag(view, second.topLeft(), second.topLeft() + QPoint(second.width(), second.height()), Qt::ShiftModifier);
        const QRegion selection = QRegion(first) | second;
        QCOMPARE(Describe(view->Selection().Region()), Describe(selection));
        QCOMPARE(view->Selection().BoundingBox(), QRect(QPoint(0, 0), size));
        QVERIFY(!view->Selection().IsRectangle());
        const auto selected = [&](int x, int y) { return selection.contains(QPoint(x, y)); };
        const TImgBitmap loaded = view->ImgBitmap();

        const bool seen = TestProc(win, [&](TForm3* dialog) {
            // The probe: the whole image as its region, the picture exactly as it was.
            QCOMPARE(RegionRow1(win), QStringList({"0", "200", "0", "150"}));
            QVERIFY(view->ImgBitmap().SameRows(loaded));
            QCOMPARE(view->ImgBitmap().Storage(), legacy ? TStorage::Legacy : TStorage::Modern);
            // The copies: the selected pixels, the button face elsewhere.
            for (TImageView* copy : {dialog->img1, dialog->img2}) {
                const QString difference = FirstDifference(copy->ImgBitmap(), size, [&](int x, int y) {
                    return selected(x, y) ? PixelAt(loaded, x, y) : ColorPixel(kButtonFace);
                });
                QVERIFY2(difference.isEmpty(), qPrintable(copy->objectName() + ": " + difference));
            }

            // Noise over the whole left view, then back: only the selected pixels take it.
            Click(dialog->btn1);
            const TImgBitmap& noise = dialog->img1->ImgBitmap();
            QVERIFY(AllGrey(noise));
            Click(dialog->btn3);
            QCOMPARE(RegionRow2(win), QStringList({"0", "200", "0", "150"}));
            QCOMPARE(view->ImgBitmap().Storage(), legacy ? TStorage::Legacy : TStorage::Modern);
            const QString difference = FirstDifference(view->ImgBitmap(), size, [&](int x, int y) {
                return selected(x, y) ? PixelAt(noise, x, y) : PixelAt(loaded, x, y);
            });
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(view->Selection().Region(), selection);
    }
};

GUI_TEST_MAIN(WholeBoxWriteBack)

#include "whole_box_write_back_tests.moc"
