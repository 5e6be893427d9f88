// The bracket ("Test Proc"), the copies between views, the noise and the paint, each beside the
// memory operation it cannot beat.

#include "harness.h"

#include "app/Unit2.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/kernels/noisefill.h"
#include "imaging/core/noise.h"
#include "imaging/view/imageview.h"
#include "rtl/random.h"
#include "ui/application.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace bench {

namespace {

// One argument picks both the document's storage and the matching copy of the picture, so the
// image handed over is already in the storage the document is set to.
void PrepareDoc(TImageDoc& doc, const Picture& pic, TStorage storage)
{
    doc.SetLegacyBitmap(storage == TStorage::Legacy);
    doc.SetImage(TImgBitmap(pic.image[Index(storage)]));
}

QRegion WholeImage(const Picture& pic)
{
    return QRect(0, 0, pic.width, pic.height);
}
// Two rectangles whose bounding box is the image, covering 90 % of it.
QRegion TwoRects(const Picture& pic)
{
    // For 6000 x 4000 the first rectangle is 3600 x 4000 and the second 3600 x 3000 at (2400,
    // 500). They overlap in 1200 x 3000, so the union is 14.4 + 10.8 - 3.6 = 21.6 of 24 million
    // pixels. The second width is taken as a remainder, so rounding never leaves a gap at the
    // right edge.
    const int w = pic.width, h = pic.height;
    return QRegion(QRect(0, 0, w * 3 / 5, h)) | QRect(w * 2 / 5, h / 8, w - w * 2 / 5, h * 3 / 4);
}

// Opens and closes the processing with no work in between, which leaves the cost of the bracket
// itself. EndImageProcessing runs only after a successful begin, since bitmap and mask are null
// until then.
void Bracket(TImageDoc& doc)
{
    TProcRegion region;
    TImgBitmap* bitmap = nullptr;
    const TImgMask* mask = nullptr;
    if (doc.Proc()->BeginImageProcessing({px24RGB}, kOp, 0, true, region, bitmap, mask))
        doc.Proc()->EndImageProcessing(bitmap, mask);
}

void Probe(State& state, const Picture& pic, TStorage storage, const QRegion& selection)
{
    TImageDoc doc;
    PrepareDoc(doc, pic, storage);
    doc.SetSelection(selection);
    Bracket(doc); // the first one makes the undo copy; "Test Proc" then runs again and again
    for (auto _ : state)
        Bracket(doc);
}

void CopySelection(State& state, const Picture& pic, TStorage destStorage)
{
    TImageDoc doc;
    PrepareDoc(doc, pic, TStorage::Modern); // the main view keeps the modern storage
    doc.SetSelection(WholeImage(pic));
    std::unique_ptr<TImgBitmap> dest;
    for (auto _ : state) {
        // Each "Test Proc" copies into a new dialog's views, blank at their own size.
        state.PauseTiming();
        // Freed before the new one is built; a plain assignment would keep both alive for a
        // moment. The destination starts at the dialog's size, not the picture's, so whatever the
        // copy does about the size falls inside the measured time.
        dest.reset();
        dest = std::make_unique<TImgBitmap>(kDialogView.width(), kDialogView.height(), destStorage);
        dest->Fill(doc.Background());
        state.ResumeTiming();
        doc.CopySelectionToBitmap(*dest, true);
    }
}

// Expects a document that already has its image. The noise is written between begin and end, so
// the time covers the whole bracket, unlike the bare fill in PlanNoiseKernels. One run before the
// loop keeps the first bracket's extra work out of the time.
void Noise(State& state, TImageDoc& doc)
{
    auto proc = [&doc] {
        TProcRegion region;
        TImgBitmap* bitmap = nullptr;
        const TImgMask* mask = nullptr;
        if (!doc.Proc()->BeginImageProcessing({px24RGB}, kOp, 0, true, region, bitmap, mask))
            return;
        noise::Fill(*bitmap, region);
        doc.Proc()->EndImageProcessing(bitmap, mask);
    };
    proc();
    for (auto _ : state)
        proc();
}

void NoiseOn(State& state, const Picture& pic, TStorage storage)
{
    TImageDoc doc;
    PrepareDoc(doc, pic, storage);
    Noise(state, doc);
}

void NoiseOnBlank(State& state, QSize size, TStorage storage)
{
    TImageDoc doc;
    doc.SetLegacyBitmap(storage == TStorage::Legacy);
    doc.SetBlank(size.width(), size.height());
    Noise(state, doc);
}

void UpdateImg(State& state, const Picture& pic, TStorage storage)
{
    // The window takes the global Application, which main creates before any benchmark runs.
    TMainWin win(Application);
    win.img1->setLegacyBitmap(storage == TStorage::Legacy);
    win.img1->Doc().SetImage(TImgBitmap(pic.image[Index(storage)]));
    win.img1->SetSelection(WholeImage(pic));
    // The source is image[0], the modern one, in both cases; only the destination's storage
    // varies.
    TImageView source; // the dialog's left view, after its noise
    source.Doc().SetImage(TImgBitmap(pic.image[0]));
    win.UpdateImg(&source);
    for (auto _ : state)
        win.UpdateImg(&source);
}

// A shown view whose viewport is exactly the main view's size.
void ShowAtViewportSize(TImageView& view, QSize viewportSize)
{
    // Frame and scroll bars take part of the view, so the first resize only serves to measure
    // them. If a 785 x 593 view leaves a viewport of 770 x 578, the second resize adds the missing
    // 15 x 15. The events have to be processed first, or the viewport's size is not yet the
    // laid-out one.
    view.resize(viewportSize);
    view.show();
    QCoreApplication::processEvents();
    view.resize(viewportSize + (view.size() - view.viewport()->size()));
    QCoreApplication::processEvents();
}

void Paint(State& state, const Picture& pic, TStorage storage, bool withSelection)
{
    TImageView view;
    view.setLegacyBitmap(storage == TStorage::Legacy);
    view.Doc().SetImage(TImgBitmap(pic.image[Index(storage)]));
    if (withSelection)
        view.SetSelection(WholeImage(pic));
    // Comes after the image is set, so that scroll bars the picture calls for are already there
    // when the viewport is measured.
    ShowAtViewportSize(view, kMainView);
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    // At 6000 x 4000 this gives 3000 - 392 = 2608 and 2000 - 296 = 1704. The small pictures of a
    // smoke run would give negative values, hence the floor of 0.
    const int x0 = std::max(0, pic.width / 2 - kMainView.width() / 2);
    const int y0 = std::max(0, pic.height / 2 - kMainView.height() / 2);
    // Scrolled into the middle of the picture once; then every iteration repaints the whole
    // viewport. No pause inside the loop: pausing the clock costs more than the paint on a VM.
    view.horizontalScrollBar()->setValue(x0 + 37);
    view.verticalScrollBar()->setValue(y0 + 29);
    // Delivers the repaints that scrolling has queued before the first timed iteration.
    QCoreApplication::processEvents();
    for (auto _ : state)
        view.viewport()->render(&target);
    // The baseline draws exactly kMainView, so a viewport of another size would make the ratio
    // meaningless. The message spells the size out and has to change with the constant.
    if (view.viewport()->size() != kMainView && !settings.smoke)
        state.SkipWithError("the viewport is not 785 x 593");
}

void DrawReady(State& state)
{
    // Source and target share one opaque format and size, so drawing needs neither conversion,
    // blending nor scaling.
    QImage ready(kMainView, QImage::Format_RGB32);
    ready.fill(QColor(10, 120, 200));
    QImage target(kMainView, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, ready);
    }
}

} // namespace

// Relies on the memcpy and memset benchmarks of this size, which PlanSize registers first; the
// names built here must match those exactly.
void PlanOperations(Plan& plan, const Picture& pic, bool main)
{
    const std::string& sz = pic.label;
    const double px = double(pic.width) * pic.height;
    auto row = [&](std::string op, const char* storage, std::string bench, std::string base, std::string label,
                   Goal goal, double target) {
        plan.rows.push_back(
            {op, storage, sz, pic.Megapixels(), bench, base, label, goal, target, main ? "target" : "scale"});
    };
    const std::string memcpyName = "memcpy/-/" + sz, memsetName = "memset/-/" + sz;
    for (TStorage st : {TStorage::Modern, TStorage::Legacy}) {
        const char* sn = StorageName(st);
        const std::string probe = Name("TestProc/rect", sn, sz);
        Add(probe, px, 1.0, [&pic, st](State& s) { Probe(s, pic, st, WholeImage(pic)); });
        row("Test Proc, whole-image rectangle", sn, probe, memcpyName, "memcpy", Goal::AtMost, 4.0);

        const std::string probe2 = Name("TestProc/tworects", sn, sz);
        Add(probe2, px, 1.0, [&pic, st](State& s) { Probe(s, pic, st, TwoRects(pic)); });
        row("Test Proc, two rectangles (90 %)", sn, probe2, memcpyName, "memcpy", Goal::AtMost, 6.0);

        const std::string copy = Name("CopySelectionToBitmap", sn, sz);
        // Here st is the storage of the destination; the source document is modern in both passes.
        Add(copy, px, 0.4, [&pic, st](State& s) { CopySelection(s, pic, st); });
        row("CopySelectionToBitmap, whole image (dest storage)", sn, copy, memcpyName, "memcpy", Goal::AtMost, 1.5);

        const std::string noiseName = Name("noise", sn, sz);
        Add(noiseName, px, 2.5, [&pic, st](State& s) { NoiseOn(s, pic, st); });
        row("SimpleProc noise", sn, noiseName, memsetName, "memset", Goal::AtMost, 10.0);
        // Modern comes first in the loop, so the benchmark named as the base is already
        // registered.
        if (st == TStorage::Legacy)
            row("SimpleProc noise, legacy vs modern", sn, noiseName, Name("noise", "modern", sz), "noise modern",
                Goal::AtMost, 1.05);

        const std::string update = Name("UpdateImg", sn, sz);
        Add(update, px, 1.2, [&pic, st](State& s) { UpdateImg(s, pic, st); });
        row("UpdateImg, whole-image selection", sn, update, memcpyName, "memcpy", Goal::AtMost, 5.0);
    }
}

void PlanPaint(Plan& plan, const Picture& pic)
{
    // The cost follows the viewport, not the picture: 785 x 593 is 465,505 pixels whatever the
    // picture's size.
    const double px = double(kMainView.width()) * kMainView.height();
    const std::string ready = "drawImage(RGB32)/-/785x593";
    Add(ready, px, 0.5, [](State& s) { DrawReady(s); });
    for (TStorage st : {TStorage::Modern, TStorage::Legacy}) {
        const char* sn = StorageName(st);
        const std::string paint = Name("paint", sn, pic.label);
        Add(paint, px, 1.0, [&pic, st](State& s) { Paint(s, pic, st, false); });
        plan.rows.push_back({"repaint 785x593 viewport after a scroll", sn, pic.label, pic.Megapixels(), paint, ready,
                             "drawImage RGB32", Goal::AtMost, 2.0, "target"});
        const std::string sel = Name("paint+selection", sn, pic.label);
        Add(sel, px, 1.0, [&pic, st](State& s) { Paint(s, pic, st, true); });
        plan.rows.push_back({"the same, whole-image selection outlined", sn, pic.label, pic.Megapixels(), sel, ready,
                             "drawImage RGB32", Goal::Info, 0, "info"});
    }
}

// The noise alone, without the bracket, in each way this processor can write it: what a user on a
// machine without the widest lanes gets.
void PlanNoiseKernels(Plan& plan, const Picture& pic)
{
    using kernels::Isa;
    const double px = double(pic.width) * pic.height;
    for (Isa isa : kernels::IsasHere()) {
        if (kernels::NoiseFillIsa(isa) != isa)
            continue; // the same kernel as a narrower set's
        // Any further instruction set would fall into "one by one" and share the scalar
        // benchmark's name, so a new one needs its own text here.
        const char* how = isa == Isa::Avx512 ? "512-bit lanes" : isa == Isa::Avx2 ? "256-bit lanes" : "one by one";
        const std::string n = Name(std::string("noise fill, ") + how, "modern", pic.label);
        Add(n, px, isa == Isa::Scalar ? 2.5 : 0.7, [&pic, isa](State& state) {
            TImgBitmap b(pic.width, pic.height);
            // The stride is the distance between the first two rows, which includes any padding;
            // the picture therefore needs at least two rows.
            const kernels::NoiseRows rows{b.ScanLine(0), b.ScanLine(1) - b.ScanLine(0), pic.width, pic.height};
            auto fill = [&] {
                // The fill works on a local copy of the shared generator state and writes it back,
                // so each fill continues the sequence instead of repeating the last one.
                rtl::RandomState s = rtl::randomState;
                kernels::NoiseFill(isa, rows, s);
                rtl::randomState = s;
            };
            fill();
            for (auto _ : state)
                fill();
        });
        plan.rows.push_back({std::string("the noise alone, ") + how, "modern", pic.label, pic.Megapixels(), n,
                             "memset/-/" + pic.label, "memset", Goal::Info, 0, "info"});
    }
}

void PlanDialogNoise(Plan& plan)
{
    // No picture is involved: the lambdas capture only values, and the megapixels come from this
    // count, 305 x 377 = 114,985. The "305x377" in the names is typed by hand and must follow
    // kDialogView.
    const double px = double(kDialogView.width()) * kDialogView.height();
    const std::size_t bytes = TImgBitmap::RowBytesFor(kDialogView.width()) * std::size_t(kDialogView.height());
    const std::string memsetName = "memset/-/305x377";
    Add(memsetName, px, 0.15, [bytes](State& s) { Memset(s, bytes); });
    for (TStorage st : {TStorage::Modern, TStorage::Legacy}) {
        const std::string n = Name("noise", StorageName(st), "305x377");
        Add(n, px, 2.5, [st](State& s) { NoiseOnBlank(s, kDialogView, st); });
        plan.rows.push_back({"SimpleProc noise, the dialog's blank view", StorageName(st), "305x377", px / 1e6, n,
                             memsetName, "memset", Goal::Info, 0, "info"});
    }
}

} // namespace bench
