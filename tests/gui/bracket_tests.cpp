// The processing brackets of the real windows: write-back inside a selection whose bounding box is
// the whole image, the side effects of brackets that change no pixel, the main view copied into
// itself, failures inside the view's own event handlers, and the test helper's queued modal hand.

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

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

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
GUI_TEST_CLASS(WholeBoxWriteBack);

// Brackets that change no pixel still leave an undo copy, notify and repaint; so does noise.
class BracketSideEffects : public GuiTest {
    Q_OBJECT
public:
    BracketSideEffects()
        : GuiTest(Begin::Empty)
    {
    }

private:
    void Start()
    {
        StartBench(QSize(200, 150));
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), 200);
        Click(win->btn3);
        Drag(view, {10, 20}, {110, 70});
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        QCoreApplication::processEvents();
    }

private slots:
    void probeRepaintsAndNotifiesTheMainView()
    {
        Start();
        const TImgBitmap before = view->ImgBitmap();
        QCOMPARE(view->Doc().UndoBitmap(), nullptr);
        PaintCounter paints(view->viewport());
        const QSignalSpy changed(view, &TImageView::imageChanged);
        QVERIFY(TestProc(win, [&](TForm3*) {
            QCOMPARE(changed.count(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 2000);
        }));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(view->ImgBitmap().SameRows(before));
        QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
        QVERIFY(view->Doc().UndoBitmap()->SameRows(before));
    }

    void updateWithoutNoiseStillBrackets()
    {
        Start();
        const TImgBitmap before = view->ImgBitmap();
        QVERIFY(TestProc(win, [&](TForm3* dialog) {
            // Another caption on the probe's undo copy, so that a new one shows.
            view->Doc().SaveUndo(QStringLiteral("probe"));
            QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("probe"));
            QCoreApplication::processEvents();
            PaintCounter paints(view->viewport());
            const QSignalSpy changed(view, &TImageView::imageChanged);
            Click(dialog->btn3);
            QCOMPARE(RegionRow2(win), QStringList({"0", "100", "0", "50"}));
            QVERIFY(view->ImgBitmap().SameRows(before));
            QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
            QVERIFY(view->Doc().UndoBitmap()->SameRows(before));
            QCOMPARE(changed.count(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 2000);
            // The dialog's views ran no bracket.
            QCOMPARE(dialog->img1->Doc().UndoBitmap(), nullptr);
            QCOMPARE(dialog->img2->Doc().UndoBitmap(), nullptr);
        }));
        QVERIFY(!QTest::currentTestFailed());
    }

    void eachNoisePressBracketsItsOwnView_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("leagcy(false) proc") << 1;
        QTest::newRow("leagcy(tue) proc") << 2;
    }
    void eachNoisePressBracketsItsOwnView()
    {
        QFETCH(int, button);
        Start();
        QVERIFY(TestProc(win, [&](TForm3* dialog) {
            TImageView* target = button == 1 ? dialog->img1 : dialog->img2;
            TImageView* other = button == 1 ? dialog->img2 : dialog->img1;
            TButton* press = button == 1 ? dialog->btn1 : dialog->btn2;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QSignalSpy changed(target, &TImageView::imageChanged);
            const QSignalSpy otherChanged(other, &TImageView::imageChanged);
            for (int round = 1; round <= 2; ++round) {
                const TImgBitmap before = target->ImgBitmap();
                QCoreApplication::processEvents();
                PaintCounter paints(target->viewport());
                Click(press);
                QCOMPARE(target->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
                QVERIFY2(target->Doc().UndoBitmap()->SameRows(before), qPrintable(QString::number(round)));
                QCOMPARE(changed.count(), round);
                QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 2000);
            }
            QCOMPARE(other->Doc().UndoBitmap(), nullptr);
            QCOMPARE(otherChanged.count(), 0);
        }));
        QVERIFY(!QTest::currentTestFailed());
    }

    // Without a selection the region is the main image itself: copied into itself, it stays as it
    // was, and the bracket runs as always.
    void mainViewAsItsOwnSource()
    {
        bench = std::make_unique<Bench>(QSize(200, 150));
        QVERIFY(bench->Shown());
        win = bench->win;
        view = win->img1;
        Click(win->btn1);
        const TImgBitmap before = view->ImgBitmap();
        const QSignalSpy changed(view, &TImageView::imageChanged);
        win->UpdateImg(view);
        QVERIFY(view->ImgBitmap().SameRows(before));
        QCOMPARE(RegionRow2(win), QStringList({"0", "200", "0", "150"}));
        QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
        QCOMPARE(changed.count(), 1);
    }
};
GUI_TEST_CLASS(BracketSideEffects);

// A failure inside the view's paint or mouse handler (here an allocation) is reported by the
// application's default handler like any other, and the view works again once memory is back.
class ViewHandlerFailure : public GuiTest {
    Q_OBJECT
public:
    ViewHandlerFailure()
        : GuiTest(Begin::WithBench, Palette::Fixed)
    {
    }

private slots:

    void paintReportsAndCarriesOn()
    {
        // A view of its own, whose blank image is first made when it is painted.
        auto view = std::make_unique<TImageView>();
        view->resize(123, 77);
        testhooks::FailAllocation = [](int width, int height) { return width == 123 && height == 77; };
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(bench->reports, QStringList{QStringLiteral("Out of memory")});
        bench->reports.clear();

        testhooks::FailAllocation = nullptr;
        view->viewport()->update();
        QTRY_COMPARE(view->viewport()->grab().toImage().pixelColor(60, 40), kButtonFace);
        QCOMPARE(view->ImgBitmap().Width(), 123);
        QVERIFY(bench->reports.isEmpty());
    }

    void mousePressReportsAndCarriesOn()
    {
        TImageView* view = bench->win->img1;
        // A fresh view: nothing has made its blank image yet.
        auto fresh = std::make_unique<TImageView>();
        fresh->resize(90, 60);
        fresh->setMouseInteractGeneral(miSelect);
        testhooks::FailAllocation = [](int width, int height) { return width == 90 && height == 60; };
        QTest::mousePress(fresh->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(fresh->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTRY_COMPARE(bench->reports, QStringList{QStringLiteral("Out of memory")});
        bench->reports.clear();

        // With memory back the view shows and drags as usual.
        testhooks::FailAllocation = nullptr;
        fresh->show();
        QVERIFY(QTest::qWaitForWindowExposed(fresh.get()));
        Drag(fresh.get(), {10, 10}, {30, 25});
        QCOMPARE(fresh->Selection().Region(), QRegion(10, 10, 20, 15));
        QCOMPARE(fresh->ImgBitmap().Width(), 90);
        QCoreApplication::processEvents();
        QVERIFY(bench->reports.isEmpty());
        // The main window went on unharmed.
        QCOMPARE(view->ImgBitmap().Width(), 785);
    }
};
GUI_TEST_CLASS(ViewHandlerFailure);

// OnModal's queued call holds the locals of the test that armed it: once that test is over it
// must never run, or it would fire inside a later test.
class ModalHelper : public GuiTest {
    Q_OBJECT

private slots:

    void aStaleCallIsCancelledWithTheBench()
    {
        const auto fired = std::make_shared<bool>(false);
        OnModal([fired](QWidget*) { *fired = true; });
        QCOMPARE(PendingModal(), 1);
        EndBench(bench); // what the test's cleanup does
        QCOMPARE(PendingModal(), 0);
        QTest::qWait(50);
        QVERIFY(!*fired);
        QVERIFY(!QTest::currentTestFailed()); // and no "no modal window came up"
    }

    void testProcWithoutADialogLeavesNothingArmed()
    {
        TMainWin* win = bench->win;
        Click(win->btn1);
        win->img1->SetSelection(QRegion(10, 10, 31, 17));
        // The probe's working copy cannot be made: Test Proc ends before its dialog.
        testhooks::FailAllocation = [](int width, int height) { return width == 31 && height == 17; };
        QVERIFY(!TestProc(win));
        testhooks::FailAllocation = nullptr;
        QCOMPARE(bench->reports, QStringList{QStringLiteral("Out of memory")});
        bench->reports.clear();
        QCOMPARE(PendingModal(), 0);
        QTest::qWait(50);
        QVERIFY(!QTest::currentTestFailed());
        // An armed call still works the next dialog.
        QVERIFY(TestProc(win));
    }
};
GUI_TEST_CLASS(ModalHelper);

#include "bracket_tests.moc"
