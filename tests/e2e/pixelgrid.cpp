// Which image pixel each device pixel of a scaled screen shows, read from screenshots of a picture
// whose pixels tell where they are; for the end-to-end test of the selection on scaled screens.
//
//   pixelgrid picture OUT.jpg
//       A 640 x 480 JPEG (4:4:4, quality 100): red 16 (x mod 16) + 8, green 16 (y mod 16) + 8,
//       blue 128, so that neighbouring pixels differ by far more than the coding's error.
//   pixelgrid shown SHOT X Y
//       Prints "IX IY", the image pixel the device pixel (X, Y) of a screenshot of that picture
//       shows: the image columns counted from the picture's first device pixel along row Y, the
//       image rows along column X. Status 1 where the device pixel shows no pixel of the picture.
//   pixelgrid first SHOT IX IY ROW COLUMN
//       Prints "X Y", the first device column along device row ROW that shows image column IX,
//       and the first device row along device column COLUMN that shows image row IY.
//   pixelgrid outline SHOT REF IX IY IW IH
//       In SHOT, the outline of the selection IX IY IW IH (image pixels) sits on its edges as REF
//       (the same window before anything was selected) shows the picture: each edge on the first
//       device pixel of the image pixel after it, in white or black, and the device pixels on
//       either side as in REF; looked at a quarter and three quarters along each side.
// Exit status 0 when the check holds, 1 when it does not (with one line saying why), 2 on bad use.

#include "shottool.h"

#include <turbojpeg.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using shottool::Int;
using shottool::Load;
using shottool::Usage;

int Picture(const char* out)
{
    const int w = 640, h = 480;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = (unsigned char)(16 * (x % 16) + 8);
            p[1] = (unsigned char)(16 * (y % 16) + 8);
            p[2] = 128;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!tj || tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100, 0) != 0) {
        std::fprintf(stderr, "pixelgrid: %s\n", tjGetErrorStr2(tj));
        return 2;
    }
    FILE* file = std::fopen(out, "wb");
    const bool ok = file && std::fwrite(jpeg, 1, size, file) == size && std::fclose(file) == 0;
    tjFree(jpeg);
    tjDestroy(tj);
    if (!ok) {
        std::perror(out);
        return 2;
    }
    return 0;
}

// The column (or row) code, 0 .. 15, of a device pixel that shows the picture.
std::optional<int> Code(QRgb c, bool column)
{
    if (std::abs(qBlue(c) - 128) > 24)
        return std::nullopt;
    const int v = column ? qRed(c) : qGreen(c);
    const int code = v / 16;
    if (std::abs(v - (16 * code + 8)) > 6)
        return std::nullopt;
    return code;
}

// The image column (row) each device pixel along a line shows, counted over the code's steps from
// the picture's first device pixel on that line; -1 off the picture, and from where the code breaks.
std::vector<int> Indices(const QImage& shot, int line, bool column)
{
    const int length = column ? shot.width() : shot.height();
    std::vector<int> index(std::size_t(std::max(length, 0)), -1);
    if (line < 0 || line >= (column ? shot.height() : shot.width()))
        return index;
    const auto pixel = [&](int d) { return column ? shot.pixel(d, line) : shot.pixel(line, d); };
    int d = 0;
    while (d < length && !Code(pixel(d), column))
        ++d;
    if (d == length || *Code(pixel(d), column) != 0)
        return index;
    int at = 0, code = 0;
    for (; d < length; ++d) {
        const auto c = Code(pixel(d), column);
        if (!c)
            break;
        if (*c != code) {
            if (*c != (code + 1) % 16)
                break;
            code = *c;
            ++at;
        }
        index[std::size_t(d)] = at;
    }
    return index;
}

std::optional<int> Index(const QImage& shot, int line, int at, bool column)
{
    const std::vector<int> index = Indices(shot, line, column);
    if (at < 0 || at >= int(index.size()) || index[std::size_t(at)] < 0)
        return std::nullopt;
    return index[std::size_t(at)];
}

// The first device pixel along a line that shows image column (row) `index`; -1 when none does.
int First(const QImage& shot, int line, int index, bool column)
{
    const std::vector<int> all = Indices(shot, line, column);
    const auto it = std::find(all.begin(), all.end(), index);
    return it == all.end() ? -1 : int(it - all.begin());
}

int Shown(int argc, char** argv)
{
    if (argc != 3)
        Usage("shown SHOT X Y");
    const QImage shot = Load(argv[0]);
    const int x = Int(argv[1]), y = Int(argv[2]);
    const auto ix = Index(shot, y, x, true), iy = Index(shot, x, y, false);
    if (!ix || !iy) {
        std::printf("shown: device pixel (%d, %d) shows no pixel of the picture\n", x, y);
        return 1;
    }
    std::printf("%d %d\n", *ix, *iy);
    return 0;
}

int FirstCmd(int argc, char** argv)
{
    if (argc != 5)
        Usage("first SHOT IX IY ROW COLUMN");
    const QImage shot = Load(argv[0]);
    const int x = First(shot, Int(argv[3]), Int(argv[1]), true);
    const int y = First(shot, Int(argv[4]), Int(argv[2]), false);
    if (x < 0 || y < 0) {
        std::printf("first: image pixel (%s, %s) is not shown there\n", argv[1], argv[2]);
        return 1;
    }
    std::printf("%d %d\n", x, y);
    return 0;
}

int Outline(int argc, char** argv)
{
    if (argc != 6)
        Usage("outline SHOT REF IX IY IW IH");
    const QImage shot = Load(argv[0]);
    const QImage ref = Load(argv[1]);
    if (shot.size() != ref.size())
        Usage("the two pictures differ in size");
    const int ix = Int(argv[2]), iy = Int(argv[3]), iw = Int(argv[4]), ih = Int(argv[5]);
    for (const double along : {0.25, 0.75}) {
        // A device row through the selection's side, and a column through its top and bottom,
        // found on the clean picture first.
        const int probeColumn = First(ref, ref.height() / 2, ix + iw / 2, true);
        const int row = First(ref, probeColumn, iy + int(ih * along), false);
        const int column = First(ref, row, ix + int(iw * along), true);
        if (probeColumn < 0 || row < 0 || column < 0)
            Usage("the selection is not on the picture");
        const int left = First(ref, row, ix, true), right = First(ref, row, ix + iw, true);
        const int top = First(ref, column, iy, false), bottom = First(ref, column, iy + ih, false);
        if (left < 0 || right < 0 || top < 0 || bottom < 0)
            Usage("the selection's edges are not on the picture");
        struct Edge {
            const char* name;
            int x, y, dx, dy;
        };
        for (const Edge e : {Edge{"left", left, row, 1, 0}, Edge{"right", right, row, 1, 0},
                             Edge{"top", column, top, 0, 1}, Edge{"bottom", column, bottom, 0, 1}}) {
            const QRgb c = shot.pixel(e.x, e.y);
            if (c != qRgb(255, 255, 255) && c != qRgb(0, 0, 0)) {
                std::printf("outline: no outline on the %s edge at device (%d, %d)\n", e.name, e.x, e.y);
                return 1;
            }
            for (const int side : {-1, 1}) {
                const int x = e.x + side * e.dx, y = e.y + side * e.dy;
                if (shot.pixel(x, y) != ref.pixel(x, y)) {
                    std::printf("outline: the %s edge's outline spills onto device (%d, %d)\n", e.name, x, y);
                    return 1;
                }
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    shottool::Name = "pixelgrid";
    if (argc < 2)
        Usage("picture | shown | first | outline");
    const std::string command = argv[1];
    if (command == "picture" && argc == 3)
        return Picture(argv[2]);
    if (command == "shown")
        return Shown(argc - 2, argv + 2);
    if (command == "first")
        return FirstCmd(argc - 2, argv + 2);
    if (command == "outline")
        return Outline(argc - 2, argv + 2);
    Usage("unknown command");
}
