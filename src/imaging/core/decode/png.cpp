// PNG through libpng, from memory, straight into the bitmap's rows.

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace decode::detail {

namespace {

// Compressed pixel data libpng may still read once it has the last row. A whole stream leaves its
// Adler-32 and a few bytes; excess data inflates at up to 1032 bytes a byte, so 64 KiB keeps the
// check for it to a fraction of a second.
constexpr std::size_t kMaxDataAfterRows = 64 * 1024;
constexpr png_uint_32 kIdat = 0x49444154; // "IDAT" as libpng names chunk types

struct PngSource {
    const png_byte* data;
    std::size_t size;
    std::size_t at;
    bool rowsDone;           // every row is decoded; png_read_end reads on
    std::size_t afterRows;   // pixel-data bytes handed out since
};

[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, std::size_t count)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > src->size - src->at)
        png_error(png, "file cut short");
    if (src->rowsDone && png_get_io_chunk_type(png) == kIdat && (png_get_io_state(png) & PNG_IO_CHUNK_DATA)) {
        src->afterRows += count;
        if (src->afterRows > kMaxDataAfterRows)
            png_error(png, "too much data after the last row");
    }
    std::memcpy(out, src->data + src->at, count);
    src->at += count;
}

struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source{};

    explicit PngDecoder(const QByteArray& data)
    {
        source.data = reinterpret_cast<const png_byte*>(data.constData());
        source.size = std::size_t(data.size());
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngDecoder()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
};

// What the rows need once libpng's transforms have run.
struct PngShape {
    png_uint_32 width, height;
    bool alpha;   // rows come as B, G, R, A and are laid over the background
    int passes;   // 7 for an interlaced file, else 1
};

// Everything up to the first pixel data, and the transforms to 8-bit B, G, R (and A where the file
// has alpha or a colour key).
bool ReadPngHeader(PngDecoder& d, PngShape& shape)
{
    png_structp png = d.png;
    png_infop info = d.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &d.source, PngRead);
    // Damage libpng would only warn about is damage: a bad Adler-32, data past the rows or past the
    // stream's end, a palette index past the palette, a malformed ancillary chunk.
    png_set_benign_errors(png, 0);
    // A bad CRC refuses the file, on an ancillary chunk too: it is the one sign of damage there.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // The size is checked against our own limit, with our own message.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // No ancillary chunk but tRNS changes a pixel here (gamma, colour profiles and the file's own
    // background are not applied), so the others are only skipped over, their CRC checked.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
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
    shape.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    shape.width = png_get_image_width(png, info);
    shape.height = png_get_image_height(png, info);
    shape.alpha = png_get_channels(png, info) == 4;
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == (shape.alpha ? 4 : 3)
        && png_get_rowbytes(png, info) == std::size_t(shape.width) * (shape.alpha ? 4 : 3);
}

// out = a * colour + (1 - a) * background, in 8 bits, rounded.
void LayOver(const png_byte* bgra, std::uint8_t* bgr, png_uint_32 width, const std::uint8_t background[3])
{
    for (png_uint_32 x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3];
        for (int c = 0; c < 3; ++c)
            bgr[c] = std::uint8_t((bgra[c] * a + background[c] * (255 - a) + 127) / 255);
    }
}

// rows: the bitmap's rows from the top. work: for alpha, one B, G, R, A row, or the whole image when
// interlaced (each pass fills in pixels of rows the earlier ones began).
bool ReadPngPixels(PngDecoder& d, const PngShape& shape, std::uint8_t** rows, png_bytep work,
                   const std::uint8_t background[3])
{
    png_structp png = d.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (!shape.alpha) {
        png_read_image(png, rows);
    } else if (shape.passes == 1) {
        for (png_uint_32 y = 0; y < shape.height; ++y) {
            png_read_row(png, work, nullptr);
            LayOver(work, rows[y], shape.width, background);
        }
    } else {
        const std::size_t stride = std::size_t(shape.width) * 4;
        for (int pass = 0; pass < shape.passes; ++pass)
            for (png_uint_32 y = 0; y < shape.height; ++y)
                png_read_row(png, work + stride * y, nullptr);
        for (png_uint_32 y = 0; y < shape.height; ++y)
            LayOver(work + stride * y, rows[y], shape.width, background);
    }
    // The rest of the file: the end of the compressed data (its Adler-32, nothing past it), every
    // chunk's CRC, and IEND.
    d.source.rowsDone = true;
    png_read_end(png, nullptr);
    return true;
}

quint32 Be32(const QByteArray& data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

} // namespace

QSize PngDeclaredSize(const QByteArray& data)
{
    if (data.size() < 33 || !StartsWith(data, "IHDR", 4, 12))
        return {};
    const quint32 width = Be32(data, 16), height = Be32(data, 20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    return QSize(int(width), int(height));
}

bool DecodePng(const QByteArray& data, TImgBitmap& out, QColor background)
{
    // A fresh decoder for every attempt.
    PngDecoder d(data);
    if (!d.png || !d.info)
        throw std::bad_alloc();
    PngShape shape{};
    if (!ReadPngHeader(d, shape))
        return false;
    // Checked from the header, before a single pixel is allocated.
    limits::CheckImageSize(shape.width, shape.height);

    // libpng writes every pixel (every pass of an interlaced file together covers them all); a
    // bitmap it fails on is thrown away.
    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(int(shape.width), int(shape.height));
    std::vector<std::uint8_t*> rows(std::size_t(decoded.Height()));
    for (int r = 0; r < decoded.Height(); ++r)
        rows[std::size_t(r)] = decoded.ScanLine(r);
    std::vector<png_byte> work;
    if (shape.alpha)
        work.resize(std::size_t(shape.width) * 4 * (shape.passes > 1 ? shape.height : 1));
    const std::uint8_t bg[3] = {std::uint8_t(background.blue()), std::uint8_t(background.green()),
                                std::uint8_t(background.red())};
    if (!ReadPngPixels(d, shape, rows.data(), work.data(), bg))
        return false;
    out.Swap(decoded);
    return true;
}

} // namespace decode::detail
