// HEIF through libheif, its HEVC pictures through libde265: the primary image, a grid's tiles put
// together, its alpha laid over the background, and the clean aperture, rotation and mirror the file
// names applied as libheif applies them. libheif sees the boxes; the HEVC data carries no checksum,
// so damage inside a picture shows only where libde265 finds the bitstream broken.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/isobrands.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <memory>

#include <libheif/heif.h>

namespace decode::detail {

namespace {

// The brands of a still HEIF picture or sequence, HEVC or any codec.
constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The largest side a coded picture (a whole picture or a grid's tile) may have once the boxes are
// read: the side of a square of limits::MaxImagePixels.
constexpr int kMaxCodedSide = 10000;
static_assert(std::int64_t(kMaxCodedSide) * kMaxCodedSide == limits::MaxImagePixels);

// The file's boxes read, without its pictures; libheif refuses a side over our limit as it reads.
// Null when the boxes can't be read.
std::unique_ptr<heif_context, ContextFree> ReadBoxes(const QByteArray& data)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return {};
    heif_context_set_maximum_image_size_limit(context.get(), limits::MaxImageSide + 1);
    // Grid tiles on this thread: a tile's failure is seen the same way as the whole picture's.
    heif_context_set_max_decoding_threads(context.get(), 0);
    if (heif_context_read_from_memory_without_copy(context.get(), data.constData(), std::size_t(data.size()), nullptr)
            .code
        != heif_error_Ok)
        return {};
    return context;
}

std::unique_ptr<heif_image_handle, HandleFree> PrimaryImage(heif_context* context)
{
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
        return {};
    return std::unique_ptr<heif_image_handle, HandleFree>(handle);
}

// 10 and 12 bits come as 16-bit little-endian samples, rounded to 8 bits here: v * 255 / max.
struct Samples {
    const std::uint8_t* row = nullptr;
    int bits = 8;
    unsigned At(std::size_t i) const
    {
        if (bits == 8)
            return row[i];
        const unsigned max = (1u << bits) - 1;
        const unsigned v = std::min(unsigned(row[2 * i]) | unsigned(row[2 * i + 1]) << 8, max);
        return (v * 255 + max / 2) / max;
    }
};

// The interleaved samples asked of libheif: R, G, B with alpha where the picture has it, in 16
// bits where its luma is deeper than 8.
struct Wanted {
    bool alpha = false;
    bool premultiplied = false;
    bool deep = false;
    heif_chroma chroma = heif_chroma_interleaved_RGB;
};

Wanted WantedOf(const heif_image_handle* handle)
{
    Wanted w;
    w.alpha = heif_image_handle_has_alpha_channel(handle);
    w.premultiplied = w.alpha && heif_image_handle_is_premultiplied_alpha(handle);
    w.deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    w.chroma = w.deep ? (w.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                      : (w.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    return w;
}

// The primary image decoded with its transforms, strictly, in the samples wanted and at the size
// the boxes declare. Null on any error, and on anything libheif or libde265 worked around, since
// that is damage.
std::unique_ptr<heif_image, ImageFree> DecodePrimary(const heif_image_handle* handle, const Wanted& wanted, int width,
                                                     int height)
{
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 0;
    options->strict_decoding = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB, wanted.chroma, options.get());
    std::unique_ptr<heif_image, ImageFree> image(decoded);
    if (error.code != heif_error_Ok || !image)
        return {};
    if (heif_image_get_decoding_warnings(image.get(), 0, nullptr, 0) > 0)
        return {};
    if (heif_image_get_colorspace(image.get()) != heif_colorspace_RGB
        || heif_image_get_chroma_format(image.get()) != wanted.chroma
        || heif_image_get_width(image.get(), heif_channel_interleaved) != width
        || heif_image_get_height(image.get(), heif_channel_interleaved) != height)
        return {};
    return image;
}

void RgbRow(const Samples& in, std::size_t width, std::uint8_t* row)
{
    for (std::size_t x = 0; x < width; ++x) {
        row[3 * x] = std::uint8_t(in.At(3 * x + 2));
        row[3 * x + 1] = std::uint8_t(in.At(3 * x + 1));
        row[3 * x + 2] = std::uint8_t(in.At(3 * x));
    }
}

// Straight alpha through the one formula every format lays its transparency over with.
void StraightAlphaRow(const Samples& in, std::size_t width, const Target& target, std::uint8_t* bgra, std::uint8_t* row)
{
    for (std::size_t x = 0; x < width; ++x) {
        bgra[4 * x] = std::uint8_t(in.At(4 * x + 2));
        bgra[4 * x + 1] = std::uint8_t(in.At(4 * x + 1));
        bgra[4 * x + 2] = std::uint8_t(in.At(4 * x));
        bgra[4 * x + 3] = std::uint8_t(in.At(4 * x + 3));
    }
    target.LayOver(bgra, row, width);
}

// The colour is already a * colour: out = colour + (1 - a) * background, rounded the way Over
// rounds, and no brighter than white where a colour lies above its alpha.
void PremultipliedRow(const Samples& in, std::size_t width, const Bgr& bg, std::uint8_t* row)
{
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned a = in.At(4 * x + 3);
        const auto over = [&](unsigned c, unsigned b) {
            return std::uint8_t(std::min(255u, (c * 255 + b * (255 - a) + 127) / 255));
        };
        row[3 * x] = over(in.At(4 * x + 2), bg.b);
        row[3 * x + 1] = over(in.At(4 * x + 1), bg.g);
        row[3 * x + 2] = over(in.At(4 * x), bg.r);
    }
}

} // namespace

bool IsHeif(const QByteArray& data)
{
    const std::vector<QByteArray> brands = IsoBrands(data);
    // An AV1 picture shares the structure brands with HEVC ones; it is another format's.
    if (HasIsoBrand(brands, "avif") || HasIsoBrand(brands, "avis"))
        return false;
    return std::any_of(std::begin(kHeifBrands), std::end(kHeifBrands),
                       [&](const char* b) { return HasIsoBrand(brands, b); });
}

QSize HeifDeclaredSize(const QByteArray& data)
{
    const auto context = ReadBoxes(data);
    const auto handle = context ? PrimaryImage(context.get()) : nullptr;
    if (!handle)
        return {};
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

bool DecodeHeif(const QByteArray& data, TImgBitmap& out, QColor background)
{
    const auto context = ReadBoxes(data);
    const auto handle = context ? PrimaryImage(context.get()) : nullptr;
    if (!handle)
        return false;
    // The size after the transforms: what the picture will be.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return false;
    limits::CheckImageSize(width, height);
    // libde265 decodes whatever size a picture's own stream says, whatever the boxes declare: a
    // 530-byte file naming 20 x 24844 holds a stream of 58048 x 62753. From here on no coded
    // picture may have a side over the largest square within the pixel limit.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxCodedSide);

    const Wanted wanted = WantedOf(handle.get());
    const auto image = DecodePrimary(handle.get(), wanted, width, height);
    if (!image)
        return false;
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (wanted.deep ? bits <= 8 || bits > 16 : bits != 8)
        return false;
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const std::size_t channels = wanted.alpha ? 4 : 3;
    if (!pixels || std::size_t(stride) < std::size_t(width) * channels * (wanted.deep ? 2 : 1))
        return false;

    Target target(out, background);
    target.Allocate(width, height);
    const Bgr bg = target.Background();
    std::vector<std::uint8_t> bgra(wanted.alpha ? std::size_t(width) * 4 : 0);
    for (int y = 0; y < height; ++y) {
        const Samples in{pixels + std::ptrdiff_t(y) * stride, wanted.deep ? bits : 8};
        std::uint8_t* row = target.Row(y);
        if (!wanted.alpha)
            RgbRow(in, std::size_t(width), row);
        else if (!wanted.premultiplied)
            StraightAlphaRow(in, std::size_t(width), target, bgra.data(), row);
        else
            PremultipliedRow(in, std::size_t(width), bg, row);
    }
    target.Commit();
    return true;
}

} // namespace decode::detail
