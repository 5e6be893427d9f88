/*
 * Registers benchmarks with a fixed number of iterations, keeps the fastest time of each, and
 * supplies the memcpy, memset and file-load bodies they run. Add reads settings at registration,
 * so these must be set before it is called. ReportRuns then files each repetition under the
 * registered name, in best or in failed.
 */
#include "harness.h"

#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {

const char* StorageName(TStorage s)
{
    return s == TStorage::Legacy ? "legacy" : "modern";
}
int Index(TStorage s)
{
    return s == TStorage::Legacy ? 1 : 0;
}

// Seconds per iteration, the smallest over the repetitions. A name can also be in failed if only
// some of its repetitions went wrong.
std::map<std::string, double> best;
std::map<std::string, std::string> failed;
Settings settings;

void Collector::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Repetitions also bring aggregate runs such as mean and median, which are not timings to
        // take a minimum of.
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

void Add(const std::string& name, double pixels, double nsPerPixel, std::function<void(State&)> body)
{
    // A million pixels at 8 ns are guessed at 8 ms, so 0.4 s per repetition gives 50 iterations.
    // The floor of a microsecond keeps the division below sound for 0 pixels.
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
        // The byte changes with every pass and wraps after 255, so no pass repeats the fill before
        // it.
        std::memset(to.data(), ++value & 0xFF, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// A load into a document that holds a picture of the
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

// Replaces what the file held. A short write counts as failure; empty bytes succeed and leave an
// empty file.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::string Name(const std::string& op, const char* storage, const std::string& size)
{
    return op + "/" + storage + "/" + size;
}

} // namespace bench
