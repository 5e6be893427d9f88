// Where the view meets its document: what a bracket repaints, the one button-face colour of the
// forms and the views under a theme whose window and button colours differ, the background
// following the palette, and the wait cursor around a load.

#include "guitest.h"

#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "support/bracket.h"
#include "ui/application.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPalette>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace guitest;

namespace {

// Waits until nothing is left to paint, then forgets what was.
void Settle(PaintLog& log)
{
    QTest::qWait(50);
    log.Clear();
}

// A bracket opened and closed at once, as the probe does.
void Bracket(TImageView* view, bool extract)
{
    const testbracket::Opened opened = testbracket::Begin(view->Proc(), extract);
    QVERIFY(opened.ok);
    testbracket::End(view->Proc(), opened);
}

QString Name(QColor c)
{
    return c.name();
}

const QColor kWindow(0x20, 0x40, 0x60);
const QColor kButton(0xC8, 0xB4, 0xA0);
const QColor kOtherButton(0x3C, 0x96, 0x5A);

// The application palette with the given window and button colours, handed on to every widget
// (Qt does that from posted events).
void SetThemeColours(QColor window, QColor button)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, button);
    QApplication::setPalette(palette);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class ViewSeam : public GuiTest {
    Q_OBJECT
public:
    ViewSeam()
        : GuiTest(Begin::Empty)
    {
    }

private:
    void SetUp() override { SetThemeColours(kWindow, kButton); }

private slots:

    void bracketRepaintsOnlyWhatItMayHaveChanged_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRegion>("selection");
        QTest::addColumn<bool>("extract");
        QTest::addColumn<QRect>("repainted"); // in image pixels
        // A blank image of the view's size, and a smaller one centred in it.
        const QRegion lShape = QRegion(100, 50, 60, 10) | QRegion(100, 60, 10, 40);
        QTest::newRow("rectangle") << QSize() << QRegion(120, 80, 40, 30) << true << QRect(120, 80, 40, 30);
        QTest::newRow("rectangle_in_place") << QSize() << QRegion(120, 80, 40, 30) << false << QRect(120, 80, 40, 30);
        QTest::newRow("l_shape_box") << QSize() << lShape << true << QRect(100, 50, 60, 50);
        QTest::newRow("centred_image") << QSize(301, 200) << QRegion(10, 20, 30, 40) << true << QRect(10, 20, 30, 40);
        QTest::newRow("no_selection_whole_image") << QSize(301, 200) << QRegion() << true << QRect(0, 0, 301, 200);
    }
    void bracketRepaintsOnlyWhatItMayHaveChanged()
    {
        QFETCH(QSize, image);
        QFETCH(QRegion, selection);
        QFETCH(bool, extract);
        QFETCH(QRect, repainted);
        bench = std::make_unique<Bench>();
        QVERIFY(bench->Shown());
        TImageView* view = bench->win->img1;
        if (image.isValid())
            view->Doc().SetImage(testimages::Pattern(image.width(), image.height()));
        view->SetSelection(selection);
        PaintLog log(view->viewport());
        QTRY_VERIFY(log.paints > 0 || selection.isEmpty());
        Settle(log);

        Bracket(view, extract);
        QTRY_VERIFY(log.paints > 0);
        QTest::qWait(50);
        const QRegion expected(repainted.translated(view->ImageOrigin()));
        QVERIFY2(log.painted == expected,
                 qPrintable(QStringLiteral("painted %1 rects, bounding %2,%3 %4x%5")
                                .arg(log.painted.rectCount())
                                .arg(log.painted.boundingRect().x())
                                .arg(log.painted.boundingRect().y())
                                .arg(log.painted.boundingRect().width())
                                .arg(log.painted.boundingRect().height())));
    }

    // The main form and both dialog views paint the button face, not the window colour.
    void formsAndViewsShareTheButtonFace()
    {
        bench = std::make_unique<Bench>();
        QVERIFY(bench->Shown());
        TMainWin* win = bench->win;
        QCOMPARE(Name(win->img1->Background()), Name(kButton));
        const QImage form = win->grab().toImage();
        QCOMPARE(Name(form.pixelColor(5, 300)), Name(kButton));            // left of the view
        QCOMPARE(Name(form.pixelColor(900, 300)), Name(kButton));          // right of it
        QCOMPARE(Name(form.pixelColor(33 + 400, 8 + 300)), Name(kButton)); // the blank view inside
        const Pixel face = ColorPixel(kButton);
        QString difference = FirstDifference(win->img1->ImgBitmap(), QSize(785, 593), [&](int, int) { return face; });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        QPointer<TForm3> dialog = new TForm3(Application);
        const auto freeDialog = qScopeGuard([&] { delete dialog; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QImage shown = dialog->grab().toImage();
        QCOMPARE(Name(shown.pixelColor(5, 200)), Name(kButton));
        QCOMPARE(Name(shown.pixelColor(660, 200)), Name(kButton));
        for (TImageView* view : {dialog->img1, dialog->img2}) {
            QCOMPARE(Name(view->Background()), Name(kButton));
            difference = FirstDifference(view->ImgBitmap(), QSize(305, 377), [&](int, int) { return face; });
            QVERIFY2(difference.isEmpty(), qPrintable(view->objectName() + ": " + difference));
            const QPoint inside = view->mapTo(dialog, QPoint(150, 180));
            QCOMPARE(Name(shown.pixelColor(inside)), Name(kButton));
        }
    }

    // A view that follows the system colour takes a new palette's button face for what it fills
    // next; one given its own colour keeps it.
    void backgroundFollowsAPaletteChange()
    {
        bench = std::make_unique<Bench>();
        QVERIFY(bench->Shown());
        TImageView* view = bench->win->img1;
        view->Doc().SetImage(testimages::Pattern(40, 30));
        view->SetSelection(QRegion(0, 0, 10, 10) | QRegion(10, 10, 10, 10));
        SetThemeColours(kWindow, kOtherButton);
        QCOMPARE(Name(view->Background()), Name(kOtherButton));
        TImgBitmap copy;
        view->CopySelectionToBitmap(copy, true);
        QCOMPARE(PixelAt(copy, 15, 5), ColorPixel(kOtherButton)); // outside both rectangles
        view->Doc().SetBlank(20, 10);
        QCOMPARE(PixelAt(view->ImgBitmap(), 19, 9), ColorPixel(kOtherButton));
        QCOMPARE(Name(bench->win->grab().toImage().pixelColor(5, 300)), Name(kOtherButton));

        view->setBackground(QStringLiteral("#102030"));
        SetThemeColours(kWindow, kButton);
        QCOMPARE(Name(view->Background()), QStringLiteral("#102030"));
        QCOMPARE(view->BackgroundName(), QStringLiteral("#102030"));

        view->setBackground(QStringLiteral("clBtnFace"));
        QCOMPARE(Name(view->Background()), Name(kButton));
        SetThemeColours(kWindow, kOtherButton);
        QCOMPARE(Name(view->Background()), Name(kOtherButton));
    }

    // The view, not the loader, shows the wait cursor, and takes it away however the load ends.
    void waitCursorWhileAFileDecodes()
    {
        bench = std::make_unique<Bench>();
        QVERIFY(bench->Shown());
        TImageView* view = bench->win->img1;
        TImageIO* io = view->IO();
        QVERIFY(io->OnBusy);
        const auto viewHook = io->OnBusy;
        QList<int> shapes; // the override cursor's shape when the decode starts and ends, -1 for none
        auto shape = [] {
            return QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1;
        };
        io->OnBusy = [&](bool busy) {
            viewHook(busy);
            shapes << shape();
        };
        QCOMPARE(shape(), -1);
        QVERIFY(io->LoadFromFile(QStringLiteral("timg.jpg"), true));
        QCOMPARE(shapes, QList<int>({int(Qt::WaitCursor), -1}));

        shapes.clear();
        QVERIFY(testimages::WriteFile(bench->ImagePath(), QByteArray("not a picture")));
        QVERIFY(!io->LoadFromFile(QStringLiteral("timg.jpg"), true));
        QCOMPARE(shapes, QList<int>({int(Qt::WaitCursor), -1}));
        QCOMPARE(shape(), -1);
        io->OnBusy = viewHook;
    }
};

GUI_TEST_MAIN(ViewSeam)

#include "view_seam_tests.moc"
