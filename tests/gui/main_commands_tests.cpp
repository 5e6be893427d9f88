// The main window's three commands, driven with real clicks and drags.

#include "guitest.h"

#include "imaging/core/imagedoc.h"
#include "rtl/rtl.h"
#include "ui/application.h"
#include "ui/button.h"
#include "ui/label.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace guitest;

namespace {

// Whether the viewport shows `image` pixel for pixel (100 %), its top-left corner showing image
// pixel `offset`; empty when it does, otherwise the first pixel that differs.
QString ShownDifference(TImageView* view, const TImgBitmap& image, QPoint offset)
{
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != view->viewport()->size())
        return QStringLiteral("grabbed %1 x %2").arg(shown.width()).arg(shown.height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QPoint at = offset + QPoint(x, y);
            if (at.x() >= image.Width() || at.y() >= image.Height())
                return QStringLiteral("viewport (%1, %2) lies beyond the image").arg(x).arg(y);
            const Pixel want = PixelAt(image, at.x(), at.y());
            const QRgb got = shown.pixel(x, y);
            if (Pixel{std::uint8_t(qBlue(got)), std::uint8_t(qGreen(got)), std::uint8_t(qRed(got))} != want)
                return QStringLiteral("viewport (%1, %2) does not show image pixel (%3, %4)")
                    .arg(x)
                    .arg(y)
                    .arg(at.x())
                    .arg(at.y());
        }
    return {};
}

// A left-button drag between two viewport positions, as the mouse gives them.
void DragOnViewport(TImageView* view, QPoint from, QPoint to)
{
    QWidget* viewport = view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, from + (to - from) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class MainCommands : public GuiTest {
    Q_OBJECT

    void Load() { Click(win->btn1); }
    void Select() { Click(win->btn3); }
    // "Test Proc", closing its dialog; the first label row it leaves.
    QStringList Probe()
    {
        [&] { QVERIFY(TestProc(win)); }();
        return RegionRow1(win);
    }

private slots:
    void dragBeforeSelectSelectsNothing()
    {
        Load();
        Drag(view, {10, 20}, {110, 70});
        QVERIFY(view->Selection().IsEmpty());
        // Loaded and nothing selected: the probe covers the image itself.
        QCOMPARE(Probe(), QStringList({"0", "640", "0", "480"}));
    }

    void dragAfterSelectIsReported()
    {
        Load();
        Select();
        QCOMPARE(view->MouseInteractGeneral(), TMouseInteract(miSelect));
        Drag(view, {10, 20}, {110, 70});
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        const TImgBitmap before = view->ImgBitmap();
        QCOMPARE(Probe(), QStringList({"0", "100", "0", "50"}));
        // The probe leaves the selection and the picture as they were, and one undo copy.
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        QVERIFY(view->ImgBitmap().SameRows(before));
        QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
        QVERIFY(view->Doc().UndoBitmap() && view->Doc().UndoBitmap()->SameRows(view->ImgBitmap()));
    }

    void probeBeforeLoadingCoversTheBlankImage() { QCOMPARE(Probe(), QStringList({"0", "785", "0", "593"})); }

    void selectionBeforeLoadingIsCutToTheImage()
    {
        Select();
        Drag(view, {600, 400}, {700, 550});
        QCOMPARE(view->Selection().Region(), QRegion(600, 400, 100, 150));
        Load();
        QCOMPARE(view->ImgBitmap().Width(), 640);
        QCOMPARE(view->ImgBitmap().Height(), 480);
        QCOMPARE(view->Selection().Region(), QRegion(600, 400, 40, 80));
        QCOMPARE(Probe(), QStringList({"0", "40", "0", "80"}));
    }

    void loadingTwiceKeepsImageAndSelection()
    {
        Load();
        const TImgBitmap first = view->ImgBitmap();
        Select();
        Drag(view, {10, 20}, {110, 70});
        Load();
        QVERIFY(view->ImgBitmap().SameRows(first));
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        QCOMPARE(Probe(), QStringList({"0", "100", "0", "50"}));
    }

    void selectTwiceChangesNothing()
    {
        Load();
        Select();
        Drag(view, {10, 20}, {110, 70});
        Select();
        QCOMPARE(view->MouseInteractGeneral(), TMouseInteract(miSelect));
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        // Still in selection mode: a new drag replaces the selection.
        Drag(view, {200, 100}, {230, 140});
        QCOMPARE(view->Selection().Region(), QRegion(200, 100, 30, 40));
    }

    // A press inside the selection's bounding box moves the selection only on a selected pixel; on
    // an unselected one (the notch of an L or between two rectangles) it starts a new rectangle.
    void pressInsideTheBoundingBox_data()
    {
        QTest::addColumn<QRect>("second"); // added with Shift to (10, 20)-(110, 70)
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("moves");
        // The L: (10, 20, 100, 50) and (10, 70, 30, 80), bounding box (10, 20)-(110, 150).
        const QRect leg(10, 70, 30, 80);
        // Two overlapping rectangles, bounding box (10, 20)-(160, 120).
        const QRect overlapping(60, 50, 100, 70);
        QTest::newRow("L, notch") << leg << QPoint(80, 110) << QPoint(120, 140) << false;
        QTest::newRow("L, leg pixel") << leg << QPoint(20, 100) << QPoint(25, 107) << true;
        QTest::newRow("L, pixel beside the notch") << leg << QPoint(39, 140) << QPoint(47, 143) << true;
        QTest::newRow("L, first pixel of the notch") << leg << QPoint(40, 70) << QPoint(70, 100) << false;
        QTest::newRow("two rectangles, lower left gap") << overlapping << QPoint(20, 100) << QPoint(50, 115) << false;
        QTest::newRow("two rectangles, upper right gap") << overlapping << QPoint(130, 30) << QPoint(150, 45) << false;
        QTest::newRow("two rectangles, second one") << overlapping << QPoint(140, 100) << QPoint(131, 96) << true;
    }
    void pressInsideTheBoundingBox()
    {
        QFETCH(QRect, second);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, moves);
        Load();
        Select();
        Drag(view, {10, 20}, {110, 70});
        Drag(view, second.topLeft(), second.topLeft() + QPoint(second.width(), second.height()), Qt::ShiftModifier);
        const QRegion start = QRegion(10, 20, 100, 50) + QRegion(second);
        QCOMPARE(view->Selection().Region(), start);
        QVERIFY(start.boundingRect().contains(from));
        QCOMPARE(start.contains(from), moves);

        Drag(view, from, to);
        const QRegion expected =
            moves ? start.translated(to - from) : QRegion(QRect(from, to).normalized().adjusted(0, 0, -1, -1));
        QCOMPARE(view->Selection().Region(), expected);
    }

    // Ctrl and Shift together at the press: Ctrl wins, the rectangle is taken away.
    void ctrlWithShiftRemoves()
    {
        Load();
        Select();
        Drag(view, {10, 20}, {110, 70});
        // From outside the selection to inside it: added, the selection would grow.
        Drag(view, {150, 100}, {50, 50}, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50) - QRegion(50, 50, 100, 50));
        // And starting on a selected pixel it does not move the selection either.
        Drag(view, {20, 30}, {60, 40}, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view->Selection().Region(),
                 QRegion(10, 20, 100, 50) - QRegion(50, 50, 100, 50) - QRegion(20, 30, 40, 10));
    }

    // "Load Image" takes the file's content when the name's extension is wrong.
    void loadFallsBackToTheContent_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("png");
        QTest::newRow("bmp") << QByteArray("bmp");
    }
    void loadFallsBackToTheContent()
    {
        QFETCH(QByteArray, format);
        const TImgBitmap picture = testimages::Pattern(320, 200);
        QVERIFY(testimages::WriteFile(bench->ImagePath(), testimages::EncodeQt(picture, format.constData())));
        Load();
        const QString difference =
            FirstDifference(view->ImgBitmap(), QSize(320, 200), [&](int x, int y) { return PixelAt(picture, x, y); });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(view->ImgBitmap().PixelFormat(), px24RGB);
    }

    // Scroll bars only where the picture does not fit; one bar's height can call for the other.
    void scrollBarsAtTheEdge_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("down");
        QTest::newRow("785x593 fits") << QSize(785, 593) << false << false;
        QTest::newRow("786x593") << QSize(786, 593) << true << true;
        QTest::newRow("785x594") << QSize(785, 594) << true << true;
        QTest::newRow("786x500") << QSize(786, 500) << true << false;
        QTest::newRow("700x594") << QSize(700, 594) << false << true;
    }
    void scrollBarsAtTheEdge()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, across);
        QFETCH(bool, down);
        bench.reset();
        bench = std::make_unique<Bench>(picture);
        QVERIFY(bench->Shown());
        view = bench->win->img1;
        Click(bench->win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), picture.width());
        QScrollBar* h = view->horizontalScrollBar();
        QScrollBar* v = view->verticalScrollBar();
        QTRY_COMPARE(h->isVisible(), across);
        QTRY_COMPARE(v->isVisible(), down);
        const QSize port = view->viewport()->size();
        QCOMPARE(port, QSize(785 - (down ? v->width() : 0), 593 - (across ? h->height() : 0)));
        // Scrolled to the end, the last column and row are the viewport's last.
        h->setValue(h->maximum());
        v->setValue(v->maximum());
        const QImage shown = view->viewport()->grab().toImage();
        const QPoint corner(across ? port.width() - 1 : (port.width() + picture.width()) / 2 - 1,
                            down ? port.height() - 1 : (port.height() + picture.height()) / 2 - 1);
        const QRgb got = shown.pixel(corner);
        QCOMPARE((Pixel{std::uint8_t(qBlue(got)), std::uint8_t(qGreen(got)), std::uint8_t(qRed(got))}),
                 PixelAt(view->ImgBitmap(), picture.width() - 1, picture.height() - 1));
    }

    // A picture larger than the view: scroll bars, still 100 %, and a drag after scrolling selects
    // the pixels shown under the mouse.
    void largePictureScrolls()
    {
        bench.reset();
        bench = std::make_unique<Bench>(QSize(1000, 800));
        QVERIFY(bench->Shown());
        win = bench->win;
        view = win->img1;
        Load();
        const TImgBitmap& image = view->ImgBitmap();
        QCOMPARE(QSize(image.Width(), image.Height()), QSize(1000, 800));
        QScrollBar* h = view->horizontalScrollBar();
        QScrollBar* v = view->verticalScrollBar();
        QTRY_VERIFY(h->isVisible() && v->isVisible());
        const QSize port = view->viewport()->size();
        QVERIFY(port.width() < 785 && port.height() < 593);

        QString difference = ShownDifference(view, image, {0, 0});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // All the way: the last pixel shows in the viewport's bottom-right corner.
        h->setValue(h->maximum());
        v->setValue(v->maximum());
        const QPoint end(1000 - port.width(), 800 - port.height());
        difference = ShownDifference(view, image, end);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        h->setValue(97);
        v->setValue(61);
        difference = ShownDifference(view, image, {97, 61});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        Select();
        DragOnViewport(view, {100, 120}, {300, 260});
        QCOMPARE(view->Selection().Region(), QRegion(197, 181, 200, 140));
        // Scrolling moves the picture, not the selection.
        h->setValue(0);
        v->setValue(0);
        QCOMPARE(view->Selection().Region(), QRegion(197, 181, 200, 140));
        QCOMPARE(Probe(), QStringList({"0", "200", "0", "140"}));
    }
};

GUI_TEST_MAIN(MainCommands)

#include "main_commands_tests.moc"
