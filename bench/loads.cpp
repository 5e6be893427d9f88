// JPEG, PNG and GIF loads beside the same bytes decoded by their libraries bare (TurboJPEG,
// libpng's sequential reader, giflib line by line) and by Qt's reader.

#include "harness.h"

#include <QImage>
#include <QImageReader>

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>

#include <algorithm>
#include <cstring>

namespace bench {

namespace {

// Decodes the JPEG from memory into one buffer. Buffer and handle are made before the loop, so
// only the decompression is timed. The legacy storage gets its rows bottom-up, which gives each
// storage a baseline of its own.
void Turbo(State& state, const Picture& pic, TStorage storage)
{
    // TJPAD rounds the row up to a multiple of four bytes: a width of 5 gives 15, padded to 16.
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
    // Offset of the next unread byte. It never passes the size, so the subtraction in both read
    // callbacks cannot wrap below zero.
    std::size_t at;
};
// A libpng read callback must deliver exactly n bytes or not return. With 100 bytes and at = 96, a
// request for 8 exceeds the 4 left, and png_error jumps to the setjmp in PngReadImage.
void PngReadMemory(png_structp png, png_bytep out, std::size_t n)
{
    auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (n > std::size_t(m->bytes->size()) - m->at)
        png_error(png, "short");
    std::memcpy(out, m->bytes->constData() + m->at, n);
    m->at += n;
}
// Holds no object with a destructor, because an error in libpng jumps back to the setjmp past any
// code in between. On false the caller still has to destroy the structs.
bool PngReadImage(png_structp png, png_infop info, PngMemory* memory, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, memory, PngReadMemory);
    png_read_info(png, info);
    // Transformations have to be asked for before png_read_update_info, which settles the row
    // layout that png_read_image then writes.
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}
void PngFloor(State& state, const Picture& pic)
{
    // Three bytes a pixel are enough because EncodePng writes 8-bit RGB without alpha. The row
    // pointers lead into the buffer, so it must not be resized.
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
    // A short read is no error here: the callback returns the count it could copy, and giflib
    // compares that with what it asked for. With 4 bytes left and n = 8 it returns 4.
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
            // This path needs the image to be the file's first record; an extension block ahead of
            // it ends as a failure. Each step runs only if the one before it succeeded.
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
    // The limit is in megabytes and holds for the whole process. 6000 x 4000 pixels at 4 bytes
    // each come to 96 million bytes, well below it.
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

} // namespace

void PlanLoads(Plan& plan, const Picture& pic, bool main)
{
    const std::string& sz = pic.label;
    const double px = double(pic.width) * pic.height;
    // Loads are judged at every size.
    auto loadRow = [&](std::string op, const char* storage, std::string bench, std::string base, std::string label,
                       Goal goal, double target) {
        plan.rows.push_back({op, storage, sz, pic.Megapixels(), bench, base, label, goal, target, "target"});
    };

    // Qt's reader and the bare PNG and GIF decoders take no storage, so they are registered once
    // and the rows of both storages share their times.
    const std::string qtName = "QImageReader::read/-/" + sz;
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
        // The same strings go to Add and into the rows. Times are kept by benchmark name, so the
        // two must stay identical.
        const std::string load = Name("LoadFromFile", sn, sz), tj = Name("tjDecompress2", sn, sz);
        Add(load, px, 3.5, [&pic, st](State& s) { LoadPath(s, pic.path, st); });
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
        plan.rows.push_back({"LoadFromFile GIF", sn, sz, pic.Megapixels(), loadGif, gifSlurp, "DGifSlurp", Goal::Info,
                             0, main ? "target" : "scale"});
    }
}

} // namespace bench
