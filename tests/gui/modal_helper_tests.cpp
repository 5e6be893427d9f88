// The test helper's queued modal hand.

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

GUI_TEST_MAIN(ModalHelper)

#include "modal_helper_tests.moc"
