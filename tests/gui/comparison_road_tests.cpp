// The comparison dialog over a real main window: the copies of the selection it opens with, and
// "update Main Image" writing the left view back inside the main selection.

#include "guitest.h"

#include "rtl/rtl.h"
#include "ui/application.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace guitest;

namespace {

// Drives the comparison dialog from the main window with simulated clicks and drags, and compares
// its views and the main image pixel by pixel with expected values. A test calls Start to load a
// picture, may drag a selection, then passes a lambda to TestProc, which runs it against the open
// TForm3. The lambdas work on locals captured by reference, and the result of TestProc is verified
// afterwards, so a dialog that failed to appear cannot go unnoticed. Image copies taken before a
// click are the reference for what it changed, and the difference helpers return an empty string
// for a match.
bool Owned(const TForm* form)
{
    const auto& forms = Application->Forms();
    return std::find(forms.begin(), forms.end(), form) != forms.end();
}

// The grey levels the noise gives for `count` draws after seeding with `seed`, worked out from the
// rule itself: v = round(u * 250); e = 0 below 20, else round((v - 20) * 255 / 230), ties to even.
std::vector<std::uint8_t> ExpectedNoise(std::uint64_t seed, std::size_t count, std::size_t skip = 0)
{
    // This reseeds the generator the program's own noise draws from. Called between a test's
    // seeding and its click, it would leave the generator advanced and the noise different, so the
    // expected values are worked out after the click.
    rtl::RandSeed(seed);
    for (std::size_t i = 0; i < skip; ++i)
        rtl::Random();
    std::vector<std::uint8_t> greys(count);
    for (auto& e : greys) {
        // A draw of 0.5 gives v = 125 and then 105 * 255 / 230 = 116.4, so grey 116. At v = 20 the
        // result is 0 and at v = 250 it is 255, which still fits the byte.
        const double v = std::nearbyint(rtl::Random() * 250.0);
        e = v < 20.0 ? 0 : std::uint8_t(std::nearbyint((v - 20.0) * 255.0 / 230.0));
    }
    return greys;
}

QString NoiseDifference(const TImgBitmap& bitmap, QSize size, const std::vector<std::uint8_t>& greys)
{
    return FirstDifference(bitmap, size, [&](int x, int y) {
        // The draws are laid out row by row from the top, one per pixel: in an image 305 wide,
        // pixel (4, 2) takes draw 2 * 305 + 4 = 614. The vector must therefore hold at least width
        // times height values.
        const std::uint8_t e = greys[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)];
        return Pixel{e, e, e};
    });
}

// The scroll ranges a view had when its first paint arrived, before the view handled it.
class FirstPaintRanges : public QObject {
public:
    // Keyed by view; an entry is made at the first paint and later paints leave it alone.
    std::map<const TImageView*, QSize> ranges;

protected:
    // Installed on the application object, the filter sees each event before its receiver does, so
    // the ranges are those set ahead of the paint. It hands on the base class's answer, which is
    // false, so the event still reaches the view.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto* view = qobject_cast<TImageView*>(watched->parent()))
                if (qobject_cast<TForm3*>(view->window()) && watched == view->viewport() && !ranges.count(view))
                    ranges[view] = QSize(view->horizontalScrollBar()->maximum(), view->verticalScrollBar()->maximum());
        return QObject::eventFilter(watched, event);
    }
};

// Whether the viewport shows `image` at 100 %, its top-left corner showing image pixel `offset`.
QString ShownDifference(TImageView* view, const TImgBitmap& image, QPoint offset)
{
    // The grab is a fresh rendering of the widget, so it needs no repaint to have reached the
    // screen. A fixed format lets the colour channels be read the same way whatever the pixmap
    // held.
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QPoint at = offset + QPoint(x, y);
            // The image has to cover the whole viewport, so this helper suits a copy larger than
            // the view; any margin around a smaller one would count as a difference.
            if (at.x() >= image.Width() || at.y() >= image.Height())
                return QStringLiteral("viewport (%1, %2) lies beyond the image").arg(x).arg(y);
            const QRgb got = shown.pixel(x, y);
            // Pixel takes its channels in the order blue, green, red, the reverse of how a QRgb is
            // usually spelled out.
            if (Pixel{std::uint8_t(qBlue(got)), std::uint8_t(qGreen(got)), std::uint8_t(qRed(got))}
                != PixelAt(image, at.x(), at.y()))
                return QStringLiteral("viewport (%1, %2) does not show pixel (%3, %4)")
                    .arg(x)
                    .arg(y)
                    .arg(at.x())
                    .arg(at.y());
        }
    return {};
}

} // namespace

// The background is checked against a colour the test fixed.
class ComparisonRoad : public GuiTest {
    Q_OBJECT
public:
    ComparisonRoad()
        : GuiTest(Begin::Empty, Palette::Fixed)
    {
    }

private:
    // The picture arrives through the same button a user would press. Checking its width here
    // makes a load that did not happen fail at once, not later as a puzzling pixel difference.
    void Start(QSize imageSize)
    {
        StartBench(imageSize);
        Click(win->btn1);
        QCOMPARE(view->ImgBitmap().Width(), imageSize.width());
    }

    // Checks that every pixel of the main image is `inside(x, y)` where `selected` holds and the
    // loaded picture elsewhere.
    QString MainDifference(const TImgBitmap& loaded, const std::function<bool(int, int)>& selected,
                           const std::function<Pixel(int, int)>& inside)
    {
        // Walks the full main image, not just the selected part, so a stray write outside the
        // selection is caught too. The loaded picture must be a copy taken before the update.
        return FirstDifference(view->ImgBitmap(), QSize(loaded.Width(), loaded.Height()),
                               [&](int x, int y) { return selected(x, y) ? inside(x, y) : PixelAt(loaded, x, y); });
    }

private slots:
    void wholeRoad()
    {
        Start(QSize(640, 480));
        Click(win->btn3);
        // The end point of a drag is not part of the selection: from (10, 20) to (110, 70) selects
        // 100 by 50 pixels, the last of them (109, 69).
        Drag(view, {10, 20}, {110, 70});
        const QRect box(10, 20, 100, 50);
        QCOMPARE(view->Selection().Region(), QRegion(box));
        const TImgBitmap loaded = view->ImgBitmap();
        // Created after the load and the selection, so the signals it counts come from the probe
        // onwards.
        const QSignalSpy changed(view, &TImageView::imageChanged);

        QPointer<TForm3> shown;
        bool ownedWhileShown = false;
        TImgBitmap afterUpdate;
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            shown = dialog;
            ownedWhileShown = Owned(dialog);
            // The probe ran before the dialog came up.
            QCOMPARE(RegionRow1(win), QStringList({"0", "100", "0", "50"}));
            QVERIFY(changed.count() >= 1);
            QCOMPARE(view->Doc().UndoCaption(), QStringLiteral("WaveletFusion"));

            // Application-modal: a real click on the main window's view does not get through
            // (it would clear the selection).
            QVERIFY(dialog->IsModal());
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // Sent to the native window handle, the click passes through Qt's window-level
            // handling, where modal blocking is applied. The point (300, 300) is well outside the
            // box, so a click that got through would change the selection.
            QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              view->viewport()->mapTo(win, ViewPos(view, {300, 300})));
            QCOMPARE(view->Selection().Region(), QRegion(box));

            // Both views hold exactly the selected pixels, each in its own storage.
            for (TImageView* copy : {dialog->img1, dialog->img2}) {
                const QString difference = FirstDifference(copy->ImgBitmap(), box.size(), [&](int x, int y) {
                    return PixelAt(loaded, box.x() + x, box.y() + y);
                });
                QVERIFY2(difference.isEmpty(), qPrintable(copy->objectName() + ": " + difference));
            }
            QCOMPARE(dialog->img1->ImgBitmap().Storage(), TStorage::Modern);
            QCOMPARE(dialog->img2->ImgBitmap().Storage(), TStorage::Legacy);

            // Noise on the left view only.
            const TImgBitmap leftBefore = dialog->img1->ImgBitmap();
            const TImgBitmap right = dialog->img2->ImgBitmap();
            Click(dialog->btn1);
            // A reference to the view's live bitmap, unlike the two copies above it, so it shows
            // what the left view holds at each later check.
            const TImgBitmap& noise = dialog->img1->ImgBitmap();
            QCOMPARE(QSize(noise.Width(), noise.Height()), box.size());
            QVERIFY(AllGrey(noise));
            QVERIFY(!noise.SameRows(leftBefore));
            QVERIFY(dialog->img2->ImgBitmap().SameRows(right));
            QCOMPARE(view->ImgBitmap().SameRows(loaded), true);

            // Back into the main image, exactly inside the selection.
            Click(dialog->btn3);
            // Main pixel (x, y) inside the box must equal noise pixel (x - 10, y - 20): (10, 20)
            // takes (0, 0) and (109, 69) takes (99, 49).
            QString difference = MainDifference(
                loaded, [&](int x, int y) { return box.contains(x, y); },
                [&](int x, int y) { return PixelAt(noise, x - box.x(), y - box.y()); });
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            // The second row is filled by the update and the first still holds the probe's
            // figures. Both count from the corner of the selection's box, so they read 0 to 100
            // and 0 to 50, not 10 to 110 and 20 to 70.
            QCOMPARE(RegionRow2(win), QStringList({"0", "100", "0", "50"}));
            QCOMPARE(RegionRow1(win), QStringList({"0", "100", "0", "50"}));
            QVERIFY(dialog->img2->ImgBitmap().SameRows(right));

            afterUpdate = view->ImgBitmap();
            // With the noise unchanged, a second press must write the same pixels again and alter
            // nothing.
            Click(dialog->btn3);
            QVERIFY(view->ImgBitmap().SameRows(afterUpdate));

            // As the close box does.
            dialog->close();
        });
        QVERIFY(seen);
        // A failed check inside the lambda returns from the lambda alone. Without this test the
        // function would carry on and compare an afterUpdate that may not have been set.
        if (QTest::currentTestFailed())
            return;
        // ShowModal came back and the dialog was freed with it.
        QVERIFY(ownedWhileShown);
        // The QPointer turns null when the dialog object is destroyed, which tells a freed dialog
        // from one that was merely hidden.
        QVERIFY(shown.isNull());
        QCOMPARE(Application->Forms().size(), std::size_t(1));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(view->ImgBitmap().SameRows(afterUpdate));
        QCOMPARE(view->Selection().Region(), QRegion(box));

        // A new probe starts from fresh copies of the (now noisy) selection.
        QVERIFY(TestProc(win, [&](TForm3* dialog) {
            const QString difference = FirstDifference(dialog->img1->ImgBitmap(), box.size(), [&](int x, int y) {
                return PixelAt(afterUpdate, box.x() + x, box.y() + y);
            });
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }));
    }

    void nonRectangularSelection()
    {
        Start(QSize(640, 480));
        Click(win->btn3);
        Drag(view, {10, 20}, {110, 70});
        Drag(view, {60, 50}, {160, 120}, Qt::ShiftModifier);
        // The Shift drag adds to the first selection. The two rectangles overlap in 50 by 20
        // pixels, so 5000 + 7000 - 1000 = 11000 pixels are selected.
        const QRegion selection = QRegion(10, 20, 100, 50) + QRegion(60, 50, 100, 70);
        QCOMPARE(view->Selection().Region(), selection);
        // The bounding box of both rectangles, from (10, 20) to (160, 120). It holds 15000 pixels,
        // of which 4000 lie outside the selection and must show the background.
        const QRect box(10, 20, 150, 100);
        const auto selected = [&](int x, int y) { return selection.contains(QPoint(x, y)); };
        const TImgBitmap loaded = view->ImgBitmap();
        const Pixel background = ColorPixel(kButtonFace);

        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QCOMPARE(RegionRow1(win), QStringList({"0", "150", "0", "100"}));
            // Box pixels outside the selection show the background colour in both views.
            for (TImageView* copy : {dialog->img1, dialog->img2}) {
                const QString difference = FirstDifference(copy->ImgBitmap(), box.size(), [&](int x, int y) {
                    return selected(box.x() + x, box.y() + y) ? PixelAt(loaded, box.x() + x, box.y() + y) : background;
                });
                QVERIFY2(difference.isEmpty(), qPrintable(copy->objectName() + ": " + difference));
            }

            Click(dialog->btn1);
            const TImgBitmap& noise = dialog->img1->ImgBitmap();
            Click(dialog->btn3);
            // Only selected pixels take the noise; the rest of the box keeps the picture.
            const QString difference = MainDifference(
                loaded, selected, [&](int x, int y) { return PixelAt(noise, x - box.x(), y - box.y()); });
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(RegionRow2(win), QStringList({"0", "150", "0", "100"}));
        });
        QVERIFY(seen);
    }

    void withoutSelection_data()
    {
        QTest::addColumn<QSize>("imageSize");
        // Larger than the dialog's blank view both ways, smaller both ways, and narrower but taller.
        QTest::newRow("640x480") << QSize(640, 480);
        QTest::newRow("200x150") << QSize(200, 150);
        QTest::newRow("160x500") << QSize(160, 500);
    }
    void withoutSelection()
    {
        QFETCH(QSize, imageSize);
        Start(imageSize);
        const TImgBitmap loaded = view->ImgBitmap();
        // The size of the image each dialog view holds when there is no selection to copy.
        const QSize blank(305, 377);

        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QCOMPARE(RegionRow1(win),
                     QStringList({"0", QString::number(imageSize.width()), "0", QString::number(imageSize.height())}));
            for (TImageView* copy : {dialog->img1, dialog->img2}) {
                const Pixel background = ColorPixel(kButtonFace);
                const QString difference =
                    FirstDifference(copy->ImgBitmap(), blank, [&](int, int) { return background; });
                QVERIFY2(difference.isEmpty(), qPrintable(copy->objectName() + ": " + difference));
            }
            QCOMPARE(dialog->img2->ImgBitmap().Storage(), TStorage::Legacy);

            Click(dialog->btn1);
            const TImgBitmap& noise = dialog->img1->ImgBitmap();
            // Without a selection the noise lands at the main image's top-left corner with no
            // offset. A 640x480 picture changes in its first 305 columns and 377 rows, a 200x150
            // one changes everywhere, and a 160x500 one keeps its rows from 377 down.
            Click(dialog->btn3);
            // Only the rows and columns both images have are copied.
            const QString difference = MainDifference(
                loaded, [&](int x, int y) { return x < blank.width() && y < blank.height(); },
                [&](int x, int y) { return PixelAt(noise, x, y); });
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QCOMPARE(RegionRow2(win),
                     QStringList({"0", QString::number(imageSize.width()), "0", QString::number(imageSize.height())}));
        });
        QVERIFY(seen);
    }

    // A copy larger than the dialog's views: each view's scroll bars reach exactly every pixel of
    // it, and are set before the view is first painted.
    void largeCopyScrolls()
    {
        Start(QSize(1000, 800));
        Click(win->btn3);
        Drag(view, {10, 20}, {510, 470});
        // Larger than the 305 by 377 view both ways, so each view needs both scroll bars.
        const QRect box(10, 20, 500, 450);
        QCOMPARE(view->Selection().Region(), QRegion(box));
        const TImgBitmap loaded = view->ImgBitmap();
        FirstPaintRanges firstPaint;
        // Installed before the probe, since the first paint can come before the lambda gets
        // control. The guard is declared after the filter object and so runs first, taking the
        // filter off while it still exists.
        qApp->installEventFilter(&firstPaint);
        const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&firstPaint); });

        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // Cuts the box out of the loaded picture at 3 bytes a pixel: each row starts 30 bytes
            // in and runs for 1500 bytes.
            TImgBitmap copy(box.width(), box.height());
            for (int y = 0; y < box.height(); ++y)
                std::memcpy(copy.ScanLine(y), loaded.ScanLine(box.y() + y) + std::ptrdiff_t(box.x()) * 3,
                            std::size_t(box.width()) * 3);
            for (TImageView* shown : {dialog->img1, dialog->img2}) {
                const QString name = shown->objectName() + ": ";
                QScrollBar* h = shown->horizontalScrollBar();
                QScrollBar* v = shown->verticalScrollBar();
                QTRY_VERIFY(h->isVisible() && v->isVisible());
                const QSize port = shown->viewport()->size();
                // The highest scroll value that still fills the viewport. A port 290 wide, for
                // instance, would give 500 - 290 = 210, which puts column 499 at the right edge.
                const QSize reach(box.width() - port.width(), box.height() - port.height());
                // Looked up with count first, because the subscript below would insert an empty
                // entry for a view that was never painted.
                QVERIFY2(firstPaint.ranges.count(shown), qPrintable(name + "never painted"));
                QCOMPARE(firstPaint.ranges[shown], reach);

                QString difference = ShownDifference(shown, copy, {0, 0});
                QVERIFY2(difference.isEmpty(), qPrintable(name + difference));
                h->setValue(h->maximum());
                v->setValue(v->maximum());
                difference = ShownDifference(shown, copy, QPoint(reach.width(), reach.height()));
                QVERIFY2(difference.isEmpty(), qPrintable(name + difference));
                // The far corner needs both ranges; together the two positions show every pixel.
                QVERIFY(reach.width() <= port.width() && reach.height() <= port.height());
            }
        });
        QVERIFY(seen);
    }

    // A copy no larger than the view shows whole, without scroll bars, centred.
    void copyThatFitsHasNoScrollBars_data()
    {
        QTest::addColumn<QSize>("selection"); // empty: none, the views keep their blank image
        QTest::newRow("no selection") << QSize();
        QTest::newRow("exactly the view") << QSize(305, 377);
        QTest::newRow("smaller") << QSize(120, 90);
    }
    void copyThatFitsHasNoScrollBars()
    {
        QFETCH(QSize, selection);
        Start(QSize(640, 480));
        // A default QSize is empty, so the first row skips the drag and the probe runs without a
        // selection.
        if (!selection.isEmpty()) {
            Click(win->btn3);
            Drag(view, {10, 20}, QPoint(10, 20) + QPoint(selection.width(), selection.height()));
        }
        const QSize shownSize = selection.isEmpty() ? QSize(305, 377) : selection;
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            for (TImageView* shown : {dialog->img1, dialog->img2}) {
                const QString name = shown->objectName();
                // The viewport reaches its full 305 by 377 when no scroll bar takes space from it;
                // the wait gives the layout time to settle.
                QTRY_COMPARE(shown->viewport()->size(), QSize(305, 377));
                QVERIFY2(!shown->horizontalScrollBar()->isVisible(), qPrintable(name));
                QVERIFY2(!shown->verticalScrollBar()->isVisible(), qPrintable(name));
                // Integer division rounds an odd margin down: a 120 by 90 copy starts at (92,
                // 143), from 185 / 2 and 287 / 2.
                const QPoint origin((305 - shownSize.width()) / 2, (377 - shownSize.height()) / 2);
                const QImage grab = shown->viewport()->grab().toImage();
                const TImgBitmap& copy = shown->ImgBitmap();
                QCOMPARE(QSize(copy.Width(), copy.Height()), shownSize);
                // Two opposite corners in the right place pin down both the position and the scale
                // of the copy.
                for (QPoint p : {QPoint(0, 0), QPoint(shownSize.width() - 1, shownSize.height() - 1)}) {
                    const QRgb got = grab.pixel(origin + p);
                    // The extra parentheses keep the commas inside the braces from being read as
                    // separate macro arguments.
                    QCOMPARE((Pixel{std::uint8_t(qBlue(got)), std::uint8_t(qGreen(got)), std::uint8_t(qRed(got))}),
                             PixelAt(copy, p.x(), p.y()));
                }
            }
        });
        QVERIFY(seen);
    }

    // Drags over the dialog's views select nothing; the next noise press still fills all of it.
    void dialogViewsTakeNoSelection()
    {
        Start(QSize(640, 480));
        const QSize blank(305, 377);
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            // Pairs each view with the button that fills it with noise.
            struct Case {
                TImageView* view;
                TButton* noise;
            };
            for (const Case& c : {Case{dialog->img1, dialog->btn1}, Case{dialog->img2, dialog->btn2}}) {
                const QString name = c.view->objectName();
                // A plain drag, then one with Shift and one with Ctrl, so that each modifier gets
                // its chance to start a selection.
                Drag(c.view, {10, 20}, {110, 70});
                Drag(c.view, {50, 60}, {200, 300}, Qt::ShiftModifier);
                Drag(c.view, {5, 5}, {20, 20}, Qt::ControlModifier);
                QVERIFY2(c.view->Selection().IsEmpty(), qPrintable(name));
                const std::size_t pixels = std::size_t(blank.width()) * blank.height();
                // Seeded right before the click, so that the first draw belongs to pixel (0, 0).
                // The click takes one draw per pixel, 305 * 377 = 114985 in all, and a leftover
                // selection would show as pixels without noise.
                rtl::RandSeed(3);
                Click(c.noise);
                const QString difference = NoiseDifference(c.view->ImgBitmap(), blank, ExpectedNoise(3, pixels));
                QVERIFY2(difference.isEmpty(), qPrintable(name + ": " + difference));
            }
        });
        QVERIFY(seen);
    }

    // Escape and Enter, wherever the focus is, do not close the dialog.
    void keysDoNotClose()
    {
        Start(QSize(200, 150));
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            for (QWidget* focus : std::initializer_list<QWidget*>{dialog->img1, dialog->img2, dialog->btn1,
                                                                  dialog->btn2, dialog->btn3}) {
                focus->setFocus();
                // Focus can change with a delay, so the keys wait until the widget really has it;
                // otherwise they might go to the one before.
                QTRY_COMPARE(QApplication::focusWidget(), focus);
                // Return is the main key and Enter the one on the keypad; Qt reports them as
                // different keys, so both are tried.
                for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
                    QTest::keyClick(dialog->windowHandle(), key);
                QVERIFY2(dialog->isVisible(), qPrintable(focus->objectName()));
                QCOMPARE(QApplication::activeModalWidget(), dialog);
            }
        });
        QVERIFY(seen);
    }

    // An exception inside the dialog is reported in a real box over the dialog, which stays open
    // and works.
    void exceptionInsideTheDialog()
    {
        Start(QSize(640, 480));
        // With no handler set, the application falls back on its default report, the message box
        // this test waits for.
        Application->OnException = nullptr;
        bool boxSeen = false;
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            bool thrown = false;
            // A failure inside the noise command's bracket, once.
            const auto failing = connect(dialog->img1, &TImageView::imageChanged, dialog, [&thrown] {
                // std::exchange returns the old value and stores true, so the first signal throws
                // and later ones pass. That lets the second press of the same button succeed
                // further down.
                if (!std::exchange(thrown, true))
                    throw rtl::Exception(QStringLiteral("The noise went wrong"));
            });
            const auto unhook = qScopeGuard([&] { disconnect(failing); });
            // Set up before the click, because the box opens while the click is still being
            // handled and the click returns after it is dismissed.
            OnModal(
                [&](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    QVERIFY2(box, "the modal window is not a message box");
                    // The box must belong to the dialog, not to the main window, which the dialog
                    // is blocking.
                    QCOMPARE(box->parentWidget(), dialog);
                    QVERIFY(box->isVisible());
                    QCOMPARE(box->windowTitle(), QStringLiteral("gui_comparison_road_tests"));
                    // The report adds the full stop; the exception's own text has none.
                    QCOMPARE(box->text(), QStringLiteral("The noise went wrong."));
                    QCOMPARE(box->icon(), QMessageBox::Critical);
                    Click(box->button(QMessageBox::Ok));
                },
                &boxSeen);
            Click(dialog->btn1);
            // Shows that the failure came from the throwing slot and not from a box opened for
            // some other reason.
            QVERIFY(thrown);
            QVERIFY(boxSeen);
            QVERIFY(dialog->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            // Still working: both noise buttons draw.
            const TImgBitmap right = dialog->img2->ImgBitmap();
            Click(dialog->btn2);
            QVERIFY(AllGrey(dialog->img2->ImgBitmap()));
            QVERIFY(!dialog->img2->ImgBitmap().SameRows(right));
            // Copied after the failed press, so the comparison holds whether or not that press had
            // already changed the left view.
            const TImgBitmap left = dialog->img1->ImgBitmap();
            Click(dialog->btn1);
            QVERIFY(!dialog->img1->ImgBitmap().SameRows(left));
        });
        QVERIFY(seen);
        QVERIFY(boxSeen);
    }
};

GUI_TEST_MAIN(ComparisonRoad)

#include "comparison_road_tests.moc"
