#pragma once
// What every part of the benchmark shares: the pictures it measures on, how a benchmark is
// registered and its best time kept, and the rows of the table that judge each time against its
// baseline.

#include "imaging/core/bitmap.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using benchmark::State;

inline const QString kOp = QStringLiteral("WaveletFusion");
inline constexpr QSize kMainView(785, 593);
inline constexpr QSize kDialogView(305, 377);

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

const char* StorageName(TStorage s);
int Index(TStorage s);

// ---- the measurements -------------------------------------------------------------------------

extern std::map<std::string, double> best;        // seconds an iteration, the smallest of the repetitions
extern std::map<std::string, std::string> failed; // benchmarks that reported an error

class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;
};

struct Settings {
    bool smoke = false;
    int repetitions = 21;
    double secondsPerRepetition = 0.03;
};
extern Settings settings;

// Registers one benchmark; `nsPerPixel` is a rough cost that picks how many iterations a repetition
// takes, so that each lasts about settings.secondsPerRepetition.
void Add(const std::string& name, double pixels, double nsPerPixel, std::function<void(State&)> body);

std::vector<std::uint8_t> Touched(std::size_t bytes, std::uint8_t value);
void Memcpy(State& state, std::size_t bytes);
void Memset(State& state, std::size_t bytes);
// A load measured as the view does it again and again.
void LoadPath(State& state, const QString& path, TStorage storage);
// Writes `bytes` to `path`; false when it can't.
bool WriteFile(const QString& path, const QByteArray& bytes);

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

std::string Name(const std::string& op, const char* storage, const std::string& size);

struct Plan {
    std::vector<Row> rows;
    std::vector<std::unique_ptr<Picture>> pictures;
};

// The parts of the table, each in the file of what it measures.
// The memcpy and memset baselines of a size ("memcpy/-/24MP", "memset/-/24MP") are registered
// before these. loads.cpp: JPEG, PNG and GIF loads beside their libraries bare and Qt's reader.
void PlanLoads(Plan& plan, const Picture& pic, bool main);
// formats.cpp: the further formats' loads beside their libraries bare, or memcpy for our own.
void PlanFormatLoads(Plan& plan, const Picture& pic);
// operations.cpp: the bracket, the copies, the noise and the paint.
void PlanOperations(Plan& plan, const Picture& pic, bool main);
void PlanPaint(Plan& plan, const Picture& pic);
void PlanNoiseKernels(Plan& plan, const Picture& pic);
void PlanDialogNoise(Plan& plan);

} // namespace bench
