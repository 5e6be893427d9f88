#pragma once
// What the benchmark checks before it measures: the operations it times still give their results.

#include <QString>
#include <QStringList>

namespace checks {

// The bytes a seeded noise run writes, hashed; it must never change.
quint64 NoiseHash();
// Taken from the generator and mapping as first written; a faster fill must give the same bytes.
inline constexpr quint64 ExpectedNoiseHash = 0x874df4a32f082161ull;

// Every check; the failures, described. Needs a QApplication (the paint check renders a view).
QStringList RunAll();

} // namespace checks

namespace road {

struct Peak {
    qint64 before = 0; // resident bytes before loading
    qint64 peak = 0;   // the high-water mark after the road
    qint64 imageBytes = 0;
    int imagesAlive = 0;
    QString error;
};

// In this process: the road of one typical use, through the program's own handlers, on timg.jpg
// in `directory`. Prints the figures on stdout for the parent.
int RunChild(const char* argv0, const QString& directory);
// Runs RunChild in a fresh child process and reads its figures.
Peak Measure(const QString& directory);

} // namespace road
