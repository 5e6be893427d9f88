// The main window as it starts, and its stored layout (and the dialog's).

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
    // The focus chain is a ring that also holds labels and inner widgets, so the walk ends on
    // coming back to the form and keeps only what takes Tab in this window. isVisibleTo asks
    // whether a widget would show if the form did, so dialogForm can call this before show().
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain())
        if (w->window() == form && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form))
            names << w->objectName();
    return names;
}

// Against the button face the test fixed (FixedPalette), not the colour the view reports.
QString BlankDifference(TImageView* view, QSize size)
{
    // One expected value serves for every coordinate, and an empty result means the bitmap
    // matched.
    const Pixel background = ColorPixel(kButtonFace);
    return FirstDifference(view->ImgBitmap(), size, [&](int, int) { return background; });
}

} // namespace

class StartState : public GuiTest {
    Q_OBJECT
public:
    // WithBench has the base supply the bench, so the slots use bench->win without making one.
    // Without the fixed palette the comparisons with kButtonFace would depend on the desktop's
    // theme.
    StartState()
        : GuiTest(Begin::WithBench, Palette::Fixed)
    {
    }

private slots:
    void labelsReadLbl1AndViewIsBlank()
    {
        TMainWin* win = bench->win;
        // All eight labels carry the same caption, whatever their object names; lbl2 to lbl8 are
        // not expected to show their own.
        for (TLabel* label : {win->lbl1, win->lbl2, win->lbl3, win->lbl4, win->lbl5, win->lbl6, win->lbl7, win->lbl8})
            QCOMPARE(label->Caption(), QStringLiteral("lbl1"));

        TImageView* view = win->img1;
        QCOMPARE(view->Background(), kButtonFace);
        QCOMPARE(ButtonFaceColor(), kButtonFace);
        QCOMPARE(view->ImgBitmap().PixelFormat(), px24RGB);
        // 785 x 593 is the size img1 has in controls_data: the blank image takes the size of its
        // view.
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
        // The last pixel of a 785 x 593 view, counting from 0; with (0, 0) it covers two opposite
        // corners.
        QCOMPARE(shown.pixelColor(784, 592), kButtonFace);
    }

    void mainWindowForm()
    {
        TMainWin* win = bench->win;
        QCOMPARE(win->size(), QSize(993, 660));
        QCOMPARE(win->windowTitle(), QStringLiteral("Form2"));
        // The mask strips the hint bits and leaves the window type. Testing the Qt::Window bit
        // alone would not do, since Qt::Dialog contains it.
        QCOMPARE(win->windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!(win->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
        QCOMPARE(win->minimumSize(), QSize(0, 0));
        // QWIDGETSIZE_MAX is Qt's value for no upper limit, so together with the zero minimum the
        // main window can be resized freely, unlike the dialog below.
        QCOMPARE(win->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // Height -12 in the stored layout: 12 pixels, for every control on the form.
        QCOMPARE(win->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(win->font().pixelSize(), 12);
        // The casts give the braced list a single element type, as a button and a label pointer
        // have none in common to deduce.
        for (QWidget* control : {static_cast<QWidget*>(win->btn1), static_cast<QWidget*>(win->lbl8)})
            QCOMPARE(control->font().pixelSize(), 12);
        // This order is not the one on screen: btn3 at y = 89 stands above btn2 at y = 152, yet
        // btn2 comes first.
        QCOMPARE(TabOrder(win), QStringList({"img1", "btn1", "btn2", "btn3"}));
        QCOMPARE(Application->MainForm(), win);
        QCOMPARE(MainWin, win);
    }

    void dialogForm()
    {
        QPointer<TForm3> dialog = new TForm3(Application);
        // A failed QCOMPARE returns from the slot at once, so the guard frees the dialog on every
        // way out. If something else has deleted it by then, the QPointer is null and the delete
        // does nothing.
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

        // The dialog pairs one view of each storage: img1 modern, img2 legacy. Both the view's
        // flag and the storage of the bitmap it made are checked, so a flag that never reached the
        // bitmap would show.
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
        // The columns must stay in the order in which the rows stream their values below, with the
        // same names and types that controls() fetches.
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
        // Captions are compared letter for letter with what the forms show. The empty caption of a
        // view is not compared, nor is the width and height given for a label.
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
        // Both forms have an img1 and a btn1, so the form's title goes in front to keep the row
        // names distinct, as in "Form3 btn1".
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
        // Rows for the main window leave this null and use the bench's window. For dialog rows
        // each run gets a new TForm3, freed even when a check returns early.
        std::unique_ptr<TForm3> dialog(inDialog ? new TForm3(Application) : nullptr);
        QWidget* form = inDialog ? static_cast<QWidget*>(dialog.get()) : bench->win;
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control);
        // findChild searches all levels, so this makes sure the control sits directly on the form.
        // Only then are its position and geometry in form coordinates, as the table has them.
        QCOMPARE(control->parentWidget(), form);
        if (auto* label = qobject_cast<TLabel*>(control)) {
            // Labels size themselves to their text: the stored size is the designer's font's.
            QCOMPARE(label->Caption(), caption);
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->size(), label->sizeHint());
        } else if (auto* button = qobject_cast<TButton*>(control)) {
            QCOMPARE(button->Caption(), caption);
            QCOMPARE(button->geometry(), geometry);
            // The handler's name is the control's name plus "Click", for example btn1Click. The
            // name alone doesn't prove that anything answers to it, hence the HasHandler check.
            QCOMPARE(button->OnClick(), name + QStringLiteral("Click"));
            QVERIFY2(button->HasHandler(), qPrintable(button->OnClick()));
        } else {
            // Whatever is neither label nor button has to be an image view; a control of another
            // class fails here.
            QVERIFY(qobject_cast<TImageView*>(control));
            QCOMPARE(control->geometry(), geometry);
        }
    }
};

GUI_TEST_MAIN(StartState)

#include "start_state_tests.moc"
