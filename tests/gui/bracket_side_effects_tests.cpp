// What brackets that change no pixel still do, and the main view copied into itself.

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

// Brackets that change no pixel still leave an undo copy, notify and repaint; so does noise.
class BracketSideEffects : public GuiTest {
    Q_OBJECT
public:
    // Begins without a bench, as each test makes its own: through Start, or directly where no
    // selection is wanted.
    BracketSideEffects()
        : GuiTest(Begin::Empty)
    {
    }

private:
    // Leaves a loaded 200 x 150 picture with a 100 x 50 selection at (10, 20), and no bracket run
    // yet.
    void Start()
    {
        StartBench(QSize(200, 150));
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), 200);
        Click(win->btn3);
        // The end point lies outside the selection: 110 - 10 gives 100 columns, 70 - 20 gives 50
        // rows.
        Drag(view, {10, 20}, {110, 70});
        QCOMPARE(view->Selection().Region(), QRegion(10, 20, 100, 50));
        // Works off the paints still queued from loading and dragging, so that a test's paint
        // count starts clean.
        QCoreApplication::processEvents();
    }

private slots:
    void probeRepaintsAndNotifiesTheMainView()
    {
        Start();
        const TImgBitmap before = view->ImgBitmap();
        // No undo copy exists yet, so the one checked at the end must come from the probe.
        QCOMPARE(view->Doc().UndoBitmap(), nullptr);
        PaintLog log(view->viewport());
        const QSignalSpy changed(view, &TImageView::imageChanged);
        QVERIFY(TestProc(win, [&](TForm3*) {
            // The signal has already come when the dialog's callback runs, so the spy has to be
            // set up before TestProc.
            QCOMPARE(changed.count(), 1);
            // A repaint is delivered by the event loop, hence the wait instead of an immediate
            // check.
            QTRY_VERIFY_WITH_TIMEOUT(log.paints > 0, 2000);
        }));
        // A failed check inside the lambda returns from the lambda only, so the test has to ask
        // for it here.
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
            // Lets the probe's own repaint pass first, so that a paint logged below belongs to the
            // button press.
            QCoreApplication::processEvents();
            PaintLog log(view->viewport());
            const QSignalSpy changed(view, &TImageView::imageChanged);
            Click(dialog->btn3);
            // The region counts from 0 in its own 100 x 50 area, not from the selection's place at
            // (10, 20).
            QCOMPARE(RegionRow2(win), QStringList({"0", "100", "0", "50"}));
            QVERIFY(view->ImgBitmap().SameRows(before));
            QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
            QVERIFY(view->Doc().UndoBitmap()->SameRows(before));
            QCOMPARE(changed.count(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(log.paints > 0, 2000);
            // The dialog's views ran no bracket.
            QCOMPARE(dialog->img1->Doc().UndoBitmap(), nullptr);
            QCOMPARE(dialog->img2->Doc().UndoBitmap(), nullptr);
        }));
        QVERIFY(!QTest::currentTestFailed());
    }

    // The number picks the button together with its view: 1 for btn1 and img1, 2 for btn2 and
    // img2.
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
            // The second round shows that the undo copy is renewed: its reference is the first
            // round's result, not the picture the dialog opened with. The spy outlives both
            // rounds, so its count equals the round number.
            for (int round = 1; round <= 2; ++round) {
                const TImgBitmap before = target->ImgBitmap();
                QCoreApplication::processEvents();
                PaintLog log(target->viewport());
                Click(press);
                QCOMPARE(target->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
                QVERIFY2(target->Doc().UndoBitmap()->SameRows(before), qPrintable(QString::number(round)));
                QCOMPARE(changed.count(), round);
                QTRY_VERIFY_WITH_TIMEOUT(log.paints > 0, 2000);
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
        // Start is not used here because it would make a selection.
        bench = std::make_unique<Bench>(QSize(200, 150));
        QVERIFY(bench->Shown());
        win = bench->win;
        view = win->img1;
        Click(win->btn1);
        const TImgBitmap before = view->ImgBitmap();
        const QSignalSpy changed(view, &TImageView::imageChanged);
        // Called directly, without the dialog, with the main view as both source and destination.
        win->UpdateImg(view);
        QVERIFY(view->ImgBitmap().SameRows(before));
        QCOMPARE(RegionRow2(win), QStringList({"0", "200", "0", "150"}));
        QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));
        QCOMPARE(changed.count(), 1);
    }
};

GUI_TEST_MAIN(BracketSideEffects)

#include "bracket_side_effects_tests.moc"
