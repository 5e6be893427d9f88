// Failures inside the view's own event handlers.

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

GUI_TEST_MAIN(ViewHandlerFailure)

#include "view_handler_failure_tests.moc"
