// The table: each row's best time beside its baseline's, judged against its target, on the console
// and as JSON.

#include "checks.h"
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// Outcome of one row, with times in seconds. They start as NAN so that a row without measurements
// shows nan instead of a plausible zero, and its pass stays false.
struct Verdict {
    double time = NAN, base = NAN, ratio = NAN;
    bool measured = false, pass = false;
    std::string target;
};

// Finds the best times of the row and of its baseline by benchmark name and compares them. The
// target text is set before the lookup, so a row that was not measured still shows its target.
Verdict Judge(const Row& row)
{
    Verdict v;
    char text[64];
    // A FasterBy target above 1 prints its factor, so 4 gives ">= 4x faster"; at 1 or below the
    // text is just "faster" and snprintf ignores the spare argument.
    if (row.goal == Goal::AtMost)
        std::snprintf(text, sizeof text, "<= %.2fx", row.target);
    else if (row.goal == Goal::FasterBy)
        std::snprintf(text, sizeof text, row.target > 1.0 ? ">= %.0fx faster" : "faster", row.target);
    else
        std::snprintf(text, sizeof text, "-");
    v.target = text;
    const auto a = best.find(row.bench), b = best.find(row.base);
    // Both times are needed: with either one missing, measured and pass stay false.
    if (a == best.end() || b == best.end())
        return v;
    v.measured = true;
    v.time = a->second;
    v.base = b->second;
    v.ratio = v.time / v.base;
    // The ratio is own time over baseline time, so smaller is better. For FasterBy 4, 2 ms against
    // 10 ms gives 0.2 * 4 = 0.8 and passes, while 3 ms gives 1.2 and fails. Info rows pass once
    // measured.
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

// Returns 1 if the JSON cannot be written or if failed is not empty, otherwise 0. A missed target
// lowers the printed count but does not itself change the return value.
int Report(const Plan& plan, const road::Peak& peak, const QString& out)
{
    // back() needs at least one picture; the last one gives the memory row its size label and
    // megapixels.
    const Picture& large = *plan.pictures.back();
    QJsonArray json;
    int passed = 0, judged = 0;
    std::printf("\n%-52s %-7s %-6s %10s  %-20s %10s  %-22s %-15s %s\n", "operation", "storage", "size", "time ms",
                "baseline", "base ms", "ratio", "target", "pass");
    auto print = [&](const Row& row, bool console) {
        const Verdict v = Judge(row);
        // Only rows of kind "target" with a real goal enter the final count. One that was not
        // measured is still judged, so it counts as missed.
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
        // Rows kept off the console are written here too. Missing measurements, and the pass of an
        // info row, become null so that a reader can tell them from a zero or a failure.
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
        // Computed in double, so the product cannot overflow an integer. With 100 MB before and 3
        // images of 20 MB, 160 MB is expected and up to 176 MB passes.
        const double expected = double(peak.before) + double(peak.imagesAlive) * double(peak.imageBytes);
        const double ratio = expected > 0 ? double(peak.peak) / expected : NAN;
        // If nothing is expected the ratio is NAN, and since no comparison with NAN holds, the
        // check fails.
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
    // One line for each operation and storage. The map sorts the lines by name, while the sizes
    // within a line keep the plan's order. The pointers stay valid because plan.rows does not
    // change here.
    std::map<std::string, std::vector<const Row*>> byBench;
    for (const Row& row : plan.rows)
        if (row.kind != "info" && row.goal == Goal::AtMost && row.operation.find("legacy vs") == std::string::npos
            && row.operation.find("repaint") == std::string::npos)
            byBench[row.operation + " / " + row.storage].push_back(&row);
    for (const auto& [key, rows] : byBench) {
        std::printf("  %-70s", key.c_str());
        for (const Row* r : rows) {
            // Judged again only for the time: 12 ms over 24 MP is 12e6 ns / 24e6 pixels = 0.5
            // ns/px.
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
            // Inverted to a speed-up: a ratio of 0.2 prints as 5.00x.
            std::printf("  %s %5.2fx", r->size.c_str(), v.measured ? 1.0 / v.ratio : NAN);
        }
        std::printf("\n");
    }

    std::printf("\n%d of %d targets met%s\n", passed, judged,
                settings.smoke ? " (smoke run: tiny pictures, times mean nothing)" : "");
    // QFile does not create directories, so the parent of out must exist before open().
    QDir().mkpath(QFileInfo(out).absolutePath());
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("results: %s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
    return failed.empty() ? 0 : 1;
}

} // namespace bench
