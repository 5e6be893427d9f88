// Judges screenshots of the real program for the end-to-end test. Pictures are read by Qt's own
// readers (PNG screenshots, JPEG test pictures), independently of the program's loader.
//
//   shotcheck match A AX AY B BX BY W H TOL [--except X Y W H]... [--ring X Y W H M]...
//       The W x H rectangle of A at (AX, AY) equals that of B at (BX, BY), every channel within TOL.
//       --except leaves out a rectangle, --ring the pixels within M of a rectangle's outline; both
//       in A's coordinates.
//   shotcheck grey A X Y W H MINLEVELS
//       Every pixel of the rectangle has R = G = B, and at least MINLEVELS grey levels occur.
//   shotcheck uniform A X Y W H
//       Every pixel of the rectangle has one colour.
//   shotcheck size A
//       Prints the picture's width and height.
//   shotcheck find A B SCALE
//       Prints "X Y", the first place (row by row) where all of B appears in A exactly, each of its
//       pixels drawn as a SCALE x SCALE block (a screen scaled by SCALE).
//   shotcheck diffbox A B
//       Prints "X Y W H", the bounding box of the pixels in which two pictures of one size differ.
// Exit status 0 when the check holds, 1 when it does not (with one line saying why), 2 on bad use.

#include "shottool.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using shottool::Int;
using shottool::Load;
using shottool::Usage;

QRect Rect(char** argv)
{
    return QRect(Int(argv[0]), Int(argv[1]), Int(argv[2]), Int(argv[3]));
}

void NeedInside(const QImage& image, const QRect& rect, const char* what)
{
    if (!image.rect().contains(rect)) {
        std::printf("%s: rectangle %d,%d %dx%d is not inside the %dx%d picture\n", what, rect.x(), rect.y(),
                    rect.width(), rect.height(), image.width(), image.height());
        std::exit(1);
    }
}

QString Hex(QRgb c)
{
    return QString::asprintf("#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
}

struct Ring {
    QRect box;
    int margin;
    bool Contains(QPoint p) const
    {
        const QRect outer = box.adjusted(-margin, -margin, margin, margin);
        const QRect inner = box.adjusted(margin, margin, -margin, -margin);
        return outer.contains(p) && !inner.contains(p);
    }
};

int Match(int argc, char** argv)
{
    if (argc < 9)
        Usage("match A AX AY B BX BY W H TOL [--except X Y W H]... [--ring X Y W H M]...");
    const QImage a = Load(argv[0]);
    const QPoint at(Int(argv[1]), Int(argv[2]));
    const QImage b = Load(argv[3]);
    const QPoint bt(Int(argv[4]), Int(argv[5]));
    const QSize size(Int(argv[6]), Int(argv[7]));
    const int tolerance = Int(argv[8]);
    std::vector<QRect> excepts;
    std::vector<Ring> rings;
    for (int i = 9; i < argc;) {
        const std::string option = argv[i];
        if (option == "--except" && i + 4 < argc) {
            excepts.push_back(Rect(argv + i + 1));
            i += 5;
        } else if (option == "--ring" && i + 5 < argc) {
            rings.push_back({Rect(argv + i + 1), Int(argv[i + 5])});
            i += 6;
        } else {
            Usage("bad option to match");
        }
    }
    NeedInside(a, QRect(at, size), argv[0]);
    NeedInside(b, QRect(bt, size), argv[3]);

    long compared = 0, differing = 0;
    int worst = -1;
    QPoint worstAt;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QPoint pa = at + QPoint(x, y);
            bool skip = false;
            for (const QRect& r : excepts)
                skip = skip || r.contains(pa);
            for (const Ring& r : rings)
                skip = skip || r.Contains(pa);
            if (skip)
                continue;
            ++compared;
            const QRgb ca = a.pixel(pa), cb = b.pixel(bt + QPoint(x, y));
            const int diff = std::max(
                {std::abs(qRed(ca) - qRed(cb)), std::abs(qGreen(ca) - qGreen(cb)), std::abs(qBlue(ca) - qBlue(cb))});
            if (diff > tolerance)
                ++differing;
            if (diff > worst) {
                worst = diff;
                worstAt = QPoint(x, y);
            }
        }
    if (compared == 0) {
        std::printf("match: every pixel was left out, nothing compared\n");
        return 1;
    }
    if (differing > 0) {
        const QRgb ca = a.pixel(at + worstAt), cb = b.pixel(bt + worstAt);
        std::printf("match: %ld of %ld pixels differ by more than %d; worst %d at %s (%d,%d) = %s against "
                    "%s (%d,%d) = %s\n",
                    differing, compared, tolerance, worst, argv[0], at.x() + worstAt.x(), at.y() + worstAt.y(),
                    qPrintable(Hex(ca)), argv[3], bt.x() + worstAt.x(), bt.y() + worstAt.y(), qPrintable(Hex(cb)));
        return 1;
    }
    std::printf("match: %ld pixels equal within %d (largest difference %d)\n", compared, tolerance, worst);
    return 0;
}

int Grey(int argc, char** argv)
{
    if (argc != 6)
        Usage("grey A X Y W H MINLEVELS");
    const QImage a = Load(argv[0]);
    const QRect rect = Rect(argv + 1);
    const int minLevels = Int(argv[5]);
    NeedInside(a, rect, argv[0]);
    std::set<int> levels;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb c = a.pixel(x, y);
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) {
                std::printf("grey: %s (%d,%d) = %s is not grey\n", argv[0], x, y, qPrintable(Hex(c)));
                return 1;
            }
            levels.insert(qRed(c));
        }
    if (int(levels.size()) < minLevels) {
        std::printf("grey: only %zu grey levels, expected at least %d\n", levels.size(), minLevels);
        return 1;
    }
    std::printf("grey: %d pixels, all grey, %zu levels\n", rect.width() * rect.height(), levels.size());
    return 0;
}

int Uniform(int argc, char** argv)
{
    if (argc != 5)
        Usage("uniform A X Y W H");
    const QImage a = Load(argv[0]);
    const QRect rect = Rect(argv + 1);
    NeedInside(a, rect, argv[0]);
    const QRgb first = a.pixel(rect.topLeft());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (a.pixel(x, y) != first) {
                std::printf("uniform: %s (%d,%d) = %s, but (%d,%d) = %s\n", argv[0], x, y,
                            qPrintable(Hex(a.pixel(x, y))), rect.x(), rect.y(), qPrintable(Hex(first)));
                return 1;
            }
    std::printf("uniform: %d pixels of %s\n", rect.width() * rect.height(), qPrintable(Hex(first)));
    return 0;
}

bool FoundAt(const QImage& a, const QImage& b, int scale, int x0, int y0)
{
    for (int y = 0; y < b.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int dy = 0; dy < scale; ++dy) {
            const auto* in = reinterpret_cast<const QRgb*>(a.constScanLine(y0 + y * scale + dy)) + x0;
            for (int x = 0; x < b.width(); ++x)
                for (int dx = 0; dx < scale; ++dx)
                    if (in[x * scale + dx] != row[x])
                        return false;
        }
    }
    return true;
}

int Find(int argc, char** argv)
{
    if (argc != 3)
        Usage("find A B SCALE");
    const QImage a = Load(argv[0]);
    const QImage b = Load(argv[1]);
    const int scale = Int(argv[2]);
    if (scale < 1)
        Usage("SCALE is at least 1");
    const int w = b.width() * scale, h = b.height() * scale;
    const QRgb first = b.pixel(0, 0);
    for (int y = 0; y + h <= a.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        for (int x = 0; x + w <= a.width(); ++x)
            if (row[x] == first && FoundAt(a, b, scale, x, y)) {
                std::printf("%d %d\n", x, y);
                return 0;
            }
    }
    std::printf("find: %s (scaled by %d) does not appear in %s\n", argv[1], scale, argv[0]);
    return 1;
}

int DiffBox(int argc, char** argv)
{
    if (argc != 2)
        Usage("diffbox A B");
    const QImage a = Load(argv[0]);
    const QImage b = Load(argv[1]);
    if (a.size() != b.size()) {
        std::printf("diffbox: the pictures differ in size\n");
        return 1;
    }
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x])
                box |= QRect(x, y, 1, 1);
    }
    if (box.isEmpty()) {
        std::printf("diffbox: the pictures are equal\n");
        return 1;
    }
    std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    shottool::Name = "shotcheck";
    QCoreApplication app(argc, argv);
    // Screenshots of a whole scaled screen are larger than Qt reads by default.
    QImageReader::setAllocationLimit(1024);
    if (argc < 2)
        Usage("match | grey | uniform | size | find | diffbox");
    const std::string command = argv[1];
    if (command == "match")
        return Match(argc - 2, argv + 2);
    if (command == "grey")
        return Grey(argc - 2, argv + 2);
    if (command == "uniform")
        return Uniform(argc - 2, argv + 2);
    if (command == "find")
        return Find(argc - 2, argv + 2);
    if (command == "diffbox")
        return DiffBox(argc - 2, argv + 2);
    if (command == "size" && argc == 3) {
        const QImage a = Load(argv[2]);
        std::printf("%d %d\n", a.width(), a.height());
        return 0;
    }
    Usage("unknown command");
}
