// procbench_bench: each hot path beside its baseline on the same bytes, in one run of one binary
// built with the program's own flags. A time is the best of N: every benchmark runs as N Google
// Benchmark repetitions, interleaved at random with the others, and the smallest per-iteration
// wall time of the N is kept, for the operation and for its baseline alike.
//
//   procbench_bench [--smoke] [--out=FILE] [--benchmark_* flags]
//   --smoke  tiny pictures, one repetition of one iteration: proves that everything still runs.
//
// What each part measures is in its own file: loads.cpp and formats.cpp the loads, operations.cpp
// the bracket, the copies, the noise and the paint, report.cpp the table.

#include "checks.h"
#include "harness.h"
#include "pictures.h"

#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "ui/application.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {
int Report(const Plan& plan, const road::Peak& peak, const QString& out);
} // namespace bench

namespace {

using namespace bench;

Picture& MakePicture(Plan& plan, const QString& root, int width, int height, const std::string& label)
{
    auto pic = std::make_unique<Picture>();
    pic->width = width;
    pic->height = height;
    pic->label = label;
    pic->dir = root + "/" + QString::fromStdString(label);
    QDir().mkpath(pic->dir);
    pic->path = pic->dir + "/timg.jpg";
    const TImgBitmap photo = pictures::PhotoLike(width, height);
    pic->jpeg = pictures::EncodeJpeg(photo);
    pic->png = pictures::EncodePng(photo);
    pic->gif = pictures::EncodeGif(photo);
    pic->pngPath = pic->dir + "/timg.png";
    pic->gifPath = pic->dir + "/timg.gif";
    for (const auto& [path, bytes] :
         {std::pair{pic->path, &pic->jpeg}, std::pair{pic->pngPath, &pic->png}, std::pair{pic->gifPath, &pic->gif}})
        if (!WriteFile(path, *bytes))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    for (TStorage s : {TStorage::Modern, TStorage::Legacy}) {
        TImageDoc doc;
        doc.SetLegacyBitmap(s == TStorage::Legacy);
        doc.IO()->LoadFromFile(pic->path, true);
        pic->image[Index(s)] = doc.ImgBitmap();
    }
    plan.pictures.push_back(std::move(pic));
    return *plan.pictures.back();
}

// Every row of one size: the memory baselines first, which the other parts' rows are judged by.
void PlanSize(Plan& plan, const Picture& pic, bool main)
{
    const std::string& sz = pic.label;
    const double px = double(pic.width) * pic.height;
    const std::size_t bytes = pic.Bytes();
    Add("memcpy/-/" + sz, px, 0.2, [bytes](State& s) { Memcpy(s, bytes); });
    Add("memset/-/" + sz, px, 0.15, [bytes](State& s) { Memset(s, bytes); });
    PlanLoads(plan, pic, main);
    PlanFormatLoads(plan, pic);
    PlanOperations(plan, pic, main);
}

// The correctness checks, before anything is timed: false when one failed.
bool ChecksPass()
{
    const QStringList failures = checks::RunAll();
    for (const QString& f : failures)
        std::fprintf(stderr, "CHECK FAILED: %s\n", qPrintable(f));
    std::fprintf(stderr, "noise hash of the seeded run: %016llx\n", (unsigned long long)checks::NoiseHash());
    return failures.isEmpty();
}

// Google Benchmark's own flags, the ones our options left.
void InitializeBenchmark(std::vector<char*> args)
{
    // Random interleaving spreads the other processes' noise over operation and baseline alike.
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int argc = int(args.size());
    benchmark::Initialize(&argc, args.data());
}

// The three picture sizes and every row of each; the paint and the noise kernels on the largest.
void PlanAll(Plan& plan, const QString& root)
{
    struct Dim {
        int w, h;
        const char* label;
    };
    const std::vector<Dim> dims = settings.smoke
        ? std::vector<Dim>{{40, 30, "1MP"}, {80, 60, "6MP"}, {160, 120, "24MP"}}
        : std::vector<Dim>{{1224, 816, "1MP"}, {3000, 2000, "6MP"}, {6000, 4000, "24MP"}};
    std::fprintf(stderr, "making the pictures...\n");
    for (std::size_t i = 0; i < dims.size(); ++i) {
        Picture& pic = MakePicture(plan, root, dims[i].w, dims[i].h, dims[i].label);
        PlanSize(plan, pic, i + 1 == dims.size());
        if (i + 1 == dims.size()) {
            PlanPaint(plan, pic);
            PlanNoiseKernels(plan, pic);
            std::fprintf(stderr, "the large JPEG: %d x %d, %lld bytes; PNG %lld bytes; GIF %lld bytes\n", pic.width,
                         pic.height, (long long)pic.jpeg.size(), (long long)pic.png.size(), (long long)pic.gif.size());
        }
    }
    PlanDialogNoise(plan);
}

// Runs every registered benchmark, the best time of each into `best`.
void MeasureAll()
{
    std::fprintf(stderr, "measuring (best of %d)", settings.repetitions);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fprintf(stderr, "\n");
    for (const auto& [name, message] : failed)
        std::fprintf(stderr, "ERROR in %s: %s\n", name.c_str(), message.c_str());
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

    if (!ChecksPass())
        return 2;
    InitializeBenchmark(rest);
    QTemporaryDir root;
    Plan plan;
    PlanAll(plan, root.path());
    MeasureAll();
    const road::Peak peak = road::Measure(plan.pictures.back()->dir);
    return Report(plan, peak, out);
}
