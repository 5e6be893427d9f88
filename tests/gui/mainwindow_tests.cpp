// The main window: its start state and stored layout (and the dialog's), the three commands driven
// with real clicks and drags, the default exception report, and the self-sizing labels.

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

// The widgets a Tab press visits, in order, starting after the form itself.
QStringList TabOrder(QWidget* form)
{
    QStringList names;
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain())
        if (w->window() == form && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form))
            names << w->objectName();
    return names;
}

// Against the button face the test fixed (FixedPalette), not the colour the view reports.
QString BlankDifference(TImageView* view, QSize size)
{
    const Pixel background = ColorPixel(kButtonFace);
    return FirstDifference(view->ImgBitmap(), size, [&](int, int) { return background; });
}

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

class StartState : public GuiTest {
    Q_OBJECT
public:
    StartState()
        : GuiTest(Begin::WithBench, Palette::Fixed)
    {
    }

private slots:
    void labelsReadLbl1AndViewIsBlank()
    {
        TMainWin* win = bench->win;
        for (TLabel* label : {win->lbl1, win->lbl2, win->lbl3, win->lbl4, win->lbl5, win->lbl6, win->lbl7, win->lbl8})
            QCOMPARE(label->Caption(), QStringLiteral("lbl1"));

        TImageView* view = win->img1;
        QCOMPARE(view->Background(), kButtonFace);
        QCOMPARE(ButtonFaceColor(), kButtonFace);
        QCOMPARE(view->ImgBitmap().PixelFormat(), px24RGB);
        const QString difference = BlankDifference(view, QSize(785, 593));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(view->Selection().IsEmpty());
        QCOMPARE(view->MouseInteractGeneral(), TMouseInteract());

        // At 100 % the blank image fills the view exactly: no scroll bars, origin at the corner.
        QCOMPARE(view->viewport()->size(), QSize(785, 593));
        QCOMPARE(view->ImageOrigin(), QPoint(0, 0));
        const QImage shown = view->viewport()->grab().toImage();
        QCOMPARE(shown.pixelColor(400, 300), kButtonFace);
        QCOMPARE(shown.pixelColor(0, 0), kButtonFace);
        QCOMPARE(shown.pixelColor(784, 592), kButtonFace);
    }

    void mainWindowForm()
    {
        TMainWin* win = bench->win;
        QCOMPARE(win->size(), QSize(993, 660));
        QCOMPARE(win->windowTitle(), QStringLiteral("Form2"));
        QCOMPARE(win->windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!(win->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
        QCOMPARE(win->minimumSize(), QSize(0, 0));
        QCOMPARE(win->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // Height -12 in the stored layout: 12 pixels, for every control on the form.
        QCOMPARE(win->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(win->font().pixelSize(), 12);
        for (QWidget* control : {static_cast<QWidget*>(win->btn1), static_cast<QWidget*>(win->lbl8)})
            QCOMPARE(control->font().pixelSize(), 12);
        QCOMPARE(TabOrder(win), QStringList({"img1", "btn1", "btn2", "btn3"}));
        QCOMPARE(Application->MainForm(), win);
        QCOMPARE(MainWin, win);
    }

    void dialogForm()
    {
        QPointer<TForm3> dialog = new TForm3(Application);
        const auto freeDialog = qScopeGuard([&] { delete dialog; });
        QCOMPARE(dialog->size(), QSize(675, 515));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Form3"));
        const Qt::WindowFlags flags = dialog->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // Height -11: 11 pixels (8 points would be 10.67 at 96 pixels per inch).
        QCOMPARE(dialog->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(dialog->font().pixelSize(), 11);
        for (QWidget* control : {dialog->btn1, dialog->btn3})
            QCOMPARE(control->font().pixelSize(), 11);
        QCOMPARE(TabOrder(dialog), QStringList({"img1", "img2", "btn1", "btn2", "btn3"}));

        QVERIFY(!dialog->img1->LegacyBitmap());
        QVERIFY(dialog->img2->LegacyBitmap());
        QCOMPARE(dialog->img1->ImgBitmap().Storage(), TStorage::Modern);
        QCOMPARE(dialog->img2->ImgBitmap().Storage(), TStorage::Legacy);
        for (TImageView* view : {dialog->img1, dialog->img2}) {
            const QString difference = BlankDifference(view, QSize(305, 377));
            QVERIFY2(difference.isEmpty(), qPrintable(view->objectName() + ": " + difference));
            QCOMPARE(view->MouseInteractGeneral(), TMouseInteract());
        }

        // Fixed size once shown: the window manager is told minimum = maximum.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->minimumSize(), QSize(675, 515));
        QCOMPARE(dialog->maximumSize(), QSize(675, 515));
    }

    void controls_data()
    {
        QTest::addColumn<bool>("inDialog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        struct Row {
            bool dialog;
            const char* name;
            QRect geometry;
            const char* caption;
        };
        const Row rows[] = {
            {false, "img1", {33, 8, 785, 593}, ""},
            {false, "btn1", {824, 24, 97, 41}, "Load Image"},
            {false, "btn2", {824, 152, 97, 41}, "Test Proc"},
            {false, "btn3", {824, 89, 97, 41}, "Select"},
            {false, "lbl1", {48, 615, 18, 14}, "lbl1"},
            {false, "lbl2", {144, 616, 18, 14}, "lbl1"},
            {false, "lbl3", {248, 616, 18, 14}, "lbl1"},
            {false, "lbl4", {352, 616, 18, 14}, "lbl1"},
            {false, "lbl5", {48, 635, 18, 14}, "lbl1"},
            {false, "lbl6", {144, 635, 18, 14}, "lbl1"},
            {false, "lbl7", {248, 635, 18, 14}, "lbl1"},
            {false, "lbl8", {352, 635, 18, 14}, "lbl1"},
            {true, "img1", {16, 16, 305, 377}, ""},
            {true, "img2", {327, 16, 305, 377}, ""},
            {true, "btn1", {120, 399, 113, 34}, "leagcy(false) proc"},
            {true, "btn2", {448, 399, 105, 34}, "leagcy(tue) proc"},
            {true, "btn3", {256, 455, 105, 34}, "update Main Image"},
        };
        for (const Row& row : rows)
            QTest::addRow("%s %s", row.dialog ? "Form3" : "Form2", row.name)
                << row.dialog << QString::fromLatin1(row.name) << row.geometry << QString::fromLatin1(row.caption);
    }
    void controls()
    {
        QFETCH(bool, inDialog);
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        std::unique_ptr<TForm3> dialog(inDialog ? new TForm3(Application) : nullptr);
        QWidget* form = inDialog ? static_cast<QWidget*>(dialog.get()) : bench->win;
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), form);
        if (auto* label = qobject_cast<TLabel*>(control)) {
            // Labels size themselves to their text: the stored size is the designer's font's.
            QCOMPARE(label->Caption(), caption);
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->size(), label->sizeHint());
        } else if (auto* button = qobject_cast<TButton*>(control)) {
            QCOMPARE(button->Caption(), caption);
            QCOMPARE(button->geometry(), geometry);
            QCOMPARE(button->OnClick(), name + QStringLiteral("Click"));
            QVERIFY2(button->HasHandler(), qPrintable(button->OnClick()));
        } else {
            QVERIFY(qobject_cast<TImageView*>(control));
            QCOMPARE(control->geometry(), geometry);
        }
    }
};
GUI_TEST_CLASS(StartState);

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
GUI_TEST_CLASS(MainCommands);

class ExceptionReport : public GuiTest {
    Q_OBJECT

    QString CannotOpenMessage() const
    {
        return QStringLiteral("Cannot open file \"%1\". No such file or directory")
            .arg(QFileInfo(bench->ImagePath()).absoluteFilePath());
    }

private slots:
    void missingImageIsReportedAndProgramCarriesOn()
    {
        TMainWin* win = bench->win;
        Click(win->btn1);
        QVERIFY(bench->reports.isEmpty());
        const TImgBitmap before = win->img1->ImgBitmap();

        QVERIFY(QFile::remove(bench->ImagePath()));
        Click(win->btn1);
        QCOMPARE(bench->reports, QStringList{CannotOpenMessage()});
        QVERIFY(win->img1->ImgBitmap().SameRows(before));

        // The next clicks run as usual.
        bench->reports.clear();
        QVERIFY(testimages::WriteFile(bench->ImagePath(), testimages::EncodeJpeg(testimages::Pattern(320, 240))));
        Click(win->btn1);
        QCOMPARE(win->img1->ImgBitmap().Width(), 320);
        QCOMPARE(win->img1->ImgBitmap().Height(), 240);
        Click(win->btn3);
        QCOMPARE(win->img1->MouseInteractGeneral(), TMouseInteract(miSelect));
        QVERIFY(bench->reports.isEmpty());
    }

    // The box is captioned with the executable's name (this test program is gui_mainwindow_tests),
    // shows the message as it is, with the error icon and one OK button.
    void defaultReportIsACriticalMessageBox_data()
    {
        QTest::addColumn<QString>("folder"); // the working directory, inside the bench's
        QTest::newRow("plain") << QString();
        // Text that would be taken for markup: a bold tag, an entity, a line break.
        QTest::newRow("markup") << QStringLiteral("<b>bold &amp; <br>broken");
    }
    void defaultReportIsACriticalMessageBox()
    {
        QFETCH(QString, folder);
        QDir dir(bench->dir.Path());
        if (!folder.isEmpty()) {
            QVERIFY(dir.mkpath(folder));
            QVERIFY(dir.cd(folder));
            QVERIFY(testimages::WriteFile(dir.filePath(QStringLiteral("timg.jpg")),
                                          testimages::EncodeJpeg(bench->pattern)));
        }
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(bench->dir.Path()); });

        Application->OnException = nullptr;
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("timg.jpg"))));
        const QString expected = QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                     .arg(dir.absoluteFilePath(QStringLiteral("timg.jpg")));
        QVERIFY(expected.contains(folder));
        bool seen = false;
        OnModal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY2(box, "the modal window is not a message box");
                QCOMPARE(box->icon(), QMessageBox::Critical);
                QCOMPARE(box->windowTitle(), QStringLiteral("gui_mainwindow_tests"));
                QCOMPARE(box->text(), expected);
                QCOMPARE(box->buttons().size(), 1);
                QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
                QCOMPARE(box->parentWidget(), bench->win);
                // What the label shows, tags and all: selected whole, it reads as the message.
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                QVERIFY(label);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                label->setSelection(0, int(label->text().size()));
                QCOMPARE(label->selectedText(), expected);
                Click(box->button(QMessageBox::Ok));
            },
            &seen);
        Click(bench->win->btn1);
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
        // Carrying on: the view is still the blank one and the next command works.
        QCOMPARE(bench->win->img1->ImgBitmap().Width(), 785);
        Click(bench->win->btn3);
        QCOMPARE(bench->win->img1->MouseInteractGeneral(), TMouseInteract(miSelect));
    }

    // With no active window (a compositor gives none focus before the user types, a screen
    // reader's press needs none) the box belongs to the open modal dialog, else to the main form.
    void withoutAnActiveWindowTheBoxBelongsToTheModalOrMainForm_data()
    {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("main form") << false;
        QTest::newRow("modal dialog open") << true;
    }
    void withoutAnActiveWindowTheBoxBelongsToTheModalOrMainForm()
    {
        QFETCH(bool, dialogOpen);
        TMainWin* win = bench->win;
        Application->OnException = nullptr;
        // Reports a failure of a command while no window is active; the parent its box had.
        const auto report = [](QWidget** parent) {
            QApplication::setActiveWindow(nullptr);
            QVERIFY(!QApplication::activeWindow());
            bool seen = false;
            OnModal(
                [parent](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    QVERIFY2(box, "the modal window is not a message box");
                    QCOMPARE(box->text(), QStringLiteral("The command went wrong."));
                    *parent = box->parentWidget();
                    Click(box->button(QMessageBox::Ok));
                },
                &seen);
            Application->Dispatch([] { throw rtl::Exception(QStringLiteral("The command went wrong")); });
            QVERIFY(seen);
        };
        QWidget* parent = win->lbl1; // neither of the two it may be
        if (dialogOpen) {
            QVERIFY(TestProc(win, [&](TForm3* shown) {
                report(&parent);
                QCOMPARE(parent, static_cast<QWidget*>(shown));
            }));
        } else {
            report(&parent);
            QCOMPARE(parent, static_cast<QWidget*>(win));
        }
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!QApplication::activeModalWidget());
    }
};
GUI_TEST_CLASS(ExceptionReport);

namespace {
class EventCounter : public QObject {
public:
    int paints = 0;
    int resizes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::Resize)
            ++resizes;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class LabelCaption : public GuiTest {
    Q_OBJECT

private slots:
    // The same caption again does nothing: not even the sizing to the text, which would undo a
    // size the label was given since (QLabel itself already ignores the identical text).
    void sameCaptionDoesNothing()
    {
        TLabel* label = bench->win->lbl1;
        TLabel* other = bench->win->lbl8;
        label->setCaption(QStringLiteral("1234"));
        QCOMPARE(label->size(), label->sizeHint());
        const QSize given = label->sizeHint() + QSize(30, 6);
        label->resize(given);

        EventCounter labelEvents;
        EventCounter otherEvents;
        label->installEventFilter(&labelEvents);
        other->installEventFilter(&otherEvents);
        QCoreApplication::processEvents();
        labelEvents.paints = labelEvents.resizes = 0;
        label->setCaption(QStringLiteral("1234"));
        // A repaint of another label flushes whatever the window has pending, the label included.
        other->update();
        QTRY_VERIFY(otherEvents.paints > 0);
        QCOMPARE(labelEvents.resizes, 0);
        QCOMPARE(labelEvents.paints, 0);
        QCOMPARE(label->size(), given);
        QCOMPARE(label->Caption(), QStringLiteral("1234"));

        // A different caption sizes it to the text again.
        label->setCaption(QStringLiteral("12345"));
        QCOMPARE(label->size(), label->sizeHint());
        QTRY_VERIFY(labelEvents.paints > 0);
    }

    void newCaptionResizesToText()
    {
        TLabel* label = bench->win->lbl2;
        const QPoint pos = label->pos();
        const QSize before = label->size();
        label->setCaption(QStringLiteral("1234567890"));
        QCOMPARE(label->pos(), pos);
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() > before.width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("1234567890")));
        label->setCaption(QStringLiteral("0"));
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() < before.width());
    }
};
GUI_TEST_CLASS(LabelCaption);

#include "mainwindow_tests.moc"
