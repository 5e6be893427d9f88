// procbench_bench: each hot path beside its baseline on the same bytes, in one run of one binary
// built with the program's own flags. A time is the best of N: every benchmark runs as N Google
// Benchmark repetitions, interleaved at random with the others, and the smallest per-iteration
// wall time of the N is kept, for the operation and for its baseline alike.
//
//   procbench_bench [--smoke] [--out=FILE] [--benchmark_* flags]
//   --smoke  tiny pictures, one repetition of one iteration: proves that everything still runs.

#include "checks.h"
#include "pictures.h"

#include "app/Unit2.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/imageproc.h"
#include "imaging/core/kernels/noisefill.h"
#include "imaging/core/noise.h"
#include "imaging/view/imageview.h"
#include "ui/application.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchmark::State;

const QString kOp = QStringLiteral("WaveletFusion");
constexpr QSize kMainView(785, 593);
constexpr QSize kDialogView(305, 377);

struct Picture {
    int width = 0;
    int height = 0;
    std::string label; // "24MP"
    QString dir;       // holds timg.jpg
    QString path;
    TImgBitmap image[2]; // as loaded, in the modern and the legacy storage
    QByteArray jpeg;
    // The same picture as PNG and GIF, in the same directory.
    QString pngPath, gifPath;
    QByteArray png, gif;
    double Megapixels() const { return double(width) * height / 1e6; }
    std::size_t Bytes() const { return image[0].ImageBytes(); }
};

const char* StorageName(TStorage s)
{
    return s == TStorage::Legacy ? "legacy" : "modern";
}
int Index(TStorage s)
{
    return s == TStorage::Legacy ? 1 : 0;
}

// ---- the measurements -------------------------------------------------------------------------

std::map<std::string, double> best;        // seconds an iteration, the smallest of the repetitions
std::map<std::string, std::string> failed; // benchmarks that reported an error

class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                failed[name] = run.error_message;
                continue;
            }
            const double t = run.real_accumulated_time / double(std::max<benchmark::IterationCount>(run.iterations, 1));
            auto [it, fresh] = best.try_emplace(name, t);
            if (!fresh)
                it->second = std::min(it->second, t);
            std::fputc('.', stderr);
        }
    }
};

struct Settings {
    bool smoke = false;
    int repetitions = 21;
    double secondsPerRepetition = 0.03;
} settings;

// Registers one benchmark; `nsPerPixel` is a rough cost that picks how many iterations a repetition
// takes, so that each lasts about settings.secondsPerRepetition.
void Add(const std::string& name, double pixels, double nsPerPixel, std::function<void(State&)> body)
{
    const double guess = std::max(pixels * nsPerPixel * 1e-9, 1e-6);
    const auto iterations = settings.smoke
        ? 1
        : std::clamp<benchmark::IterationCount>(benchmark::IterationCount(settings.secondsPerRepetition / guess), 1,
                                                2000);
    benchmark::RegisterBenchmark(name.c_str(), [body](State& state) { body(state); })
        ->Iterations(iterations)
        ->Repetitions(settings.repetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

std::vector<std::uint8_t> Touched(std::size_t bytes, std::uint8_t value)
{
    return std::vector<std::uint8_t>(bytes, value); // every page faulted in before timing
}

void Memcpy(State& state, std::size_t bytes)
{
    auto from = Touched(bytes, 1), to = Touched(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void Memset(State& state, std::size_t bytes)
{
    auto to = Touched(bytes, 2);
    int value = 0;
    for (auto _ : state) {
        std::memset(to.data(), ++value & 0xFF, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// A load measured as the view does it again and again: into a document that holds a picture of the
// same size, whose memory the new picture reuses once the old one goes, as the floors reuse their
// buffer. Two loads before the clock starts bring it there, whatever ran before.
void LoadPath(State& state, const QString& path, TStorage storage)
{
    TImageDoc doc;
    doc.SetLegacyBitmap(storage == TStorage::Legacy);
    doc.IO()->LoadFromFile(path, true);
    doc.IO()->LoadFromFile(path, true);
    for (auto _ : state)
        if (!doc.IO()->LoadFromFile(path, true))
            state.SkipWithError("LoadFromFile failed");
}

void Load(State& state, const Picture& pic, TStorage storage)
{
    LoadPath(state, pic.path, storage);
}

void Turbo(State& state, const Picture& pic, TStorage storage)
{
    const int pitch = TJPAD(pic.width * 3);
    auto buffer = Touched(std::size_t(pitch) * pic.height, 0);
    tjhandle tj = tjInitDecompress();
    const int flags = storage == TStorage::Legacy ? TJFLAG_BOTTOMUP : 0;
    for (auto _ : state) {
        if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(pic.jpeg.constData()),
                          (unsigned long)pic.jpeg.size(), buffer.data(), pic.width, pitch, pic.height, TJPF_BGR, flags)
            != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        benchmark::ClobberMemory();
    }
    tjDestroy(tj);
}

// libpng bare: the sequential reader's png_read_image, B, G, R rows into one buffer.
struct PngMemory {
    const QByteArray* bytes;
    std::size_t at;
};
void PngReadMemory(png_structp png, png_bytep out, std::size_t n)
{
    auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (n > std::size_t(m->bytes->size()) - m->at)
        png_error(png, "short");
    std::memcpy(out, m->bytes->constData() + m->at, n);
    m->at += n;
}
bool PngReadImage(png_structp png, png_infop info, PngMemory* memory, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, memory, PngReadMemory);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}
void PngFloor(State& state, const Picture& pic)
{
    const std::size_t stride = std::size_t(pic.width) * 3;
    auto buffer = Touched(stride * pic.height, 0);
    std::vector<png_bytep> rows(std::size_t(pic.height));
    for (int y = 0; y < pic.height; ++y)
        rows[std::size_t(y)] = buffer.data() + stride * y;
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngMemory memory{&pic.png, 0};
        if (!PngReadImage(png, info, &memory, rows.data()))
            state.SkipWithError("libpng failed");
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::ClobberMemory();
    }
}

// giflib bare: the frame's indices, record by record, into one buffer; or DGifSlurp.
int GifReadMemory(GifFileType* gif, GifByteType* out, int n)
{
    auto* m = static_cast<PngMemory*>(gif->UserData);
    const std::size_t k = std::min(std::size_t(n), std::size_t(m->bytes->size()) - m->at);
    std::memcpy(out, m->bytes->constData() + m->at, k);
    m->at += k;
    return int(k);
}
void GifFloor(State& state, const Picture& pic, bool slurp)
{
    auto buffer = Touched(std::size_t(pic.width) * pic.height, 0);
    for (auto _ : state) {
        PngMemory memory{&pic.gif, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&memory, GifReadMemory, &error);
        bool ok = gif != nullptr;
        if (ok && slurp) {
            ok = DGifSlurp(gif) == GIF_OK;
        } else if (ok) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            ok = DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE
                && DGifGetImageDesc(gif) == GIF_OK;
            for (int y = 0; ok && y < pic.height; ++y)
                ok = DGifGetLine(gif, buffer.data() + std::size_t(pic.width) * y, pic.width) == GIF_OK;
        }
        if (!ok)
            state.SkipWithError("giflib failed");
        if (gif)
            DGifCloseFile(gif, &error);
        benchmark::ClobberMemory();
    }
}

void QtReaderPath(State& state, const QString& path)
{
    QImageReader::setAllocationLimit(2048);
    for (auto _ : state) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("QImageReader failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void QtReader(State& state, const Picture& pic)
{
    QImageReader::setAllocationLimit(2048);
    for (auto _ : state) {
        QImageReader reader(pic.path);
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("QImageReader failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}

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
    const int w = pic.width, h = pic.height;
    return QRegion(QRect(0, 0, w * 3 / 5, h)) | QRect(w * 2 / 5, h / 8, w - w * 2 / 5, h * 3 / 4);
}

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
        dest.reset();
        dest = std::make_unique<TImgBitmap>(kDialogView.width(), kDialogView.height(), destStorage);
        dest->Fill(doc.Background());
        state.ResumeTiming();
        doc.CopySelectionToBitmap(*dest, true);
    }
}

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
    TMainWin win(Application);
    win.img1->setLegacyBitmap(storage == TStorage::Legacy);
    win.img1->Doc().SetImage(TImgBitmap(pic.image[Index(storage)]));
    win.img1->SetSelection(WholeImage(pic));
    TImageView source; // the dialog's left view, after its noise
    source.Doc().SetImage(TImgBitmap(pic.image[0]));
    win.UpdateImg(&source);
    for (auto _ : state)
        win.UpdateImg(&source);
}

// A shown view whose viewport is exactly the main view's size.
void ShowAtViewportSize(TImageView& view, QSize viewportSize)
{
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
    ShowAtViewportSize(view, kMainView);
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    const int x0 = std::max(0, pic.width / 2 - kMainView.width() / 2);
    const int y0 = std::max(0, pic.height / 2 - kMainView.height() / 2);
    // Scrolled into the middle of the picture once; then every iteration repaints the whole
    // viewport. No pause inside the loop: pausing the clock costs more than the paint on a VM.
    view.horizontalScrollBar()->setValue(x0 + 37);
    view.verticalScrollBar()->setValue(y0 + 29);
    QCoreApplication::processEvents();
    for (auto _ : state)
        view.viewport()->render(&target);
    if (view.viewport()->size() != kMainView && !settings.smoke)
        state.SkipWithError("the viewport is not 785 x 593");
}

void DrawReady(State& state)
{
    QImage ready(kMainView, QImage::Format_RGB32);
    ready.fill(QColor(10, 120, 200));
    QImage target(kMainView, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, ready);
    }
}

// ---- the rows of the table --------------------------------------------------------------------

enum class Goal { AtMost, FasterBy, Info };

struct Row {
    std::string operation, storage, size;
    double megapixels = 0;
    std::string bench, base, baseLabel;
    Goal goal = Goal::Info;
    double target = 0;
    std::string kind; // "target", "scale", "info"
};

std::string Name(const std::string& op, const char* storage, const std::string& size)
{
    return op + "/" + storage + "/" + size;
}

struct Plan {
    std::vector<Row> rows;
    std::vector<std::unique_ptr<Picture>> pictures;
};

Picture& MakePicture(Plan& plan, const QString& root, int width, int height, const std::string& label)
{
    auto pic = std::make_unique<Picture>();
    pic->width = width;
    pic->height = height;
    pic->label = label;
    pic->dir = root + "/" + QString::fromStdString(label);
    QDir().mkpath(pic->dir);
    pic->path = pic->dir + "/timg.jpg";
    pic->jpeg = pictures::EncodeJpeg(pictures::PhotoLike(width, height));
    QFile file(pic->path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pic->jpeg) != pic->jpeg.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(pic->path));
    file.close();
    const TImgBitmap photo = pictures::PhotoLike(width, height);
    pic->png = pictures::EncodePng(photo);
    pic->gif = pictures::EncodeGif(photo);
    pic->pngPath = pic->dir + "/timg.png";
    pic->gifPath = pic->dir + "/timg.gif";
    for (const auto& [path, bytes] : {std::pair{pic->pngPath, &pic->png}, std::pair{pic->gifPath, &pic->gif}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    for (TStorage s : {TStorage::Modern, TStorage::Legacy}) {
        TImageDoc doc;
        doc.SetLegacyBitmap(s == TStorage::Legacy);
        doc.IO()->LoadFromFile(pic->path, true);
        pic->image[Index(s)] = doc.ImgBitmap();
    }
    plan.pictures.push_back(std::move(pic));
    return *plan.pictures.back();
}

void PlanSize(Plan& plan, const Picture& pic, bool main)
{
    const std::string& sz = pic.label;
    const double px = double(pic.width) * pic.height;
    const std::size_t bytes = pic.Bytes();
    auto row = [&](std::string op, const char* storage, std::string bench, std::string base, std::string label,
                   Goal goal, double target) {
        plan.rows.push_back(
            {op, storage, sz, pic.Megapixels(), bench, base, label, goal, target, main ? "target" : "scale"});
    };
    // Loads are judged at every size.
    auto loadRow = [&](std::string op, const char* storage, std::string bench, std::string base, std::string label,
                       Goal goal, double target) {
        plan.rows.push_back({op, storage, sz, pic.Megapixels(), bench, base, label, goal, target, "target"});
    };

    const std::string memcpyName = "memcpy/-/" + sz, memsetName = "memset/-/" + sz,
                      qtName = "QImageReader::read/-/" + sz;
    Add(memcpyName, px, 0.2, [bytes](State& s) { Memcpy(s, bytes); });
    Add(memsetName, px, 0.15, [bytes](State& s) { Memset(s, bytes); });
    Add(qtName, px, 13, [&pic](State& s) { QtReader(s, pic); });
    const std::string qtPng = "QImageReader::read/png/" + sz, qtGif = "QImageReader::read/gif/" + sz;
    const std::string pngFloor = "png_read_image/-/" + sz, gifFloor = "DGifGetLine/-/" + sz,
                      gifSlurp = "DGifSlurp/-/" + sz;
    Add(qtPng, px, 12, [&pic](State& s) { QtReaderPath(s, pic.pngPath); });
    Add(qtGif, px, 12, [&pic](State& s) { QtReaderPath(s, pic.gifPath); });
    Add(pngFloor, px, 10, [&pic](State& s) { PngFloor(s, pic); });
    Add(gifFloor, px, 6, [&pic](State& s) { GifFloor(s, pic, false); });
    Add(gifSlurp, px, 6, [&pic](State& s) { GifFloor(s, pic, true); });

    for (TStorage st : {TStorage::Modern, TStorage::Legacy}) {
        const char* sn = StorageName(st);
        const std::string load = Name("LoadFromFile", sn, sz), tj = Name("tjDecompress2", sn, sz);
        Add(load, px, 3.5, [&pic, st](State& s) { Load(s, pic, st); });
        Add(tj, px, 3, [&pic, st](State& s) { Turbo(s, pic, st); });
        loadRow("LoadFromFile", sn, load, tj, "tjDecompress2", Goal::AtMost, 1.05);
        loadRow("LoadFromFile", sn, load, qtName, "QImageReader::read", Goal::FasterBy, 1.0);

        const std::string loadPng = Name("LoadFromFile/png", sn, sz), loadGif = Name("LoadFromFile/gif", sn, sz);
        Add(loadPng, px, 10, [&pic, st](State& s) { LoadPath(s, pic.pngPath, st); });
        Add(loadGif, px, 6, [&pic, st](State& s) { LoadPath(s, pic.gifPath, st); });
        loadRow("LoadFromFile PNG", sn, loadPng, pngFloor, "png_read_image", Goal::AtMost, 1.10);
        loadRow("LoadFromFile PNG", sn, loadPng, qtPng, "QImageReader::read", Goal::FasterBy, 1.0);
        loadRow("LoadFromFile GIF", sn, loadGif, gifFloor, "DGifGetLine", Goal::AtMost, 1.10);
        loadRow("LoadFromFile GIF", sn, loadGif, qtGif, "QImageReader::read", Goal::FasterBy, 1.0);
        row("LoadFromFile GIF", sn, loadGif, gifSlurp, "DGifSlurp", Goal::Info, 0);

        const std::string probe = Name("TestProc/rect", sn, sz);
        Add(probe, px, 1.0, [&pic, st](State& s) { Probe(s, pic, st, WholeImage(pic)); });
        row("Test Proc, whole-image rectangle", sn, probe, memcpyName, "memcpy", Goal::AtMost, 4.0);

        const std::string probe2 = Name("TestProc/tworects", sn, sz);
        Add(probe2, px, 1.0, [&pic, st](State& s) { Probe(s, pic, st, TwoRects(pic)); });
        row("Test Proc, two rectangles (90 %)", sn, probe2, memcpyName, "memcpy", Goal::AtMost, 6.0);

        const std::string copy = Name("CopySelectionToBitmap", sn, sz);
        Add(copy, px, 0.4, [&pic, st](State& s) { CopySelection(s, pic, st); });
        row("CopySelectionToBitmap, whole image (dest storage)", sn, copy, memcpyName, "memcpy", Goal::AtMost, 1.5);

        const std::string noiseName = Name("noise", sn, sz);
        Add(noiseName, px, 2.5, [&pic, st](State& s) { NoiseOn(s, pic, st); });
        row("SimpleProc noise", sn, noiseName, memsetName, "memset", Goal::AtMost, 10.0);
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
        const char* how = isa == Isa::Avx512 ? "512-bit lanes" : isa == Isa::Avx2 ? "256-bit lanes" : "one by one";
        const std::string n = Name(std::string("noise fill, ") + how, "modern", pic.label);
        Add(n, px, isa == Isa::Scalar ? 2.5 : 0.7, [&pic, isa](State& state) {
            TImgBitmap b(pic.width, pic.height);
            const kernels::NoiseRows rows{b.ScanLine(0), b.ScanLine(1) - b.ScanLine(0), pic.width, pic.height};
            auto fill = [&] {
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

// ---- the report -------------------------------------------------------------------------------

struct Verdict {
    double time = NAN, base = NAN, ratio = NAN;
    bool measured = false, pass = false;
    std::string target;
};

Verdict Judge(const Row& row)
{
    Verdict v;
    char text[64];
    if (row.goal == Goal::AtMost)
        std::snprintf(text, sizeof text, "<= %.2fx", row.target);
    else if (row.goal == Goal::FasterBy)
        std::snprintf(text, sizeof text, row.target > 1.0 ? ">= %.0fx faster" : "faster", row.target);
    else
        std::snprintf(text, sizeof text, "-");
    v.target = text;
    const auto a = best.find(row.bench), b = best.find(row.base);
    if (a == best.end() || b == best.end())
        return v;
    v.measured = true;
    v.time = a->second;
    v.base = b->second;
    v.ratio = v.time / v.base;
    v.pass = row.goal == Goal::AtMost ? v.ratio <= row.target
        : row.goal == Goal::FasterBy  ? v.ratio * row.target <= 1.0
                                      : true;
    return v;
}

std::string Ratio(const Row& row, const Verdict& v)
{
    char text[64];
    if (!v.measured)
        return "not measured";
    if (row.goal == Goal::FasterBy)
        std::snprintf(text, sizeof text, "%.2fx (%.1fx faster)", v.ratio, 1.0 / v.ratio);
    else
        std::snprintf(text, sizeof text, "%.2fx", v.ratio);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QString out = "results.json";
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke")
            settings.smoke = true;
        else if (a.rfind("--out=", 0) == 0)
            out = QString::fromStdString(a.substr(6));
        else if (a.rfind("--road=", 0) == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return road::RunChild(argv[0], QString::fromStdString(a.substr(7)));
        } else
            rest.push_back(argv[i]);
    }
    if (settings.smoke)
        settings.repetitions = 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argv[0]);
    Application->OnException = [](const QString& message) {
        std::fprintf(stderr, "exception: %s\n", qPrintable(message));
    };

    const QStringList failures = checks::RunAll();
    for (const QString& f : failures)
        std::fprintf(stderr, "CHECK FAILED: %s\n", qPrintable(f));
    std::fprintf(stderr, "noise hash of the seeded run: %016llx\n", (unsigned long long)checks::NoiseHash());
    if (!failures.isEmpty())
        return 2;

    // Random interleaving spreads the other processes' noise over operation and baseline alike.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    rest.insert(rest.begin() + 1, interleave.data());
    int bargc = int(rest.size());
    benchmark::Initialize(&bargc, rest.data());

    QTemporaryDir root;
    Plan plan;
    struct Dim {
        int w, h;
        const char* label;
    };
    const std::vector<Dim> dims = settings.smoke
        ? std::vector<Dim>{{40, 30, "1MP"}, {80, 60, "6MP"}, {160, 120, "24MP"}}
        : std::vector<Dim>{{1224, 816, "1MP"}, {3000, 2000, "6MP"}, {6000, 4000, "24MP"}};
    std::fprintf(stderr, "making the pictures...\n");
    for (std::size_t i = 0; i < dims.size(); ++i) {
        Picture& pic = MakePicture(plan, root.path(), dims[i].w, dims[i].h, dims[i].label);
        PlanSize(plan, pic, i + 1 == dims.size());
        if (i + 1 == dims.size()) {
            PlanPaint(plan, pic);
            PlanNoiseKernels(plan, pic);
            std::fprintf(stderr, "the large JPEG: %d x %d, %lld bytes; PNG %lld bytes; GIF %lld bytes\n", pic.width,
                         pic.height, (long long)pic.jpeg.size(), (long long)pic.png.size(), (long long)pic.gif.size());
        }
    }
    PlanDialogNoise(plan);

    std::fprintf(stderr, "measuring (best of %d)", settings.repetitions);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fprintf(stderr, "\n");
    for (const auto& [name, message] : failed)
        std::fprintf(stderr, "ERROR in %s: %s\n", name.c_str(), message.c_str());

    const Picture& large = *plan.pictures.back();
    const road::Peak peak = road::Measure(large.dir);

    // The table: the target rows, then the scale rows.
    QJsonArray json;
    int passed = 0, judged = 0;
    std::printf("\n%-52s %-7s %-6s %10s  %-20s %10s  %-22s %-15s %s\n", "operation", "storage", "size", "time ms",
                "baseline", "base ms", "ratio", "target", "pass");
    auto print = [&](const Row& row, bool console) {
        const Verdict v = Judge(row);
        const bool counts = row.kind == "target" && row.goal != Goal::Info;
        if (counts) {
            ++judged;
            passed += v.pass ? 1 : 0;
        }
        if (console)
            std::printf("%-52s %-7s %-6s %10.3f  %-20s %10.3f  %-22s %-15s %s\n", row.operation.c_str(),
                        row.storage.c_str(), row.size.c_str(), v.time * 1e3, row.baseLabel.c_str(), v.base * 1e3,
                        Ratio(row, v).c_str(), v.target.c_str(),
                        row.goal == Goal::Info ? "info"
                            : !v.measured      ? "FAIL"
                            : v.pass           ? "pass"
                                               : "FAIL");
        json.append(QJsonObject{{"operation", QString::fromStdString(row.operation)},
                                {"storage", QString::fromStdString(row.storage)},
                                {"size", QString::fromStdString(row.size)},
                                {"megapixels", row.megapixels},
                                {"kind", QString::fromStdString(row.kind)},
                                {"benchmark", QString::fromStdString(row.bench)},
                                {"time_ms", v.measured ? v.time * 1e3 : QJsonValue()},
                                {"ns_per_pixel", v.measured ? v.time * 1e9 / (row.megapixels * 1e6) : QJsonValue()},
                                {"baseline", QString::fromStdString(row.baseLabel)},
                                {"baseline_ms", v.measured ? v.base * 1e3 : QJsonValue()},
                                {"ratio", v.measured ? v.ratio : QJsonValue()},
                                {"target", QString::fromStdString(v.target)},
                                {"pass", row.goal == Goal::Info ? QJsonValue() : QJsonValue(v.measured && v.pass)}});
    };
    for (const Row& row : plan.rows)
        print(row, row.kind != "scale");

    // Peak memory over the road: resident before loading plus every image alive at once.
    {
        const double expected = double(peak.before) + double(peak.imagesAlive) * double(peak.imageBytes);
        const double ratio = expected > 0 ? double(peak.peak) / expected : NAN;
        const bool ok = peak.error.isEmpty() && ratio <= 1.10;
        ++judged;
        passed += ok ? 1 : 0;
        std::printf("%-52s %-7s %-6s %8.1fMB  %-20s %8.1fMB  %-22.2f %-15s %s%s\n",
                    "peak resident memory over the road", "both", large.label.c_str(), peak.peak / 1048576.0,
                    "before+7 images", expected / 1048576.0, ratio, "<= 1.10x", ok ? "pass" : "FAIL",
                    peak.error.isEmpty() ? "" : qPrintable(" (" + peak.error + ")"));
        json.append(QJsonObject{{"operation", "peak resident memory over the road"},
                                {"storage", "both"},
                                {"size", QString::fromStdString(large.label)},
                                {"megapixels", large.Megapixels()},
                                {"kind", "target"},
                                {"peak_bytes", double(peak.peak)},
                                {"before_bytes", double(peak.before)},
                                {"image_bytes", double(peak.imageBytes)},
                                {"images_alive", peak.imagesAlive},
                                {"baseline", "resident before loading + images alive x image bytes"},
                                {"baseline_bytes", expected},
                                {"ratio", ratio},
                                {"target", "<= 1.10x"},
                                {"pass", ok}});
    }
    std::printf("\nscale (ns a pixel should stay flat from 1 to 24 MP):\n");
    std::map<std::string, std::vector<const Row*>> byBench;
    for (const Row& row : plan.rows)
        if (row.kind != "info" && row.goal == Goal::AtMost && row.operation.find("legacy vs") == std::string::npos
            && row.operation.find("repaint") == std::string::npos)
            byBench[row.operation + " / " + row.storage].push_back(&row);
    for (const auto& [key, rows] : byBench) {
        std::printf("  %-70s", key.c_str());
        for (const Row* r : rows) {
            const Verdict v = Judge(*r);
            std::printf("  %s %7.3f ms %5.2f ns/px", r->size.c_str(), v.time * 1e3,
                        v.time * 1e9 / (r->megapixels * 1e6));
        }
        std::printf("\n");
    }

    // The lead over another decoder is not flat: it grows with the size, so it is given at each.
    std::printf("\nfaster than the baseline, at each size:\n");
    std::map<std::string, std::vector<const Row*>> bySize;
    for (const Row& row : plan.rows)
        if (row.goal == Goal::FasterBy)
            bySize[row.operation + " / " + row.storage + " against " + row.baseLabel].push_back(&row);
    for (const auto& [key, rows] : bySize) {
        std::printf("  %-70s", key.c_str());
        for (const Row* r : rows) {
            const Verdict v = Judge(*r);
            std::printf("  %s %5.2fx", r->size.c_str(), v.measured ? 1.0 / v.ratio : NAN);
        }
        std::printf("\n");
    }

    std::printf("\n%d of %d targets met%s\n", passed, judged,
                settings.smoke ? " (smoke run: tiny pictures, times mean nothing)" : "");
    QDir().mkpath(QFileInfo(out).absolutePath());
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("results: %s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
    return failed.empty() ? 0 : 1;
}
