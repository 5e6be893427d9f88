/*
 * Runs a Qt Test class against the real application object and gives its tests a main window,
 * mouse input and a way to work modal dialogs. RunTests installs the report hook and the message
 * box watch, then qExec calls GuiTest::init and cleanup around each test function. init can build
 * a Bench, which collects reports in its own list until its destructor restores FailOnReport. A
 * modal window blocks the code that opens it, so the work on it is armed beforehand and runs from
 * the window's own event loop. Armed calls wait in one shared list, which a dying Bench empties.
 */
#include "guitest.h"

#include "imaging/core/testhooks.h"
#include "ui/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace guitest {

int RunTests(int argc, char** argv, const std::function<std::unique_ptr<QObject>()>& make)
{
    TApplication application(argv[0]);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->OnException = FailOnReport;
    StartMessageBoxWatch();
    // The factory is called only now so that the test object is constructed after the application;
    // declared later, it is also destroyed first.
    const std::unique_ptr<QObject> tests = make();
    return QTest::qExec(tests.get(), argc, argv);
}

void FailOnReport(const QString& message)
{
    QTest::qFail(qPrintable(QStringLiteral("unexpected report: ") + message), __FILE__, __LINE__);
}

void StartMessageBoxWatch()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        // A QPointer turns null when its box is deleted, so a new box at the same address is not
        // taken for the old one. A box is first noted on one tick and failed on the next, between
        // one and two seconds after it opens.
        static QPointer<QWidget> last;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The same box on two ticks in a row: no queued call is going to work it.
        if (box && box == last) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + box->text()), __FILE__, __LINE__);
            box->close();
        }
        last = box;
    });
    timer->start(1000);
}

void FreeStrayForms()
{
    // The loop ends because deleting a form takes it out of Forms(); a form that stayed listed
    // would be deleted twice.
    while (!Application->Forms().empty())
        delete Application->Forms().back();
    MainWin = nullptr;
}

PaintLog::PaintLog(QWidget* widget)
{
    widget->installEventFilter(this);
}

void PaintLog::Clear()
{
    painted = QRegion();
    paints = 0;
    resizes = 0;
}

bool PaintLog::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        painted |= static_cast<QPaintEvent*>(event)->region();
        ++paints;
    } else if (event->type() == QEvent::Resize) {
        ++resizes;
    }
    // Returning false passes the event on, so the widget still paints and resizes as usual.
    return false;
}

Bench::Bench(QSize imageSize)
    : pattern(testimages::Pattern(imageSize.width(), imageSize.height()))
{
    // The hook captures this bench, so the destructor must replace it before the object is gone.
    Application->OnException = [this](const QString& message) { reports << message; };
    Application->CreateForm(MainWin);
    win = MainWin;
    // If the picture cannot be written the window stays hidden and shown_ stays false, which
    // StartBench reports as a failure.
    if (WriteImage()) {
        win->show();
        shown_ = QTest::qWaitForWindowExposed(win);
    }
}

Bench::~Bench()
{
    // Waiting calls go first, since their bodies may hold pointers to the window deleted next.
    CancelModal();
    delete win;
    FreeStrayForms();
    Application->OnException = FailOnReport;
}

void EndBench(std::unique_ptr<Bench>& bench)
{
    if (!bench)
        return;
    // Both values are copied before the reset, which frees the list and deletes the forms. The
    // checks come last because a failing QVERIFY2 returns at once and would otherwise leave the
    // bench alive.
    const QStringList reports = bench->reports;
    const std::size_t forms = Application->Forms().size();
    bench.reset();
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QStringLiteral("; "))));
    QCOMPARE(forms, std::size_t(1));
}

bool Bench::WriteImage() const
{
    return testimages::WriteFile(ImagePath(), testimages::EncodeJpeg(pattern));
}

void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

QPoint ViewPos(TImageView* view, QPoint pixel)
{
    // With a 640 x 480 picture centred at origin (72, 56), pixel (10, 20) lies at (82, 76). On a
    // scrolled picture the origin is negative and the same sum holds.
    return view->ImageOrigin() + pixel;
}

namespace {
// QTest takes a null point for "the centre"; every point sent here is meant as given.
void Send(QWidget* viewport, QTest::MouseAction action, Qt::KeyboardModifiers mods, QPoint pos)
{
    Q_ASSERT(!pos.isNull());
    QTest::mouseEvent(action, viewport, Qt::LeftButton, mods, pos);
}
} // namespace

void Drag(TImageView* view, QPoint from, QPoint to, Qt::KeyboardModifiers mods)
{
    QWidget* viewport = view->viewport();
    const QPoint start = ViewPos(view, from);
    const QPoint end = ViewPos(view, to);
    Send(viewport, QTest::MousePress, mods, start);
    // With a button held, QTest's move is a real QMouseEvent carrying that button.
    QTest::mouseMove(viewport, start + (end - start) / 2);
    QTest::mouseMove(viewport, end);
    Send(viewport, QTest::MouseRelease, mods, end);
}

namespace {
// One object per waiting OnModal call: its queued call goes with it.
std::vector<QPointer<QObject>>& ModalArms()
{
    static std::vector<QPointer<QObject>> arms;
    return arms;
}

void Forget(QObject* arm)
{
    // Entries whose object is already gone are dropped too, so Forget(nullptr) only tidies the
    // list, as PendingModal needs before it counts.
    auto& arms = ModalArms();
    arms.erase(std::remove_if(arms.begin(), arms.end(), [arm](const QPointer<QObject>& a) { return !a || a == arm; }),
               arms.end());
}

// Arms the call and returns its object; deleting that object cancels the call.
QObject* ArmModal(std::function<void(QWidget* modal)> body, bool* seen)
{
    if (seen)
        *seen = false;
    auto* arm = new QObject(qApp);
    ModalArms().emplace_back(arm);
    // The arm is the timer's context object, so deleting it before the timeout cancels the call
    // and frees what the body captured.
    QTimer::singleShot(0, arm, [arm, body = std::move(body), seen] {
        // Taken off the list before the body runs, so a CancelModal from within it cannot delete
        // the object whose call is in progress. For the same reason the arm is freed with
        // deleteLater and not at once.
        Forget(arm);
        arm->deleteLater();
        // The body may close and delete the window; the QPointer then reads null and the closing
        // step below is skipped.
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) {
            QTest::qFail("no modal window came up", __FILE__, __LINE__);
            // Whatever window did come up is closed, so that a loop waiting for it ends.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != MainWin && w->isVisible() && w->isWindow())
                    w->close();
            return;
        }
        if (seen)
            *seen = true;
        body(modal);
        if (modal && modal->isVisible())
            modal->close();
    });
    return arm;
}
} // namespace

void OnModal(std::function<void(QWidget* modal)> body, bool* seen)
{
    ArmModal(std::move(body), seen);
}

void CancelModal()
{
    // The list is emptied before the first delete, so anything that looks at it during the
    // deletions finds no half-removed entries.
    auto arms = std::move(ModalArms());
    ModalArms().clear();
    for (const QPointer<QObject>& arm : arms)
        delete arm.data();
}

int PendingModal()
{
    Forget(nullptr);
    return int(ModalArms().size());
}

FixedPalette::FixedPalette()
    : previous_(QApplication::palette())
{
    QPalette palette = previous_;
    // Without a colour group this sets the button face for the active, inactive and disabled
    // states alike.
    palette.setColor(QPalette::Button, kButtonFace);
    QApplication::setPalette(palette);
}

FixedPalette::~FixedPalette()
{
    QApplication::setPalette(previous_);
}

GuiTest::GuiTest(Begin begin, Palette palette)
    : begin_(begin)
    , palette_(palette)
{
}

void GuiTest::StartBench(QSize imageSize)
{
    // The old bench must be gone before the new one is built: its destructor deletes all forms,
    // clears MainWin and resets the report hook, and would take the new window with it.
    bench.reset();
    bench = std::make_unique<Bench>(imageSize);
    win = bench->win;
    view = win->img1;
    QVERIFY(bench->Shown());
}

void GuiTest::init()
{
    saved_ = QApplication::palette();
    if (palette_ == Palette::Fixed) {
        QPalette fixed = saved_;
        fixed.setColor(QPalette::Button, kButtonFace);
        QApplication::setPalette(fixed);
    }
    if (begin_ == Begin::WithBench)
        StartBench();
    // A failed QVERIFY in StartBench returns only from StartBench, so the failure has to be asked
    // for here.
    if (!QTest::currentTestFailed())
        SetUp();
}

void GuiTest::cleanup()
{
    TearDown();
    // Cleared before EndBench, whose own work allocates memory.
    testhooks::FailAllocation = nullptr;
    EndBench(bench);
    win = nullptr;
    view = nullptr;
    // Put back only when changed: setting it would pin the palette against later theme changes.
    if (QApplication::palette() != saved_)
        QApplication::setPalette(saved_);
}

bool TestProc(TMainWin* win, std::function<void(TForm3* dialog)> body)
{
    bool seen = false;
    const QPointer<QObject> arm = ArmModal(
        [body = std::move(body)](QWidget* modal) {
            auto* dialog = qobject_cast<TForm3*>(modal);
            QVERIFY2(dialog, "the modal window is not the comparison dialog");
            if (body)
                body(dialog);
        },
        &seen);
    Click(win->btn2);
    // No dialog came up: the call, which points at `seen`, must not run later.
    if (arm) {
        // The arm can also still exist after its call has run, with its deleteLater pending;
        // forgetting and deleting it then does no harm.
        Forget(arm);
        delete arm.data();
    }
    return seen;
}

QStringList RegionRow1(TMainWin* win)
{
    return {win->lbl1->Caption(), win->lbl2->Caption(), win->lbl3->Caption(), win->lbl4->Caption()};
}

QStringList RegionRow2(TMainWin* win)
{
    return {win->lbl5->Caption(), win->lbl6->Caption(), win->lbl7->Caption(), win->lbl8->Caption()};
}

Pixel PixelAt(const TImgBitmap& bitmap, int x, int y)
{
    // Three bytes per pixel in the order B, G, R: x = 10 starts at byte 30 of the row. The caller
    // keeps x and y within the bitmap.
    const std::uint8_t* p = bitmap.ScanLine(y) + std::ptrdiff_t(x) * 3;
    return {p[0], p[1], p[2]};
}

Pixel ColorPixel(QColor color)
{
    // Reversed to match PixelAt: kButtonFace (3C, 8D, 2F as R, G, B) becomes {2F, 8D, 3C}.
    return {std::uint8_t(color.blue()), std::uint8_t(color.green()), std::uint8_t(color.red())};
}

namespace {
QString Describe(Pixel p)
{
    return QStringLiteral("(b %1, g %2, r %3)").arg(p[0]).arg(p[1]).arg(p[2]);
}
} // namespace

QString FirstDifference(const TImgBitmap& bitmap, QSize expectedSize,
                        const std::function<Pixel(int x, int y)>& expected)
{
    // Sizes are compared first, so `expected` is asked only for coordinates inside expectedSize.
    if (QSize(bitmap.Width(), bitmap.Height()) != expectedSize)
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(bitmap.Width())
            .arg(bitmap.Height())
            .arg(expectedSize.width())
            .arg(expectedSize.height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Pixel got = PixelAt(bitmap, x, y);
            const Pixel want = expected(x, y);
            if (got != want)
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(Describe(got), Describe(want));
        }
    return {};
}

bool AllGrey(const TImgBitmap& bitmap)
{
    // Stops at the first coloured pixel; a bitmap without pixels counts as grey.
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Pixel p = PixelAt(bitmap, x, y);
            if (p[0] != p[1] || p[1] != p[2])
                return false;
        }
    return true;
}

} // namespace guitest
