/*
 * Checks that the timed image operations still give exact results, and measures the memory of one
 * scripted use of the program. RunAll runs the picture checks once per storage; each stops at its
 * first wrong pixel and adds a line of text, and the next still runs. For memory, Measure starts
 * this same executable again, RunChild drives the real window and dialog there, and the figures
 * return as one printed line.
 */
#include "checks.h"

#include "pictures.h"

#include "app/Unit2.h"
#include "app/Unit3.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/noise.h"
#include "imaging/view/imageview.h"
#include "rtl/rtl.h"
#include "ui/application.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace checks {

namespace {

// FNV-1a: xor, then multiply modulo 2^64. The hash so far comes in as h, so rows and bitmaps chain
// into one value.
quint64 Fnv(quint64 h, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Takes RowBytes() of each row, so padding counts too: storages hash alike when pixels, row length
// and padding all agree.
quint64 HashRows(quint64 h, const TImgBitmap& b)
{
    for (int r = 0; r < b.Height(); ++r)
        h = Fnv(h, b.ScanLine(r), std::size_t(b.RowBytes()));
    return h;
}

const char* Name(TStorage s)
{
    return s == TStorage::Legacy ? "legacy" : "modern";
}

// Widths around every unrolling and vector step a fill loop might take, padding included.
constexpr int kNoiseWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 333};

quint64 NoiseHashIn(TStorage storage)
{
    // Seeded once, before the loop, so the widths share one random sequence. Changing the widths,
    // their order or the row count changes the hash, and ExpectedNoiseHash no longer fits.
    rtl::RandSeed(20261215);
    quint64 h = 0xCBF29CE484222325ull;
    for (int w : kNoiseWidths) {
        TImgBitmap b(w, 3, storage);
        b.Fill(7, 8, 9);
        noise::Fill(b, {0, 0, w, 3});
        h = HashRows(h, b);
    }
    return h;
}

// Two rectangles with a hole: three bands of spans, and box pixels outside the selection.
QRegion Awkward()
{
    // The box runs from (3, 4) to (89, 54), 87 x 51, and leaves a margin on every side of a 97 x
    // 61 picture. Pixel (60, 10) is in the box but in neither rectangle; (45, 25) is in the hole.
    return (QRegion(QRect(3, 4, 50, 30)) | QRect(40, 20, 50, 35)) - QRect(45, 25, 5, 5);
}

bool SamePixel(const std::uint8_t* a, const std::uint8_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void CheckBracket(TStorage storage, QStringList& failures)
{
    TImageDoc doc;
    doc.SetLegacyBitmap(storage == TStorage::Legacy);
    doc.SetImage(pictures::PhotoLike(97, 61));
    const TImgBitmap before = doc.ImgBitmap();
    doc.SetSelection(Awkward());
    const QRect box = doc.Selection().BoundingBox();
    for (int round = 0; round < 2; ++round) { // the second bracket reuses what the first left
        // The undo copy must match the picture as this round found it. In round 1 that already
        // holds 0xA5 inside the selection, unlike before.
        const TImgBitmap current = doc.ImgBitmap();
        TProcRegion region;
        TImgBitmap* work = nullptr;
        const TImgMask* mask = nullptr;
        if (!doc.Proc()->BeginImageProcessing({px24RGB}, "WaveletFusion", 0, true, region, work, mask)) {
            failures << "bracket refused";
            return;
        }
        if (region != TProcRegion{0, 0, box.width(), box.height()})
            failures << QString("bracket %1: wrong region").arg(Name(storage));
        // The working copy counts from the box's corner, the document from its own: work (0, 0) is
        // compared with document (3, 4).
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                if (!SamePixel(work->ScanLine(y) + 3 * x, current.ScanLine(y + box.y()) + 3 * (x + box.x()))) {
                    failures << QString("bracket %1: working copy differs at %2,%3").arg(Name(storage)).arg(x).arg(y);
                    return;
                }
        // Paints the whole box, unselected pixels too, so a write-back that ignores the mask shows
        // up. The byte is 0xA5 in round 0 and 0xA6 in round 1, so leftovers of the first round are
        // told apart.
        for (int y = 0; y < box.height(); ++y)
            std::memset(work->ScanLine(y), 0xA5 + round, std::size_t(box.width()) * 3);
        doc.Proc()->EndImageProcessing(work, mask);
        if (!doc.UndoBitmap() || !doc.UndoBitmap()->SameRows(current))
            failures << QString("bracket %1: undo copy wrong").arg(Name(storage));
        const TImgBitmap& after = doc.ImgBitmap();
        const std::uint8_t mark[3] = {std::uint8_t(0xA5 + round), std::uint8_t(0xA5 + round),
                                      std::uint8_t(0xA5 + round)};
        for (int y = 0; y < after.Height(); ++y) {
            for (int x = 0; x < after.Width(); ++x) {
                const std::uint8_t* want = doc.Selection().IsSelected(x, y) ? mark : before.ScanLine(y) + 3 * x;
                if (!SamePixel(after.ScanLine(y) + 3 * x, want)) {
                    failures << QString("bracket %1: write-back wrong at %2,%3").arg(Name(storage)).arg(x).arg(y);
                    return;
                }
            }
            // A row of 97 pixels has 291 pixel bytes; from there to RowBytes() is padding, which
            // must be zero. Each stray byte adds a failure, as this loop does not return.
            for (auto i = 3 * std::ptrdiff_t(after.Width()); i < after.RowBytes(); ++i)
                if (after.ScanLine(y)[i] != 0)
                    failures << QString("bracket %1: padding written in row %2").arg(Name(storage)).arg(y);
        }
    }
}

void CheckCopySelection(TStorage storage, QStringList& failures)
{
    TImageDoc doc;
    doc.SetImage(pictures::PhotoLike(97, 61));
    doc.SetBackground(QColor(1, 2, 3));
    doc.SetSelection(Awkward());
    const QRect box = doc.Selection().BoundingBox();
    // Starts at a size unlike the box, so the copy has to bring it to 87 x 51 and still keep its
    // storage. The document itself stays in its default storage.
    TImgBitmap dest(305, 377, storage);
    doc.CopySelectionToBitmap(dest, true);
    if (dest.Width() != box.width() || dest.Height() != box.height() || dest.Storage() != storage) {
        failures << QString("CopySelectionToBitmap %1: wrong size").arg(Name(storage));
        return;
    }
    // Pixels are stored B, G, R, so QColor(1, 2, 3) reads 3, 2, 1. Three different values make
    // swapped channels visible.
    const std::uint8_t background[3] = {3, 2, 1};
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const bool selected = doc.Selection().IsSelected(x + box.x(), y + box.y());
            const std::uint8_t* want =
                selected ? doc.ImgBitmap().ScanLine(y + box.y()) + 3 * (x + box.x()) : background;
            if (!SamePixel(dest.ScanLine(y) + 3 * x, want)) {
                failures << QString("CopySelectionToBitmap %1: wrong at %2,%3").arg(Name(storage)).arg(x).arg(y);
                return;
            }
        }
}

void CheckUpdateImg(TStorage storage, QStringList& failures)
{
    TMainWin win(Application);
    win.img1->setLegacyBitmap(storage == TStorage::Legacy);
    win.img1->Doc().SetImage(pictures::PhotoLike(97, 61));
    const TImgBitmap before = win.img1->ImgBitmap();
    win.img1->SetSelection(Awkward());
    const QRect box = win.img1->Selection().BoundingBox();
    TImageView source;
    TImgBitmap noise(box.width(), box.height());
    rtl::RandSeed(7);
    // The local bitmap shares the namespace's name, but lookup before :: considers only namespaces
    // and types, so this still finds the function.
    noise::Fill(noise, {0, 0, box.width(), box.height()});
    source.Doc().SetImage(std::move(noise));
    win.UpdateImg(&source);
    const TImgBitmap& src = source.ImgBitmap();
    const TImgBitmap& after = win.img1->ImgBitmap();
    for (int y = 0; y < after.Height(); ++y)
        for (int x = 0; x < after.Width(); ++x) {
            // Source pixel (0, 0) belongs at (3, 4) of the main picture. The box's corner is
            // subtracted for selected pixels alone; elsewhere the index could fall outside the
            // source.
            const bool selected = win.img1->Selection().IsSelected(x, y);
            const std::uint8_t* want =
                selected ? src.ScanLine(y - box.y()) + 3 * (x - box.x()) : before.ScanLine(y) + 3 * x;
            if (!SamePixel(after.ScanLine(y) + 3 * x, want)) {
                failures << QString("UpdateImg %1: wrong at %2,%3").arg(Name(storage)).arg(x).arg(y);
                return;
            }
        }
    if (win.lbl6->text() != QString::number(box.width()) || win.lbl8->text() != QString::number(box.height()))
        failures << QString("UpdateImg %1: labels").arg(Name(storage));
}

// A cheap look at the painted view before the repaint is timed; the paint path's own pixel-exact
// table is in the window tests (paint_tests).
void CheckPaint(TStorage storage, QStringList& failures)
{
    TImageView view;
    view.setLegacyBitmap(storage == TStorage::Legacy);
    view.Doc().SetImage(pictures::PhotoLike(901, 707));
    view.resize(300, 200);
    // Shown and laid out before scrolling, because a scroll bar clamps a value to its current
    // range. The view is smaller than the picture both ways, so both bars get one.
    view.show();
    QCoreApplication::processEvents();
    view.horizontalScrollBar()->setValue(101);
    view.verticalScrollBar()->setValue(53);
    QCoreApplication::processEvents();
    QImage shot(view.viewport()->size(), QImage::Format_RGB32);
    // A pixel the paint skips stays magenta and so differs from the picture.
    shot.fill(Qt::magenta);
    view.viewport()->render(&shot);
    const TImgBitmap& image = view.ImgBitmap();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // Viewport (0, 0) must show picture pixel (101, 53), the scroll values set above.
            const std::uint8_t* p = image.ScanLine(y + 53) + 3 * (x + 101);
            if (shot.pixel(x, y) != qRgb(p[2], p[1], p[0])) {
                failures << QString("paint %1: wrong at %2,%3").arg(Name(storage)).arg(x).arg(y);
                return;
            }
        }
}

} // namespace

quint64 NoiseHash()
{
    return NoiseHashIn(TStorage::Modern);
}

QStringList RunAll()
{
    QStringList failures;
    // Legacy is compared with this run, not the constant: a change that hits both storages alike
    // gives one message, a disagreement between them gives the other.
    const quint64 modern = NoiseHashIn(TStorage::Modern);
    if (modern != ExpectedNoiseHash)
        failures << QString("noise: seeded run gives %1, not %2")
                        .arg(modern, 16, 16, QChar('0'))
                        .arg(ExpectedNoiseHash, 16, 16, QChar('0'));
    if (NoiseHashIn(TStorage::Legacy) != modern)
        failures << "noise: the legacy storage gets other bytes";
    for (TStorage s : {TStorage::Modern, TStorage::Legacy}) {
        CheckBracket(s, failures);
        CheckCopySelection(s, failures);
        CheckUpdateImg(s, failures);
        CheckPaint(s, failures);
    }
    return failures;
}

} // namespace checks

namespace road {

namespace {

// Finds the line that starts with key, takes the first word after it and turns kB into bytes:
// "VmRSS: 2048 kB" gives 2097152. Returns -1 if the file or the key is absent.
qint64 StatusBytes(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

int RunChild(const char* argv0, const QString& directory)
{
    QDir::setCurrent(directory);
    TApplication application(argv0);
    Application->Initialize();
    Application->CreateForm(MainWin);
    MainWin->show();
    QCoreApplication::processEvents();
    // Read once the window is up and its events are handled, so that start-up memory belongs to
    // the baseline.
    const qint64 before = StatusBytes("VmRSS:");

    MainWin->btn1Click(nullptr); // Load Image
    QCoreApplication::processEvents();
    MainWin->btn3Click(nullptr); // Select
    const TImgBitmap& image = MainWin->img1->ImgBitmap();
    MainWin->img1->SetSelection(QRect(0, 0, image.Width(), image.Height()));
    // Test Proc opens the dialog modally; once its loop runs, the dialog's own buttons are pressed.
    QString error;
    // Queued before btn2Click, which blocks until the dialog closes, so the timer fires inside the
    // dialog's own loop. The captured locals are still alive then.
    QTimer::singleShot(0, [&] {
        TForm3* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TForm3*>(w))
                dialog = d;
        if (!dialog) {
            error = "no dialog";
            return;
        }
        QCoreApplication::processEvents();
        dialog->btn1Click(nullptr); // noise, modern
        QCoreApplication::processEvents();
        dialog->btn2Click(nullptr); // noise, legacy
        QCoreApplication::processEvents();
        dialog->btn3Click(nullptr); // update Main Image
        QCoreApplication::processEvents();
        dialog->close();
    });
    MainWin->btn2Click(nullptr);
    QCoreApplication::processEvents();
    // VmHWM is the highest resident size since the process started and does not sink again, so
    // each measurement needs a fresh process.
    const qint64 peak = StatusBytes("VmHWM:");
    // Views: the main one and the dialog's two; an undo copy for each; the one working copy.
    std::printf("road before=%lld peak=%lld image=%lld images=%d error=%s\n", (long long)before, (long long)peak,
                (long long)image.ImageBytes(), 7, error.isEmpty() ? "-" : qPrintable(error));
    std::fflush(stdout);
    return error.isEmpty() ? 0 : 1;
}

Peak Measure(const QString& directory)
{
    Peak result;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--road=" + directory});
    // Waits up to ten minutes. A child that failed to start ends here too, and QProcess kills one
    // still running when it is destroyed.
    if (!child.waitForFinished(600000)) {
        result.error = "the road did not finish";
        return result;
    }
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Searching for the marker skips anything printed ahead of the figures.
    const qsizetype at = out.indexOf("road ");
    if (at < 0) {
        result.error = "the road printed nothing: " + QString::fromLocal8Bit(child.readAllStandardError()).left(300);
        return result;
    }
    // Fields are cut at their first '=': "peak=4096" sets result.peak to 4096. An error of "-"
    // means none.
    for (const QString& field : out.mid(at + 5).trimmed().split(' ')) {
        const QString key = field.section('=', 0, 0), value = field.section('=', 1);
        if (key == "before")
            result.before = value.toLongLong();
        else if (key == "peak")
            result.peak = value.toLongLong();
        else if (key == "image")
            result.imageBytes = value.toLongLong();
        else if (key == "images")
            result.imagesAlive = value.toInt();
        else if (key == "error" && value != "-")
            result.error = value;
    }
    return result;
}

} // namespace road
