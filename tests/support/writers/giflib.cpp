/*
 * Writes GIF bytes into memory by driving giflib's encoder, whose output callback appends to a
 * QByteArray held as the encoder's user data. The calls follow the file's order: version, screen
 * descriptor, then for each frame its extension, image descriptor and rows. One `ok` flag runs
 * through them, so the first failure skips the later writes but still reaches the close, and the
 * caller gets an empty array.
 */
#include "support/writers/giflib.h"

#include <algorithm>
#include <utility>

namespace writers {

namespace {

int WriteFn(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

// Rows of a frame in the order the file stores them.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // The four interlace passes; for 10 rows the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

ColorMapObject* Map(const std::vector<GifColorType>& t)
{
    // giflib gives null for a colour count that is not a power of two, the same as an empty table
    // gives here.
    return t.empty() ? nullptr : GifMakeMapObject(int(t.size()), t.data());
}
} // namespace

QByteArray EncodeWithGiflib(const GifFile& c)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteFn, &error);
    if (!gif)
        return {};
    EGifSetGifVersion(gif, c.gif89);
    ColorMapObject* global = Map(c.global);
    bool ok = EGifPutScreenDesc(gif, c.screenWidth, c.screenHeight, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const GifFrame& f : c.frames) {
        if (f.gce || f.transparent >= 0) {
            const GifByteType gce[4] = {GifByteType(f.transparent >= 0 ? 1 : 0), 0, 0,
                                        GifByteType(f.transparent >= 0 ? f.transparent : 0)};
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
        }
        ColorMapObject* local = Map(f.local);
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        std::vector<GifPixelType> line(std::size_t(f.width));
        for (int y : RowOrder(f.height, f.interlaced)) {
            std::copy_n(f.indices.begin() + std::ptrdiff_t(y) * f.width, f.width, line.begin());
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    // The close stands first in the expression so that it runs after a failure too and releases
    // the encoder.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : QByteArray();
}

} // namespace writers
