// WebP rows of the loader's hostile table: stills from libwebp's own encoder and animations put
// together chunk by chunk here, cut at every structure boundary, with lying RIFF and chunk sizes,
// frames off their canvas, sizes past the limit, and other formats' RIFF files.

#include "hostile/loadertable.h"

#include <QtEndian>

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace loadertable {

namespace {

// B, G, R, A: colour ramps and every kind of alpha.
std::vector<std::uint8_t> Bgra(int w, int h, bool alpha)
{
    std::vector<std::uint8_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.push_back(std::uint8_t(30 + 9 * x));
            p.push_back(std::uint8_t(220 - 7 * y));
            p.push_back(std::uint8_t(5 * (x + y)));
            p.push_back(std::uint8_t(!alpha ? 255 : (x + y) % 5 == 0 ? 0 : (x * 37 + y * 11) & 0xFF));
        }
    return p;
}

QByteArray Take(std::uint8_t* bytes, std::size_t size)
{
    QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
    WebPFree(bytes);
    return out;
}

QByteArray Lossless(int w, int h, bool alpha)
{
    const std::vector<std::uint8_t> p = Bgra(w, h, alpha);
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessBGRA(p.data(), w, h, w * 4, &out);
    return Take(out, size);
}

QByteArray Lossy(int w, int h, bool alpha)
{
    const std::vector<std::uint8_t> p = Bgra(w, h, alpha);
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeBGRA(p.data(), w, h, w * 4, 80, &out);
    return Take(out, size);
}

// The pixels laid over the background at (left, top) on a canvas of the background.
TImgBitmap OnCanvas(int w, int h, bool alpha, int canvasW, int canvasH, int left, int top, QColor bg)
{
    const std::vector<std::uint8_t> p = Bgra(w, h, alpha);
    TImgBitmap out(canvasW, canvasH);
    out.Fill(bg);
    const unsigned back[3] = {unsigned(bg.blue()), unsigned(bg.green()), unsigned(bg.red())};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t* s = &p[std::size_t(y * w + x) * 4];
                out.ScanLine(top + y)[3 * (left + x) + k] =
                    std::uint8_t((s[k] * s[3] + back[k] * (255 - s[3]) + 127) / 255);
            }
    return out;
}

// The same bytes through libwebp's simple decoder, laid over the background: a second road through
// the same library.
TImgBitmap SimpleDecode(const QByteArray& webp, QColor bg)
{
    int w = 0, h = 0;
    std::uint8_t* bgra =
        WebPDecodeBGRA(reinterpret_cast<const std::uint8_t*>(webp.constData()), std::size_t(webp.size()), &w, &h);
    TImgBitmap out;
    if (!bgra)
        return out;
    out = TImgBitmap(w, h);
    const unsigned back[3] = {unsigned(bg.blue()), unsigned(bg.green()), unsigned(bg.red())};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t* s = bgra + std::size_t(y * w + x) * 4;
                out.ScanLine(y)[3 * x + k] = std::uint8_t((s[k] * s[3] + back[k] * (255 - s[3]) + 127) / 255);
            }
    WebPFree(bgra);
    return out;
}

void PutLe(QByteArray& b, qsizetype at, quint32 v, int bytes)
{
    // Bytes past the value's own 4 are zero.
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
}

QByteArray Le(quint32 v, int bytes)
{
    QByteArray b(bytes, '\0');
    PutLe(b, 0, v, bytes);
    return b;
}

QByteArray Chunk(const char tag[4], const QByteArray& payload)
{
    QByteArray c = QByteArray(tag, 4) + Le(quint32(payload.size()), 4) + payload;
    if (payload.size() & 1)
        c.append('\0');
    return c;
}

QByteArray Riff(const QByteArray& chunks)
{
    return "RIFF" + Le(quint32(chunks.size() + 4), 4) + "WEBP" + chunks;
}

// The chunks of a simple file after its RIFF header (the VP8 or VP8L chunk).
QByteArray Bitstream(const QByteArray& webp)
{
    return webp.mid(12);
}

// A VP8X header: flags, canvas width and height.
QByteArray Vp8x(quint32 flags, int canvasW, int canvasH)
{
    return Chunk("VP8X", Le(flags, 4) + Le(quint32(canvasW - 1), 3) + Le(quint32(canvasH - 1), 3));
}
constexpr quint32 kAnimation = 0x02, kAlpha = 0x10;

QByteArray Anmf(int left, int top, int w, int h, bool blend, const QByteArray& frameChunks)
{
    return Chunk("ANMF",
                 Le(quint32(left / 2), 3) + Le(quint32(top / 2), 3) + Le(quint32(w - 1), 3) + Le(quint32(h - 1), 3)
                     + Le(100, 3) + QByteArray(1, char(blend ? 0 : 2)) + frameChunks);
}

// An animation on a 40 x 30 canvas: a 20 x 10 lossless frame with alpha at (6, 8), then a lossy one
// over the whole canvas.
QByteArray Animation()
{
    return Riff(Vp8x(kAnimation | kAlpha, 40, 30) + Chunk("ANIM", Le(0xFF0000FF, 4) + Le(0, 2))
                + Anmf(6, 8, 20, 10, true, Bitstream(Lossless(20, 10, true)))
                + Anmf(0, 0, 40, 30, false, Bitstream(Lossy(40, 30, false))));
}

QByteArray Cut(const QByteArray& b, qsizetype at)
{
    return b.left(at);
}

// A cut file whose RIFF size is made to agree with what is left.
QByteArray CutWithRiffSize(const QByteArray& b, qsizetype at)
{
    QByteArray c = b.left(at);
    PutLe(c, 4, quint32(c.size() - 8), 4);
    return c;
}

QByteArray WithLe32(QByteArray b, qsizetype at, quint32 v)
{
    PutLe(b, at, v, 4);
    return b;
}

// A VP8L header's 14-bit width and height (minus one) at bits 8..35 of the chunk's payload.
QByteArray WithVp8lSize(QByteArray webp, int w, int h)
{
    const qsizetype at = 12 + 8 + 1;
    quint32 bits = qFromLittleEndian<quint32>(webp.constData() + at);
    bits = (bits & ~0x0FFFFFFFu) | quint32(w - 1) | (quint32(h - 1) << 14);
    PutLe(webp, at, bits, 4);
    return webp;
}

} // namespace

std::vector<Row> WebpRows()
{
    std::vector<Row> r;
    const auto lossless = [] { return Lossless(23, 17, false); };
    const auto losslessAlpha = [] { return Lossless(23, 17, true); };
    const auto lossy = [] { return Lossy(37, 21, false); };
    const auto lossyAlpha = [] { return Lossy(37, 21, true); };
    const auto exact = [](int w, int h, bool alpha) {
        return [=](QColor bg) { return OnCanvas(w, h, alpha, w, h, 0, 0, bg); };
    };
    const auto simple = [](std::function<QByteArray()> make) {
        return [make](QColor bg) { return SimpleDecode(make(), bg); };
    };

    // The valid files themselves.
    r.push_back({.name = "WebpLossless",
                 .make = lossless,
                 .expect = Expect::Loads,
                 .width = 23,
                 .height = 17,
                 .reference = exact(23, 17, false)});
    r.push_back({.name = "WebpLosslessAlpha",
                 .make = losslessAlpha,
                 .expect = Expect::Loads,
                 .width = 23,
                 .height = 17,
                 .reference = exact(23, 17, true)});
    r.push_back({.name = "WebpLossy",
                 .make = lossy,
                 .expect = Expect::Loads,
                 .width = 37,
                 .height = 21,
                 .reference = simple(lossy)});
    r.push_back({.name = "WebpLossyAlpha",
                 .make = lossyAlpha,
                 .expect = Expect::Loads,
                 .width = 37,
                 .height = 21,
                 .reference = simple(lossyAlpha)});
    r.push_back({.name = "WebpAnimationFirstFrame",
                 .make = Animation,
                 .expect = Expect::Loads,
                 .width = 40,
                 .height = 30,
                 .reference = [](QColor bg) { return OnCanvas(20, 10, true, 40, 30, 6, 8, bg); }});
    // An unknown chunk of odd size, with its pad byte, after the picture.
    r.push_back(
        {.name = "WebpUnknownOddChunkAfterPicture",
         .make = [] { return Riff(Vp8x(0, 23, 17) + Bitstream(Lossless(23, 17, false)) + Chunk("XYZW", "odd")); },
         .expect = Expect::Loads,
         .width = 23,
         .height = 17,
         .reference = exact(23, 17, false)});
    // Bombs inside the limits: a solid 8000 x 8000 lossless picture in a few kilobytes.
    r.push_back({.name = "WebpLosslessSolid8000",
                 .make =
                     [] {
                         const std::vector<std::uint8_t> p(std::size_t(8000) * 8000 * 3, 0x5A);
                         std::uint8_t* out = nullptr;
                         const std::size_t size = WebPEncodeLosslessRGB(p.data(), 8000, 8000, 8000 * 3, &out);
                         return Take(out, size);
                     },
                 .expect = Expect::Loads,
                 .width = 8000,
                 .height = 8000,
                 .reference =
                     [](QColor) {
                         TImgBitmap b(8000, 8000);
                         b.Fill(0x5A, 0x5A, 0x5A);
                         return b;
                     }});

    // Cut at every structure boundary: in the RIFF header, at and in the first chunk's header, in
    // the bitstream's own header, in the middle, one byte short; with the RIFF size left as it was
    // and made to agree.
    struct Kind {
        const char* name;
        QByteArray (*make)();
    };
    for (const Kind& k :
         {Kind{"Lossless", [] { return Lossless(23, 17, false); }}, Kind{"Lossy", [] { return Lossy(37, 21, false); }},
          Kind{"LossyAlpha", [] { return Lossy(37, 21, true); }}, Kind{"Animation", Animation}}) {
        const qsizetype size = k.make().size();
        for (qsizetype at : {qsizetype(4), qsizetype(11), qsizetype(12), qsizetype(16), qsizetype(20), qsizetype(25),
                             qsizetype(40), size / 2, size - 2, size - 1}) {
            static std::deque<std::string> names; // the rows keep pointers to them
            names.push_back(std::string("WebpCut") + k.name + "At" + std::to_string(at));
            const char* name = names.back().c_str();
            names.push_back(names.back() + "RiffSizeAgrees");
            r.push_back({.name = name, .make = [=] { return Cut(k.make(), at); }, .expect = Expect::Refused});
            if (at >= 12)
                r.push_back({.name = names.back().c_str(),
                             .make = [=] { return CutWithRiffSize(k.make(), at); },
                             .expect = Expect::Refused});
        }
    }
    // The animation ended after its first frame, its RIFF size made to agree: a whole file of one frame.
    r.push_back({.name = "WebpAnimationEndingAfterFirstFrame",
                 .make =
                     [] {
                         const QByteArray a = Animation();
                         return CutWithRiffSize(a, a.lastIndexOf("ANMF"));
                     },
                 .expect = Expect::Loads,
                 .width = 40,
                 .height = 30,
                 .reference = [](QColor bg) { return OnCanvas(20, 10, true, 40, 30, 6, 8, bg); }});

    // Lying sizes.
    r.push_back({.name = "WebpRiffSizeTooLarge",
                 .make = [] { return WithLe32(Lossless(23, 17, false), 4, quint32(Lossless(23, 17, false).size())); },
                 .expect = Expect::Refused});
    r.push_back(
        {.name = "WebpRiffSizeTooSmall",
         .make = [] { return WithLe32(Lossless(23, 17, false), 4, quint32(Lossless(23, 17, false).size() - 10)); },
         .expect = Expect::Refused});
    r.push_back({.name = "WebpRiffSizeHuge",
                 .make = [] { return WithLe32(Lossy(37, 21, false), 4, 0xFFFFFFF0u); },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpTrailingBytes",
                 .make = [] { return Lossy(37, 21, false) + QByteArray(6, '\0'); },
                 .expect = Expect::Refused});
    // A whole chunk past the RIFF's end: the demuxer would not read it, nor may the file hold it.
    r.push_back({.name = "WebpChunkAfterRiffEnd",
                 .make = [] { return Lossless(23, 17, false) + Chunk("XYZW", "ab"); },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpChunkSizeTooLarge",
                 .make =
                     [] {
                         const QByteArray w = Lossy(37, 21, false);
                         return WithLe32(w, 16, quint32(w.size() - 20 + 2));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpChunkSizeTooSmall",
                 .make =
                     [] {
                         const QByteArray w = Lossy(37, 21, false);
                         return WithLe32(w, 16, quint32(w.size() - 20 - 8));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpChunkSizeHuge",
                 .make = [] { return WithLe32(Lossless(23, 17, false), 16, 0xFFFFFFFFu); },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpOddChunkWithoutPad",
                 .make =
                     [] {
                         QByteArray w =
                             Riff(Vp8x(0, 23, 17) + Bitstream(Lossless(23, 17, false)) + Chunk("XYZW", "odd"));
                         w.chop(1);
                         return WithLe32(w, 4, quint32(w.size() - 8));
                     },
                 .expect = Expect::Refused});
    // A frame's chunks that do not fill it.
    r.push_back({.name = "WebpFrameChunkPastFrame",
                 .make =
                     [] {
                         return Riff(
                             Vp8x(kAnimation, 40, 30) + Chunk("ANIM", Le(0, 6))
                             + Anmf(0, 0, 20, 10, true,
                                    Bitstream(Lossless(20, 10, false)) + "XYZW" + Le(64, 4) + QByteArray(8, '\0'))
                             + Chunk("XYZW", QByteArray(64, '\0')));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpFrameChunksShortOfFrame",
                 .make =
                     [] {
                         return Riff(
                             Vp8x(kAnimation, 40, 30) + Chunk("ANIM", Le(0, 6))
                             + Anmf(0, 0, 20, 10, true, Bitstream(Lossless(20, 10, false)) + QByteArray(4, '\0')));
                     },
                 .expect = Expect::Refused});
    // A still's canvas that is not its bitstream's size.
    r.push_back({.name = "WebpCanvasLargerThanStill",
                 .make = [] { return Riff(Vp8x(0, 30, 17) + Bitstream(Lossless(23, 17, false))); },
                 .expect = Expect::Refused});
    // A first frame off its canvas, or of another size than its bitstream.
    r.push_back({.name = "WebpFrameOffCanvas",
                 .make =
                     [] {
                         return Riff(Vp8x(kAnimation, 24, 16) + Chunk("ANIM", Le(0, 6))
                                     + Anmf(6, 8, 20, 10, true, Bitstream(Lossless(20, 10, false))));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpFrameSizeNotBitstreamSize",
                 .make =
                     [] {
                         return Riff(Vp8x(kAnimation, 40, 30) + Chunk("ANIM", Le(0, 6))
                                     + Anmf(0, 0, 22, 10, true, Bitstream(Lossless(20, 10, false))));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpAnimationWithoutFrames",
                 .make = [] { return Riff(Vp8x(kAnimation, 40, 30) + Chunk("ANIM", Le(0, 6))); },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpAnimationWithoutAnim",
                 .make =
                     [] {
                         return Riff(Vp8x(kAnimation, 40, 30)
                                     + Anmf(0, 0, 20, 10, true, Bitstream(Lossless(20, 10, false))));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpNoBitstream", .make = [] { return Riff(Vp8x(0, 23, 17)); }, .expect = Expect::Refused});
    // Sizes past the limit, from the canvas or the bitstream, refused before anything is allocated.
    r.push_back(
        {.name = "WebpCanvasPastTheLimit",
         .make =
             [] {
                 return Riff(Vp8x(kAnimation, 65500, 65500) + Chunk("ANIM", Le(0, 6))
                             + Anmf(0, 0, 20, 10, true, Bitstream(Lossless(20, 10, false))));
             },
         .expect = Expect::Throws,
         .message = "Image too large: 65500 x 65500 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    r.push_back(
        {.name = "WebpLosslessHeaderPastTheLimit",
         .make = [] { return WithVp8lSize(Lossless(23, 17, false), 16384, 16384); },
         .expect = Expect::Throws,
         .message = "Image too large: 16384 x 16384 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
    // Inside the limit, but the data is for a far smaller picture.
    r.push_back({.name = "WebpLosslessHeaderLiesLarge",
                 .make = [] { return WithVp8lSize(Lossless(23, 17, false), 9000, 9000); },
                 .expect = Expect::Refused});
    // Damage the bitstreams' own checks see.
    r.push_back({.name = "WebpLossyStartCodeDamaged",
                 .make =
                     [] {
                         QByteArray w = Lossy(37, 21, false);
                         w[20 + 3] = char(0x9C);
                         return w;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpLossyNotAKeyFrame",
                 .make =
                     [] {
                         QByteArray w = Lossy(37, 21, false);
                         w[20] = char(w[20] | 1);
                         return w;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpLosslessSignatureDamaged",
                 .make =
                     [] {
                         QByteArray w = Lossless(23, 17, false);
                         w[20] = char(0x2E);
                         return w;
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpAlphaMethodUnknown",
                 .make =
                     [] {
                         QByteArray w = Lossy(37, 21, true);
                         const qsizetype alph = w.indexOf("ALPH");
                         w[alph + 8] = char(w[alph + 8] | 0x03);
                         return w;
                     },
                 .expect = Expect::Refused});
    // Other formats' RIFF files, and WebP bytes under another RIFF form.
    r.push_back({.name = "RiffAvi",
                 .make = [] { return "RIFF" + Le(16, 4) + "AVI LIST" + Le(4, 4) + "hdrl"; },
                 .expect = Expect::Refused});
    r.push_back({.name = "RiffWaveWithWebpChunks",
                 .make =
                     [] {
                         QByteArray w = Lossy(37, 21, false);
                         return w.replace(8, 4, "WAVE");
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "RifxWebp",
                 .make =
                     [] {
                         QByteArray w = Lossy(37, 21, false);
                         return w.replace(0, 4, "RIFX");
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "WebpAroundAPng",
                 .make = [] { return Riff(Chunk("VP8L", QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, '\0'))); },
                 .expect = Expect::Refused});
    return r;
}

} // namespace loadertable
