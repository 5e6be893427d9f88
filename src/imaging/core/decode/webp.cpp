// WebP through libwebp: lossy, lossless, with alpha, the extended format, and the first frame of an
// animated file on its canvas (through libwebpdemux, which reads every kind of file the same way:
// a simple file is one frame that fills its canvas). Rows without alpha are decoded straight into
// the bitmap, in either storage (libwebp takes a negative stride); rows with alpha go through one
// B, G, R, A buffer of the frame and are laid over the background.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace decode::detail {

namespace {

constexpr qsizetype kRiffHeader = 12;  // "RIFF", size, "WEBP"
constexpr qsizetype kFrameHeader = 16; // ANMF: offset, size, duration and flags before its chunks

// The size the first animation frame's header declares; 0 without one.
struct FrameHeader {
    std::int64_t width = 0, height = 0;
};

// The chunks from `at` to `end`, each with its payload and the pad byte of an odd one, fill that
// stretch exactly; and those of each animation frame fill the frame's chunk.
bool ChunksFill(const QByteArray& data, qsizetype at, qsizetype end, FrameHeader* first)
{
    ByteReader r(data, at);
    while (r.Ok() && r.At() < end) {
        const std::uint8_t* tag = r.Take(4);
        const qsizetype size = r.Le32();
        if (!r.Ok() || size > end - r.At())
            return false;
        const qsizetype padded = size + (size & 1);
        if (padded > end - r.At())
            return false;
        if (first && std::memcmp(tag, "ANMF", 4) == 0) {
            if (size < kFrameHeader || !ChunksFill(data, r.At() + kFrameHeader, r.At() + size, nullptr))
                return false;
            if (first->width == 0) {
                // 24-bit width and height less one, after the 24-bit offsets.
                ByteReader frame(data, r.At() + 6);
                const std::uint32_t w = frame.Le16(), wHigh = frame.U8(), h = frame.Le16(), hHigh = frame.U8();
                first->width = std::int64_t(w | wHigh << 16) + 1;
                first->height = std::int64_t(h | hHigh << 16) + 1;
            }
        }
        r.Skip(padded);
    }
    return r.Ok() && r.At() == end;
}

// A whole WebP file: "RIFF" and "WEBP" around a RIFF size that counts every byte after its own
// field, and chunks (those of each animation frame too) that fill it exactly.
bool IsWholeWebp(const QByteArray& data, FrameHeader& first)
{
    if (!StartsWith(data, "RIFF", 4) || !StartsWith(data, "WEBP", 4, 8))
        return false;
    return data.size() >= kRiffHeader && qsizetype(Le32(data, 4)) + 8 == data.size()
        && ChunksFill(data, kRiffHeader, data.size(), &first);
}

struct Demuxer {
    WebPDemuxer* demux = nullptr;
    WebPIterator frame{};
    bool haveFrame = false;

    explicit Demuxer(const QByteArray& data)
    {
        const WebPData bytes{reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
        // Not the partial demuxer: a file that ends early, or whose chunks disagree, gives none.
        demux = WebPDemux(&bytes);
        haveFrame = demux && WebPDemuxGetFrame(demux, 1, &frame);
    }
    ~Demuxer()
    {
        if (haveFrame)
            WebPDemuxReleaseIterator(&frame);
        WebPDemuxDelete(demux);
    }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
};

// Decodes the frame's bitstream (its ALPH and VP8 chunks, or its VP8L chunk) into `mode` rows at
// `rows`, `step` bytes apart (negative: upwards), `bytes` from the lowest one on.
bool DecodeFrame(const WebPData& bitstream, WEBP_CSP_MODE mode, std::uint8_t* rows, std::ptrdiff_t step,
                 std::size_t bytes)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rows;
    config.output.u.RGBA.stride = int(step);
    config.output.u.RGBA.size = bytes;
    const VP8StatusCode status = WebPDecode(bitstream.bytes, bitstream.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

} // namespace

QSize WebpDeclaredSize(const QByteArray& data)
{
    if (!StartsWith(data, "RIFF", 4) || !StartsWith(data, "WEBP", 4, 8))
        return {};
    // The canvas of an extended file, else the bitstream's own size.
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()), &width,
                     &height))
        return {};
    return QSize(width, height);
}

bool DecodeWebp(const QByteArray& data, TImgBitmap& out, QColor background)
{
    FrameHeader header;
    if (!IsWholeWebp(data, header))
        return false;
    Demuxer d(data);
    if (!d.demux || !d.haveFrame || !d.frame.complete)
        return false;
    const std::int64_t width = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_WIDTH);
    const std::int64_t height = WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_HEIGHT);
    const WebPIterator& f = d.frame;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(f.fragment.bytes, f.fragment.size, &features) != VP8_STATUS_OK)
        return false;
    // The frame lies on the canvas, with the size its bitstream has (the demuxer takes the
    // bitstream's and does not compare it with the frame's header).
    if (features.width != f.width || features.height != f.height
        || (header.width != 0 && (header.width != f.width || header.height != f.height)) || f.x_offset < 0
        || f.y_offset < 0 || std::int64_t(f.x_offset) + f.width > width || std::int64_t(f.y_offset) + f.height > height)
        return false;
    // Checked before a pixel is allocated, ours or libwebp's.
    limits::CheckImageSize(width, height);

    Target target(out, background);
    target.Allocate(width, height);
    // The first frame is laid on a transparent canvas, blended or not: where it does not reach, and
    // where it is transparent, the picture shows the background.
    if (f.x_offset != 0 || f.y_offset != 0 || f.width != width || f.height != height)
        target.FillBackground();
    const std::size_t frameRow = std::size_t(f.width) * 3;
    if (!features.has_alpha) {
        // Straight into the rows, from the frame's top row in memory order either way.
        std::uint8_t* top = target.Row(f.y_offset) + 3 * std::size_t(f.x_offset);
        const std::ptrdiff_t step = target.Step();
        const std::size_t span = std::size_t(std::abs(step)) * std::size_t(f.height - 1) + frameRow;
        if (!DecodeFrame(f.fragment, MODE_BGR, top, step, span))
            return false;
    } else {
        const std::size_t stride = std::size_t(f.width) * 4;
        std::vector<std::uint8_t> bgra(stride * std::size_t(f.height));
        if (!DecodeFrame(f.fragment, MODE_BGRA, bgra.data(), std::ptrdiff_t(stride), bgra.size()))
            return false;
        for (int y = 0; y < f.height; ++y)
            target.LayOver(bgra.data() + stride * std::size_t(y),
                           target.Row(f.y_offset + y) + 3 * std::size_t(f.x_offset), std::size_t(f.width));
    }
    target.Commit();
    return true;
}

} // namespace decode::detail
