// PNG through libpng's progressive reader, from memory, straight into the bitmap's rows. The
// sequential reader stops inflating soon after the last row, so damage behind it (a bad Adler-32
// after a few empty blocks, an IDAT past the stream's end) would load; the progressive one inflates
// all it is handed and warns about the rest.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <libdeflate.h>
#include <png.h>

namespace decode::detail {

namespace {

// Compressed pixel data fed to libpng once it has the last row. A whole stream leaves its Adler-32
// and a few bytes; a longer tail is refused without inflating it.
constexpr std::size_t kMaxDataAfterRows = 64 * 1024;
// Compressed rows handed to libpng at a time.
constexpr std::size_t kPiece = 64 * 1024;

// How rows come out of libpng's transforms, and what turns them into B, G, R.
enum class PngRows {
    Bgr,   // straight into the bitmap
    Bgra,  // laid over the background
    Index, // palette indices, one a byte, through our own table
};

struct PngShape {
    png_uint_32 width = 0, height = 0;
    PngRows kind = PngRows::Bgr;
    int passes = 1;   // 7 for an interlaced file
    int lastPass = 0; // the last pass that holds pixels, and its last row
    png_uint_32 lastRow = 0;
};

// The decoder's state, shared with libpng's callbacks. Plain data: libpng's errors come back by
// longjmp to FeedPng.
struct PngRun {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngShape shape;
    bool haveInfo = false, rowsDone = false, ended = false;
    // Set once the bitmap is allocated.
    std::uint8_t** rows = nullptr;
    png_bytep work = nullptr; // B, G, R, A or index rows of an interlaced file that needs converting
    const Target* target = nullptr;
    // Palette files: B, G, R of each index laid over the background.
    kernels::IndexColours colours;
    // The walk through the file, chunk by chunk.
    std::size_t at = 0, chunkEnd = 0;
    bool chunkIsIdat = false;
    std::size_t afterRows = 0;
};

[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Whatever libpng warns about while reading is damage: compressed data past the rows or a stream
// that fails its Adler-32 after them, a truncated stream.
void PngWarning(png_structp png, png_const_charp message)
{
    png_error(png, message);
}

bool MapIndices(const PngRun& run, const png_byte* index, std::uint8_t* bgr)
{
    return MapIndexRow(run.colours, index, bgr, run.shape.width);
}

// Adam7: where each pass starts, and how far apart its rows are.
constexpr png_uint_32 kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr png_uint_32 kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// libpng's transforms that bring every colour type and depth to 8-bit B, G, R (A) or to one palette
// index a byte.
PngRows SetTransforms(png_structp png, png_infop info)
{
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        // Indices one a byte; their colours come from our own table, which knows the palette's end.
        png_set_packing(png);
        return PngRows::Index;
    }
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // v * 255 / 65535, rounded.
    if (depth == 16)
        png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    return PngRows::Bgr; // or Bgra, once the transforms show the channels
}

// The pass and row of the last pixel: once libpng has handed that row, every pixel is in.
void FindLastRow(PngShape& shape)
{
    for (int p = 0; p < shape.passes; ++p) {
        if (shape.passes > 1 && (shape.width <= kPassX[p] || shape.height <= kPassY[p]))
            continue; // an empty pass
        const png_uint_32 dy = shape.passes == 1 ? 1 : kPassDy[p], y0 = shape.passes == 1 ? 0 : kPassY[p];
        shape.lastPass = p;
        shape.lastRow = y0 + (shape.height - 1 - y0) / dy * dy;
    }
}

// B, G, R of every palette entry, laid over the background by its tRNS alpha. Indices past the
// palette keep no colour.
void SetPaletteColours(png_structp png, png_infop info, PngRun& run)
{
    png_colorp palette = nullptr;
    int entries = 0;
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_get_PLTE(png, info, &palette, &entries);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    const Bgr& bg = run.target->Background();
    for (int i = 0; i < std::min(entries, 256); ++i) {
        const unsigned a = i < alphas ? alpha[i] : 255;
        run.colours.Set(unsigned(i), Over(palette[i].blue, a, bg.b), Over(palette[i].green, a, bg.g),
                        Over(palette[i].red, a, bg.r));
    }
}

std::size_t PixelBytes(PngRows kind)
{
    return kind == PngRows::Index ? 1 : kind == PngRows::Bgra ? 4 : 3;
}

void PngInfo(png_structp png, png_infop info)
{
    auto* run = static_cast<PngRun*>(png_get_progressive_ptr(png));
    PngShape& shape = run->shape;
    shape.width = png_get_image_width(png, info);
    shape.height = png_get_image_height(png, info);
    run->haveInfo = true;
    // An image over the limit goes back at once, before libpng sizes its row buffers for it.
    if (!limits::ImageSizeAllowed(shape.width, shape.height)) {
        png_process_data_pause(png, 1);
        return;
    }
    shape.kind = SetTransforms(png, info);
    shape.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shape.width = png_get_image_width(png, info);
    shape.height = png_get_image_height(png, info);
    if (shape.kind != PngRows::Index)
        shape.kind = png_get_channels(png, info) == 4 ? PngRows::Bgra : PngRows::Bgr;
    if (png_get_bit_depth(png, info) != 8
        || png_get_rowbytes(png, info) != std::size_t(shape.width) * PixelBytes(shape.kind))
        png_error(png, "unexpected row layout");
    FindLastRow(shape);
    if (shape.kind == PngRows::Index)
        SetPaletteColours(png, info, *run);
    // Back to DecodePng, which checks the size and allocates the bitmap before any row comes.
    png_process_data_pause(png, 1);
}

void PngRow(png_structp png, png_bytep row, png_uint_32 y, int pass)
{
    auto* run = static_cast<PngRun*>(png_get_progressive_ptr(png));
    const PngShape& shape = run->shape;
    if (!row || y >= shape.height)
        return;
    if (shape.passes > 1) {
        // Each pass fills in pixels of rows the earlier ones began.
        const std::size_t stride = std::size_t(shape.width) * PixelBytes(shape.kind);
        png_progressive_combine_row(png, shape.kind == PngRows::Bgr ? run->rows[y] : run->work + stride * y, row);
    } else if (shape.kind == PngRows::Bgr) {
        std::memcpy(run->rows[y], row, std::size_t(shape.width) * 3);
    } else if (shape.kind == PngRows::Bgra) {
        run->target->LayOver(row, run->rows[y], shape.width);
    } else if (!MapIndices(*run, row, run->rows[y])) {
        png_error(png, "palette index past the palette");
    }
    if (pass == shape.lastPass && y == shape.lastRow)
        run->rowsDone = true;
}

void PngEnd(png_structp png, png_infop)
{
    static_cast<PngRun*>(png_get_progressive_ptr(png))->ended = true;
}

quint32 ChunkLength(const png_byte* p)
{
    return qFromBigEndian<quint32>(p);
}

// The CRC after a whole chunk at p (length, type, `length` bytes of data) covers its type and data.
bool CrcMatches(const png_byte* chunk, std::size_t length)
{
    return libdeflate_crc32(0, chunk + 4, 4 + length) == ChunkLength(chunk + 8 + length);
}

// How libpng is to read: through our callbacks, strict about damage, with our own CRC check and
// limits.
void SetUpReader(PngRun& run)
{
    png_set_progressive_read_fn(run.png, &run, PngInfo, PngRow, PngEnd);
    // Damage libpng would only warn about is damage: a bad Adler-32, data past the rows or past the
    // stream's end, a malformed ancillary chunk.
    png_set_benign_errors(run.png, 0);
    // Every chunk's CRC is checked here, before libpng has the chunk, by libdeflate (about three
    // times as fast as zlib's, which libpng would use): a bad one refuses the file, on an ancillary
    // chunk too, where it is the one sign of damage.
    png_set_crc_action(run.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    // The size is checked against our own limit, with our own message.
    png_set_user_limits(run.png, 0x7fffffff, 0x7fffffff);
    // Nor is a chunk's length capped: a valid file may carry megabytes of metadata, or its rows in
    // one IDAT longer than libpng's guess. No chunk libpng keeps grows with the file.
    png_set_chunk_malloc_max(run.png, 0);
    // No ancillary chunk but tRNS changes a pixel here (gamma, colour profiles and the file's own
    // background are not applied), so the others are only skipped over, their CRC checked.
    png_set_keep_unknown_chunks(run.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// Steps onto the chunk at run.at: its end and whether it holds compressed rows, so that data after
// the last row can be counted. False when its CRC is bad.
bool EnterChunk(PngRun& run, const png_byte* data, std::size_t size)
{
    run.chunkIsIdat = false;
    if (run.at == 0) {
        run.chunkEnd = 8; // the signature
        return true;
    }
    if (size - run.at < 8) {
        run.chunkEnd = size;
        return true;
    }
    const std::size_t length = ChunkLength(data + run.at);
    run.chunkEnd = run.at + std::min<std::size_t>(12 + length, size - run.at);
    run.chunkIsIdat = std::memcmp(data + run.at + 4, "IDAT", 4) == 0;
    // A chunk the file cuts short has no CRC to check; without IEND it is refused anyway.
    return 12 + length > size - run.at || CrcMatches(data + run.at, length);
}

// Hands the file to libpng, chunk by chunk, until the header is read (when run.rows is null), or to
// the end. False on any error.
bool FeedPng(PngRun& run, const png_byte* data, std::size_t size)
{
    if (setjmp(png_jmpbuf(run.png)))
        return false;
    if (!run.rows && !run.haveInfo && run.at == 0)
        SetUpReader(run);
    while (run.at < size && !run.ended) {
        if (run.at >= run.chunkEnd && !EnterChunk(run, data, size))
            return false;
        // Compressed rows go in pieces; any other chunk whole: libpng gathers a chunk handed to it
        // in pieces in a buffer it grows by each piece, which takes minutes for 200 MB.
        const std::size_t n = run.chunkIsIdat ? std::min(kPiece, run.chunkEnd - run.at) : run.chunkEnd - run.at;
        if (run.rowsDone && run.chunkIsIdat) {
            run.afterRows += n;
            if (run.afterRows > kMaxDataAfterRows)
                return false;
        }
        png_process_data(run.png, run.info, const_cast<png_bytep>(data + run.at), n);
        run.at += n;
        if (run.haveInfo && !run.rows)
            return true; // paused: the header is in
    }
    return true;
}

} // namespace

QSize PngDeclaredSize(const QByteArray& data)
{
    if (data.size() < 33 || !StartsWith(data, "IHDR", 4, 12))
        return {};
    ByteReader r(data, 16);
    const quint32 width = r.Be32(), height = r.Be32();
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    return QSize(int(width), int(height));
}

bool DecodePng(const QByteArray& data, TImgBitmap& out, QColor background)
{
    // A fresh decoder for every attempt.
    PngRun run;
    Target target(out, background);
    run.target = &target;
    struct Owner {
        PngRun& run;
        ~Owner()
        {
            if (run.png)
                png_destroy_read_struct(&run.png, run.info ? &run.info : nullptr, nullptr);
        }
    } owner{run};
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (run.png)
        run.info = png_create_info_struct(run.png);
    if (!run.png || !run.info)
        throw std::bad_alloc();
    const auto* bytes = reinterpret_cast<const png_byte*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    if (!FeedPng(run, bytes, size) || !run.haveInfo)
        return false;
    // libpng writes every pixel (the passes of an interlaced file together cover them all); a
    // picture it fails on is thrown away. The size is checked from the header, before a single
    // pixel is allocated.
    target.Allocate(run.shape.width, run.shape.height);
    std::vector<std::uint8_t*> rows = target.RowTable();
    const std::size_t pixelBytes = PixelBytes(run.shape.kind);
    std::vector<png_byte> work;
    if (run.shape.passes > 1 && run.shape.kind != PngRows::Bgr)
        work.resize(std::size_t(run.shape.width) * pixelBytes * run.shape.height);
    run.rows = rows.data();
    run.work = work.data();
    // The rest of the file: every row, the end of the compressed data (its Adler-32, nothing past
    // it), every chunk's CRC, and IEND.
    if (!FeedPng(run, bytes, size) || !run.rowsDone || !run.ended)
        return false;
    if (!work.empty()) {
        const std::size_t stride = std::size_t(run.shape.width) * pixelBytes;
        for (png_uint_32 y = 0; y < run.shape.height; ++y) {
            if (run.shape.kind == PngRows::Bgra)
                target.LayOver(work.data() + stride * y, rows[y], run.shape.width);
            else if (!MapIndices(run, work.data() + stride * y, rows[y]))
                return false;
        }
    }
    target.Commit();
    return true;
}

} // namespace decode::detail
