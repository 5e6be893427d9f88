#pragma once
// What the window tests share: the main window over a working directory with a generated test
// image, real mouse input on a view in image pixels, and the queued hand that works a modal window.

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "imaging/view/imageview.h"
#include "support/testimages.h"

#include <QAbstractButton>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace guitest {

// Every window test file holds one test class and ends with GUI_TEST_MAIN(Class): the file is a
// program that runs that class, its command line Qt Test's options. The program's own application
// object is made first, so that button clicks dispatch as they do in the program, and an
// unexpected report or message box fails the running test. tests/gui/CMakeLists.txt makes the
// program and its ctest entry from the file's name: <name>_tests.cpp holds the class and entry
// named <Name> with its words capitalised and joined (view_paint_tests.cpp: ViewPaint).
int RunTests(int argc, char** argv, const std::function<std::unique_ptr<QObject>()>& make);
#define GUI_TEST_MAIN(Class)                                                                                           \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return guitest::RunTests(argc, argv, [] { return std::unique_ptr<QObject>(new Class); });                      \
    }

// The hook every test starts with: an unexpected report fails the running test at once, where
// a message box would wait for a click that never comes.
void FailOnReport(const QString& message);
// Closes a message box that nobody expected (it would wait for a click forever) and fails the
// running test. Checked every second; an expected box is worked at once by OnModal.
void StartMessageBoxWatch();
// Deletes whatever forms a failed test left with the application.
void FreeStrayForms();

// What a widget was asked to paint, from the events it receives: the region, how many paint
// events, and how many resizes. Counts from its construction until Clear.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget);
    void Clear();

    QRegion painted;
    int paints = 0;
    int resizes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The main window as the program makes it (CreateForm into MainWin), shown, in a fresh working
// directory whose timg.jpg is a JPEG of a pattern of the given size. Exceptions that reach the
// application are collected in `reports` instead of a message box.
class Bench {
public:
    explicit Bench(QSize imageSize = QSize(640, 480));
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    bool Shown() const { return shown_; }
    QString ImagePath() const { return dir.File(QStringLiteral("timg.jpg")); }
    // Writes timg.jpg again (tests that removed it).
    bool WriteImage() const;

    testimages::ScopedWorkingDir dir;
    TImgBitmap pattern;
    QStringList reports;
    TMainWin* win = nullptr;

private:
    bool shown_ = false;
};

// Ends a test's bench: frees it (and any form a failed test left), then checks that nothing was
// reported and that the main window was the only form left.
void EndBench(std::unique_ptr<Bench>& bench);

// A real left click on a button: press and release, so the click goes through the button's
// handler lookup and the application's dispatch.
void Click(QAbstractButton* button);

// The viewport position of an image pixel's top-left corner.
QPoint ViewPos(TImageView* view, QPoint pixel);
// A left-button drag on the viewport from one image pixel to another, with `mods` held on press
// and release (the moves in between carry the held button).
void Drag(TImageView* view, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Runs `body` on the active modal widget from a queued call, then closes that widget as its close
// box would (if the body did not). The body's QVERIFY failures end only the body; check
// QTest::currentTestFailed() afterwards. `seen` is set when a modal widget was found.
// A call that has not run when its test ends is cancelled (see CancelModal): it holds the test's
// locals and must never run inside a later test.
void OnModal(std::function<void(QWidget* modal)> body, bool* seen = nullptr);
// Cancels every OnModal call that has not run yet. Every bench does this when it is freed.
void CancelModal();
// How many OnModal calls are waiting to run.
int PendingModal();

// The application palette with a button face no style gives by default, for the guard's life, so
// that colours are checked against a value the test fixed and not against what the code returns.
inline const QColor kButtonFace{0x3C, 0x8D, 0x2F};
class FixedPalette {
public:
    FixedPalette();
    ~FixedPalette();
    FixedPalette(const FixedPalette&) = delete;
    FixedPalette& operator=(const FixedPalette&) = delete;

private:
    QPalette previous_;
};

// The base of every window test class. Before each test it keeps the application palette (with
// Palette::Fixed, its button face becomes kButtonFace) and, with Begin::WithBench, shows the main
// window over a fresh 640 x 480 picture; then SetUp runs, unless that failed. After each test,
// TearDown runs, allocations stop failing, the bench is ended and checked (EndBench) and the
// palette is put back.
class GuiTest : public QObject {
    Q_OBJECT
public:
    enum class Begin { WithBench, Empty };
    enum class Palette { Theme, Fixed };

protected:
    explicit GuiTest(Begin begin = Begin::WithBench, Palette palette = Palette::Theme);
    // A fresh bench, its picture of the given size, in place of the running one; win and view
    // are its main window and that window's view.
    void StartBench(QSize imageSize = QSize(640, 480));
    virtual void SetUp() {}
    virtual void TearDown() {}

    std::unique_ptr<Bench> bench;
    TMainWin* win = nullptr;
    TImageView* view = nullptr;

private slots:
    void init();
    void cleanup();

private:
    const Begin begin_;
    const Palette palette_;
    QPalette saved_;
};

// "Test Proc" with its dialog worked by `body` and then closed. False when no dialog came up.
bool TestProc(TMainWin* win, std::function<void(TForm3* dialog)> body = {});

QStringList RegionRow1(TMainWin* win); // lbl1..lbl4
QStringList RegionRow2(TMainWin* win); // lbl5..lbl8

// B, G, R of one pixel.
using Pixel = std::array<std::uint8_t, 3>;
Pixel PixelAt(const TImgBitmap& bitmap, int x, int y);
Pixel ColorPixel(QColor color);
// Every pixel against `expected`; empty when all match, otherwise where and what the first
// mismatch is.
QString FirstDifference(const TImgBitmap& bitmap, QSize expectedSize,
                        const std::function<Pixel(int x, int y)>& expected);
// Whether every pixel is grey (R = G = B).
bool AllGrey(const TImgBitmap& bitmap);

} // namespace guitest
