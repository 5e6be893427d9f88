// AVIF through libavif, its AV1 data through dav1d: the still picture, or the first frame of a
// sequence, in 8, 10 or 12 bits, 4:2:0, 4:2:2, 4:4:4 or monochrome, with or without alpha. libavif
// turns Y, U, V into B, G, R as the file's colour information says (matrix, range), 10 and 12 bits
// rounded to 8, chroma upsampled bilinearly by its own precise code. The clean aperture, rotation
// and mirroring are part of the picture and are applied in that order.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/isobrands.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <avif/avif.h>

namespace decode::detail {

namespace {

// Frames a sequence may declare; the sample tables are read whole before the first frame.
constexpr std::uint32_t kMaxFrames = 1u << 16;

struct AvifDecoder {
    avifDecoder* d = avifDecoderCreate();
    ~AvifDecoder()
    {
        if (d)
            avifDecoderDestroy(d);
    }
    AvifDecoder() = default;
    AvifDecoder(const AvifDecoder&) = delete;
    AvifDecoder& operator=(const AvifDecoder&) = delete;

    // Reads the boxes, not the AV1 data. With `withinLimits` a picture over our limits fails here,
    // and dav1d is held to them; without, only its size is wanted, and libavif's own largest
    // picture (16384 x 16384 pixels, any side) is the bound: it refuses anything larger outright.
    bool Parse(const QByteArray& data, bool withinLimits)
    {
        if (!d)
            return false;
        d->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
        d->maxThreads = 1;
        d->strictFlags = AVIF_STRICT_ENABLED;
        d->imageCountLimit = kMaxFrames;
        d->imageSizeLimit = withinLimits ? std::uint32_t(limits::MaxImagePixels) : AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
        d->imageDimensionLimit = withinLimits ? std::uint32_t(limits::MaxImageSide) : 0;
        d->ignoreExif = AVIF_TRUE;
        d->ignoreXMP = AVIF_TRUE;
        return avifDecoderSetIOMemory(d, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                      std::size_t(data.size()))
            == AVIF_RESULT_OK
            && avifDecoderParse(d) == AVIF_RESULT_OK;
    }
};

// The file is its boxes, each one whole: a file cut short ends inside one (a sequence's later
// frames are never read, so libavif would not notice their loss).
bool BoxesAreWhole(const QByteArray& data)
{
    ByteReader r(data);
    while (r.Left() > 0) {
        const qsizetype start = r.At();
        std::uint64_t size = r.Be32();
        r.Skip(4);
        if (size == 1) {
            const std::uint64_t high = r.Be32();
            size = high << 32 | r.Be32();
            if (size < 16)
                return false;
        } else if (size == 0) {
            return r.Ok(); // the last box runs to the end
        } else if (size < 8) {
            return false;
        }
        if (!r.Ok() || size > std::uint64_t(r.Size() - start))
            return false;
        r.Seek(start + qsizetype(size));
    }
    return r.Ok();
}

// Where the picture's pixel (x, y) comes from in the decoded (cropped) frame of w x h: the rotation
// (anticlockwise, in quarter turns) first, then the mirror.
struct Orientation {
    int quarterTurns = 0;
    int mirror = -1; // -1 none; 0 top and bottom exchanged; 1 left and right
    int w = 0, h = 0;

    bool Swaps() const { return quarterTurns % 2 == 1; }
    bool Turned() const { return quarterTurns != 0 || mirror >= 0; }
    void Source(int x, int y, int& sx, int& sy) const
    {
        const int pw = Swaps() ? h : w, ph = Swaps() ? w : h; // the picture's size
        if (mirror == 0)
            y = ph - 1 - y;
        else if (mirror == 1)
            x = pw - 1 - x;
        switch (quarterTurns) {
        case 0:
            sx = x, sy = y;
            break;
        case 1:
            sx = w - 1 - y, sy = x;
            break; // turned anticlockwise: the right column is the top row
        case 2:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
        default:
            sx = y, sy = h - 1 - x;
            break;
        }
    }
};

// Alpha in 8 bits, rounded, from a row of the alpha plane.
void AlphaRow(const avifImage* image, int y, int width, std::uint8_t* out)
{
    const std::uint8_t* row = image->alphaPlane + std::size_t(y) * image->alphaRowBytes;
    if (image->depth == 8) {
        std::memcpy(out, row, std::size_t(width));
        return;
    }
    const unsigned max = (1u << image->depth) - 1;
    const auto* wide = reinterpret_cast<const std::uint16_t*>(row);
    for (int x = 0; x < width; ++x)
        out[x] = std::uint8_t((std::min<unsigned>(wide[x], max) * 255 + max / 2) / max);
}

// One pixel of colour `bgr` (premultiplied or not) and alpha `a` over the background. Premultiplied
// colour already holds a * colour: out = c + (255 - a) * background / 255, rounded, at most 255.
void Compose(const std::uint8_t* bgr, unsigned a, bool premultiplied, const Bgr& bg, std::uint8_t* out)
{
    const unsigned back[3] = {bg.b, bg.g, bg.r};
    for (int c = 0; c < 3; ++c)
        out[c] = premultiplied ? std::uint8_t(std::min(255u, bgr[c] + ((255 - a) * back[c] + 127) / 255))
                               : Over(bgr[c], a, back[c]);
}

// Reverses the order of the rows in place: `height` rows `step` bytes apart from `first`.
void ReverseRows(std::uint8_t* first, std::ptrdiff_t step, int height, std::size_t bytes)
{
    std::vector<std::uint8_t> swap(bytes);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = first + step * top;
        std::uint8_t* b = first + step * bottom;
        std::memcpy(swap.data(), a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, swap.data(), bytes);
    }
}

// The boxes read within our limits. A file over them is refused with the size message every
// format gives, from its declared size.
bool OpenWithinLimits(const QByteArray& data, AvifDecoder& dec)
{
    if (!BoxesAreWhole(data))
        return false;
    if (dec.Parse(data, true))
        return true;
    const QSize declared = AvifDeclaredSize(data);
    if (declared.isValid())
        limits::CheckImageSize(declared.width(), declared.height());
    return false;
}

// The first frame decoded. It must be the size the boxes declare, since the rows are sized from it:
// libavif itself scales an AV1 frame of another size to the declared one, so such a file loads at
// that size.
bool FirstFrame(avifDecoder* d)
{
    const std::uint32_t declaredWidth = d->image->width, declaredHeight = d->image->height;
    limits::CheckImageSize(declaredWidth, declaredHeight);
    if (avifDecoderNextImage(d) != AVIF_RESULT_OK)
        return false;
    const avifImage* frame = d->image;
    return frame->width != 0 && frame->height != 0 && frame->width == declaredWidth && frame->height == declaredHeight
        && frame->yuvPlanes[AVIF_CHAN_Y];
}

struct ImageFree {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
using ImagePtr = std::unique_ptr<avifImage, ImageFree>;

// The clean aperture: a view of the frame's planes, with the frame's colour information. Null when
// the aperture does not fit the frame.
ImagePtr CleanAperture(const avifImage* frame, avifDiagnostics* diag)
{
    ImagePtr view(avifImageCreateEmpty());
    if (!view)
        return {};
    avifCropRect crop{0, 0, frame->width, frame->height};
    if ((frame->transformFlags & AVIF_TRANSFORM_CLAP)
        && !avifCropRectConvertCleanApertureBox(&crop, &frame->clap, frame->width, frame->height, frame->yuvFormat,
                                                diag))
        return {};
    if (avifImageSetViewRect(view.get(), frame, &crop) != AVIF_RESULT_OK)
        return {};
    view->yuvRange = frame->yuvRange;
    view->matrixCoefficients = frame->matrixCoefficients;
    view->colorPrimaries = frame->colorPrimaries;
    view->transferCharacteristics = frame->transferCharacteristics;
    view->yuvChromaSamplePosition = frame->yuvChromaSamplePosition;
    view->alphaPremultiplied = frame->alphaPremultiplied;
    return view;
}

Orientation OrientationOf(const avifImage* frame, const avifImage* view)
{
    Orientation o;
    o.w = int(view->width), o.h = int(view->height);
    if (frame->transformFlags & AVIF_TRANSFORM_IROT)
        o.quarterTurns = frame->irot.angle & 3;
    if (frame->transformFlags & AVIF_TRANSFORM_IMIR)
        o.mirror = frame->imir.mode & 1;
    return o;
}

// The view's colour in B, G, R: straight into the target's rows when the picture is not turned,
// else into `turnedRows` (o.w x o.h, top-down) for PlaceTurned.
bool ConvertColour(avifImage* view, const Orientation& o, Target& t, std::vector<std::uint8_t>& turnedRows)
{
    const int w = t.Width(), h = t.Height();
    const std::size_t rowBytes = std::size_t(std::abs(t.Step()));
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, view);
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BEST_QUALITY;
    rgb.avoidLibYUV = AVIF_TRUE;
    if (o.Turned()) {
        turnedRows.resize(std::size_t(o.w) * 3 * std::size_t(o.h));
        rgb.pixels = turnedRows.data();
        rgb.rowBytes = std::uint32_t(o.w) * 3;
    } else {
        // libavif's rows run top-down (its row step is unsigned): bottom-up rows are written from
        // the lowest one and then put in order.
        rgb.pixels = t.Step() > 0 ? t.Row(0) : t.Row(h - 1);
        rgb.rowBytes = std::uint32_t(rowBytes);
    }
    // The colour as stored (premultiplied or not): libavif, shown the alpha plane, would multiply
    // straight colour by it on the way to rows without alpha, and its rounding is not ours.
    std::uint8_t* const alphaPlane = view->alphaPlane;
    view->alphaPlane = nullptr;
    const bool converted = avifImageYUVToRGB(view, &rgb) == AVIF_RESULT_OK;
    view->alphaPlane = alphaPlane;
    if (!converted)
        return false;
    if (!o.Turned() && t.Step() < 0)
        ReverseRows(t.Row(h - 1), std::ptrdiff_t(rowBytes), h, std::size_t(w) * 3);
    return true;
}

// The target's rows, as the picture shows, laid over the background where the view has alpha.
void ComposeInPlace(const avifImage* view, Target& t)
{
    const int w = t.Width(), h = t.Height();
    const bool premultiplied = view->alphaPremultiplied;
    const Bgr& bg = t.Background();
    std::vector<std::uint8_t> a(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        AlphaRow(view, y, w, a.data());
        std::uint8_t* row = t.Row(y);
        for (int x = 0; x < w; ++x)
            Compose(row + 3 * x, a[std::size_t(x)], premultiplied, bg, row + 3 * x);
    }
}

// Each of the target's pixels from where the orientation takes it in `turnedRows`, laid over the
// background where the view has alpha.
void PlaceTurned(const avifImage* view, const Orientation& o, const std::vector<std::uint8_t>& turnedRows, Target& t)
{
    const int w = t.Width(), h = t.Height();
    const bool alpha = view->alphaPlane != nullptr;
    const bool premultiplied = view->alphaPremultiplied;
    const Bgr& bg = t.Background();
    std::vector<std::uint8_t> a(alpha ? std::size_t(o.w) * std::size_t(o.h) : 0);
    for (int y = 0; alpha && y < o.h; ++y)
        AlphaRow(view, y, o.w, a.data() + std::size_t(y) * std::size_t(o.w));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = t.Row(y);
        for (int x = 0; x < w; ++x) {
            int sx = 0, sy = 0;
            o.Source(x, y, sx, sy);
            const std::size_t at = std::size_t(sy) * std::size_t(o.w) + std::size_t(sx);
            const std::uint8_t* src = turnedRows.data() + 3 * at;
            if (alpha)
                Compose(src, a[at], premultiplied, bg, row + 3 * x);
            else
                std::memcpy(row + 3 * x, src, 3);
        }
    }
}

} // namespace

bool IsAvif(const QByteArray& data)
{
    const std::vector<QByteArray> brands = IsoBrands(data);
    return HasIsoBrand(brands, "avif") || HasIsoBrand(brands, "avis");
}

QSize AvifDeclaredSize(const QByteArray& data)
{
    AvifDecoder dec;
    if (!dec.Parse(data, false) || dec.d->image->width == 0 || dec.d->image->height == 0
        || dec.d->image->width > std::uint32_t(std::numeric_limits<int>::max())
        || dec.d->image->height > std::uint32_t(std::numeric_limits<int>::max()))
        return {};
    return QSize(int(dec.d->image->width), int(dec.d->image->height));
}

bool DecodeAvif(const QByteArray& data, TImgBitmap& out, QColor background)
{
    AvifDecoder dec;
    if (!OpenWithinLimits(data, dec) || !FirstFrame(dec.d))
        return false;
    const avifImage* frame = dec.d->image;
    const ImagePtr view = CleanAperture(frame, &dec.d->diag);
    if (!view)
        return false;
    const Orientation o = OrientationOf(frame, view.get());

    Target t(out, background);
    t.Allocate(o.Swaps() ? o.h : o.w, o.Swaps() ? o.w : o.h);
    std::vector<std::uint8_t> turnedRows;
    if (!ConvertColour(view.get(), o, t, turnedRows))
        return false;
    if (o.Turned())
        PlaceTurned(view.get(), o, turnedRows, t);
    else if (view->alphaPlane)
        ComposeInPlace(view.get(), t);
    t.Commit();
    return true;
}

} // namespace decode::detail
