// HEIF files from heif-enc, and files put together here from heif-enc's pictures (grids of several
// tiles, one picture without a grid, rotation, mirror and clean aperture, a colour box), loaded in
// both storages. HEVC decoding is exact, so each HEVC picture a file holds is decoded again by
// ffmpeg's own HEVC decoder, in the stream's own sample format, and put together as the file says:
// the picture we load must be the test's own YCbCr to RGB of those planes (nearest chroma sample;
// the matrix and range of the file's colour box, else of the stream), transformed and laid over the
// background, within kTolerance. libheif converts every colour picture to RGB itself, so only its
// alpha plane can be held to ffmpeg's to the sample.
#include "conformance.h"
#include "imaging/core/imagedecode.h"
#include "support/heiffiles.h"
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using conformance::kBackground;

using heiffiles::Parts;

// Levels of 255 between our pixels and the test's conversion: libheif converts in fixed point.
constexpr int kTolerance = 2;
// Deeper pictures: the mean of our pixels less the reference's, in levels, so that ours are rounded
// to 8 bits, not cut (which the tolerance alone lets through).
constexpr double kBias = 0.25;

// Y, Cb, Cr (and alpha) samples at the picture's depth; chroma planes are empty in a grey one.
struct Planes {
    int width = 0, height = 0, bits = 8;
    int sx = 1, sy = 1; // chroma subsampling: 2 halves that direction
    // What the stream itself says of its colour (ffprobe): matrix and range, for a file without a
    // colour box.
    QByteArray space = "smpte170m";
    bool full = true;
    std::vector<int> y, cb, cr, alpha;
    int cw() const { return (width + sx - 1) / sx; }
    int ch() const { return (height + sy - 1) / sy; }
};

Planes Shape(int width, int height, int bits, int sx, int sy)
{
    Planes p;
    p.width = width, p.height = height, p.bits = bits, p.sx = sx, p.sy = sy;
    return p;
}

std::string Describe(const std::vector<int>& got, const std::vector<int>& want, int width)
{
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "first difference at " + std::to_string(int(i) % width) + "," + std::to_string(int(i) / width) + ": "
                + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "same";
}

// ffmpeg's HEVC decoder on one picture item, in the stream's own sample format (so that no
// conversion of range or layout comes between), cropped to the item's ispe.
bool FfmpegPicture(const Parts& parts, const heiffiles::Item& item, Planes& out)
{
    int width = 0, height = 0;
    if (!heiffiles::Ispe(parts.Property(item, "ispe"), width, height)) {
        ADD_FAILURE() << "picture item without ispe";
        return false;
    }
    const QByteArray stream = heiffiles::AnnexB(parts, item);
    QString error;
    const QByteArray probe = toolrun::OnFile(QStringLiteral("ffprobe"),
                                             {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=pix_fmt,width,height,color_range,color_space", "-of",
                                              "default=noprint_wrappers=1", "-o", "@OUT@", "@IN@"},
                                             "in.hevc", stream, "txt", &error);
    std::map<QByteArray, QByteArray> fields;
    for (const QByteArray& line : probe.split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            fields[line.left(eq)] = line.mid(eq + 1);
    const QByteArray format = fields["pix_fmt"];
    // yuvj420p is yuv420p said to be full range: the same bytes.
    QByteArray layout = format;
    layout.replace("yuvj", "yuv");
    static const std::map<QByteArray, std::tuple<int, int, int>> kLayouts = {
        {"gray", {0, 0, 8}},         {"yuv420p", {2, 2, 8}},      {"yuv422p", {2, 1, 8}},
        {"yuv444p", {1, 1, 8}},      {"gray10le", {0, 0, 10}},    {"yuv420p10le", {2, 2, 10}},
        {"yuv422p10le", {2, 1, 10}}, {"yuv444p10le", {1, 1, 10}}, {"gray12le", {0, 0, 12}},
        {"yuv420p12le", {2, 2, 12}}, {"yuv422p12le", {2, 1, 12}}, {"yuv444p12le", {1, 1, 12}}};
    const auto known = kLayouts.find(layout);
    if (known == kLayouts.end()) {
        ADD_FAILURE() << "ffprobe: " << probe.toStdString() << error.toStdString();
        return false;
    }
    const auto [sx, sy, bits] = known->second;
    const bool grey = sx == 0;
    out.sx = grey ? 1 : sx, out.sy = grey ? 1 : sy, out.bits = bits;
    out.full = format.startsWith("yuvj") || fields["color_range"] == "pc";
    if (fields["color_space"] != "unknown" && !fields["color_space"].isEmpty())
        out.space = fields["color_space"];
    const int codedWidth = fields["width"].toInt(), codedHeight = fields["height"].toInt();
    if (codedWidth < width || codedHeight < height) {
        ADD_FAILURE() << "coded " << codedWidth << "x" << codedHeight << " for an ispe of " << width << "x" << height;
        return false;
    }
    const QByteArray raw = toolrun::OnFile(QStringLiteral("ffmpeg"),
                                           {"-v", "error", "-y", "-f", "hevc", "-c:v", "hevc", "-i", "@IN@", "-f",
                                            "rawvideo", "-pix_fmt", QString::fromLatin1(format), "@OUT@"},
                                           "in.hevc", stream, "yuv", &error);
    const int bytes = bits > 8 ? 2 : 1;
    const int ccw = grey ? 0 : (codedWidth + sx - 1) / sx, cch = grey ? 0 : (codedHeight + sy - 1) / sy;
    if ((std::int64_t(codedWidth) * codedHeight + 2 * std::int64_t(ccw) * cch) * bytes != raw.size()) {
        ADD_FAILURE() << "ffmpeg wrote " << raw.size() << " bytes for a " << codedWidth << "x" << codedHeight << " "
                      << format.toStdString() << " picture: " << error.toStdString();
        return false;
    }
    const auto sample = [&](std::int64_t i) {
        return bytes == 1 ? int(std::uint8_t(raw[qsizetype(i)]))
                          : int(std::uint8_t(raw[qsizetype(2 * i)]) | std::uint8_t(raw[qsizetype(2 * i + 1)]) << 8);
    };
    out.width = width, out.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.y.push_back(sample(std::int64_t(y) * codedWidth + x));
    if (!grey)
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < out.ch(); ++y)
                for (int x = 0; x < out.cw(); ++x)
                    (plane ? out.cr : out.cb)
                        .push_back(sample(std::int64_t(codedWidth) * codedHeight + std::int64_t(plane) * ccw * cch
                                          + std::int64_t(y) * ccw + x));
    return true;
}

// An image item through ffmpeg: a picture, or a grid of them.
bool FfmpegImage(const Parts& parts, std::uint32_t id, Planes& out)
{
    const heiffiles::Item& item = parts.items.at(id);
    if (item.type == "hvc1")
        return FfmpegPicture(parts, item, out);
    if (item.type != "grid" || item.data.size() < 8) {
        ADD_FAILURE() << "item type " << item.type.toStdString();
        return false;
    }
    const auto u8 = [&](int i) { return int(std::uint8_t(item.data[i])); };
    const bool wide = u8(1) & 1;
    const int rows = u8(2) + 1, columns = u8(3) + 1;
    const int width = wide ? u8(4) << 24 | u8(5) << 16 | u8(6) << 8 | u8(7) : u8(4) << 8 | u8(5);
    const int height = wide ? u8(8) << 24 | u8(9) << 16 | u8(10) << 8 | u8(11) : u8(6) << 8 | u8(7);
    const std::vector<std::uint32_t> tiles = parts.Targets(id, "dimg");
    if (int(tiles.size()) != rows * columns) {
        ADD_FAILURE() << "grid of " << rows << "x" << columns << " with " << tiles.size() << " tiles";
        return false;
    }
    for (int t = 0; t < rows * columns; ++t) {
        Planes tile;
        if (!FfmpegPicture(parts, parts.items.at(tiles[std::size_t(t)]), tile))
            return false;
        if (t == 0) {
            out = Shape(width, height, tile.bits, tile.sx, tile.sy);
            out.space = tile.space, out.full = tile.full;
            out.y.assign(std::size_t(width) * height, -1);
            if (!tile.cb.empty()) {
                out.cb.assign(std::size_t(out.cw()) * out.ch(), -1);
                out.cr = out.cb;
            }
        }
        const int x0 = t % columns * tile.width, y0 = t / columns * tile.height;
        for (int y = 0; y < tile.height && y0 + y < height; ++y)
            for (int x = 0; x < tile.width && x0 + x < width; ++x)
                out.y[std::size_t((y0 + y) * width + x0 + x)] = tile.y[std::size_t(y * tile.width + x)];
        for (int y = 0; y < tile.ch() && y0 / tile.sy + y < out.ch() && !tile.cb.empty(); ++y)
            for (int x = 0; x < tile.cw() && x0 / tile.sx + x < out.cw(); ++x) {
                const std::size_t at = std::size_t((y0 / tile.sy + y) * out.cw() + x0 / tile.sx + x);
                out.cb[at] = tile.cb[std::size_t(y * tile.cw() + x)];
                out.cr[at] = tile.cr[std::size_t(y * tile.cw() + x)];
            }
    }
    return true;
}

// The primary image's planes as ffmpeg decodes them, its alpha picture's luma as alpha.
bool FfmpegPlanes(const Parts& parts, Planes& out)
{
    if (!FfmpegImage(parts, parts.primary, out))
        return false;
    for (std::uint32_t aux : parts.Sources(parts.primary, "auxl")) {
        Planes alpha;
        if (!parts.Property(parts.items.at(aux), "auxC").contains("auxid:1") || !FfmpegImage(parts, aux, alpha))
            continue;
        out.alpha = alpha.y;
    }
    return true;
}

// The alpha plane libheif decodes with the primary image. libheif turns every colour picture into
// RGB as it decodes it, whatever is asked for, so its YCbCr planes can't be had; its alpha
// picture it keeps as the HEVC decoder gave it.
std::vector<int> LibheifAlpha(const QByteArray& file)
{
    std::vector<int> alpha;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_memory_without_copy(context, file.constData(), std::size_t(file.size()), nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_444, nullptr).code == heif_error_Ok) {
        if (heif_image_has_channel(image, heif_channel_Alpha)) {
            int stride = 0;
            const std::uint8_t* p = heif_image_get_plane_readonly(image, heif_channel_Alpha, &stride);
            const int w = heif_image_get_width(image, heif_channel_Alpha),
                      h = heif_image_get_height(image, heif_channel_Alpha);
            const bool deep = heif_image_get_bits_per_pixel(image, heif_channel_Alpha) > 8;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* s = p + std::ptrdiff_t(y) * stride + (deep ? 2 * x : x);
                    alpha.push_back(deep ? s[0] | s[1] << 8 : s[0]);
                }
        }
    } else {
        ADD_FAILURE() << "libheif does not decode the file";
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return alpha;
}

// R, G, B, A in 8 bits, a pixel.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::array<double, 4>> px;
    std::array<double, 4>& At(int x, int y) { return px[std::size_t(y * width + x)]; }
};

// Kr, Kb of the matrix a colr box's nclx names, and its range; without one, what the HEVC stream
// says.
void Matrix(const Parts& parts, const Planes& p, double& kr, double& kb, bool& full)
{
    kr = 0.299, kb = 0.114, full = p.full;
    if (p.space == "bt709")
        kr = 0.2126, kb = 0.0722;
    else if (p.space.startsWith("bt2020"))
        kr = 0.2627, kb = 0.0593;
    const QByteArray colr = parts.Property(parts.items.at(parts.primary), "colr");
    if (colr.size() < 8 + 11 || colr.mid(8, 4) != "nclx")
        return;
    kr = 0.299, kb = 0.114;
    const int matrix = std::uint8_t(colr[12 + 4]) << 8 | std::uint8_t(colr[12 + 5]);
    full = std::uint8_t(colr[12 + 6]) & 0x80;
    if (matrix == 1)
        kr = 0.2126, kb = 0.0722;
    else if (matrix == 9)
        kr = 0.2627, kb = 0.0593;
}

Rgba ToRgb(const Parts& parts, const Planes& p)
{
    double kr, kb;
    bool full;
    Matrix(parts, p, kr, kb, full);
    const double max = (1 << p.bits) - 1, half = 1 << (p.bits - 1), scale = 255.0 / max;
    Rgba out{p.width, p.height, std::vector<std::array<double, 4>>(std::size_t(p.width) * p.height)};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double Y = p.y[std::size_t(y * p.width + x)], cb = half, cr = half;
            if (!p.cb.empty()) {
                cb = p.cb[std::size_t(y / p.sy * p.cw() + x / p.sx)];
                cr = p.cr[std::size_t(y / p.sy * p.cw() + x / p.sx)];
            }
            cb -= half, cr -= half;
            if (!full) {
                const double k = double(1 << (p.bits - 8));
                Y = (Y - 16 * k) * 255 / 219, cb = cb * 255 / 224, cr = cr * 255 / 224;
            }
            const double r = Y + 2 * (1 - kr) * cr, b = Y + 2 * (1 - kb) * cb;
            const double g = (Y - kr * r - kb * b) / (1 - kr - kb);
            const double a = p.alpha.empty() ? max : p.alpha[std::size_t(y * p.width + x)];
            out.At(x, y) = {std::clamp(r, 0.0, max) * scale, std::clamp(g, 0.0, max) * scale,
                            std::clamp(b, 0.0, max) * scale, a * scale};
        }
    return out;
}

// The primary image's clean aperture, rotation and mirror, in the order its properties list them.
Rgba Transform(const Parts& parts, Rgba in)
{
    for (auto [index, essential] : parts.items.at(parts.primary).properties) {
        const QByteArray& box = parts.properties[std::size_t(index) - 1];
        const QByteArray type = box.mid(4, 4);
        const auto u32 = [&](int i) {
            return std::int32_t(std::uint8_t(box[i]) << 24 | std::uint8_t(box[i + 1]) << 16
                                | std::uint8_t(box[i + 2]) << 8 | std::uint8_t(box[i + 3]));
        };
        Rgba out;
        if (type == "irot") {
            const int turns = std::uint8_t(box[8]) & 3; // anticlockwise quarter turns
            for (int t = 0; t < turns; ++t) {
                out = Rgba{in.height, in.width, std::vector<std::array<double, 4>>(in.px.size())};
                for (int y = 0; y < in.height; ++y)
                    for (int x = 0; x < in.width; ++x)
                        out.At(y, in.width - 1 - x) = in.At(x, y);
                in = out;
            }
        } else if (type == "imir") {
            // Axis 0 swaps top and bottom, 1 left and right (the standard's 2022 wording, and what
            // phones write; the 2017 wording read the other way).
            const bool topBottom = (std::uint8_t(box[8]) & 1) == 0;
            out = in;
            for (int y = 0; y < in.height; ++y)
                for (int x = 0; x < in.width; ++x)
                    out.At(x, y) = topBottom ? in.At(x, in.height - 1 - y) : in.At(in.width - 1 - x, y);
            in = out;
        } else if (type == "clap") {
            // Whole numbers only here: width, height, then the centre's offsets.
            const int w = u32(8) / u32(12), h = u32(16) / u32(20), dx = u32(24) / u32(28), dy = u32(32) / u32(36);
            const int left = dx + (in.width - w) / 2, top = dy + (in.height - h) / 2;
            out = Rgba{w, h, std::vector<std::array<double, 4>>(std::size_t(w) * h)};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    out.At(x, y) = in.At(left + x, top + y);
            in = out;
        }
    }
    return in;
}

// Our decode against the reference laid over the background: every channel within the tolerance.
void ExpectNear(const TImgBitmap& got, Rgba ref, bool premultiplied, bool deep)
{
    ASSERT_EQ(got.Width(), ref.width);
    ASSERT_EQ(got.Height(), ref.height);
    const double bg[3] = {double(kBackground.red()), double(kBackground.green()), double(kBackground.blue())};
    int worst = 0;
    double sum = 0;
    std::string where;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const auto& p = ref.At(x, y);
            for (int c = 0; c < 3; ++c) {
                const double a = p[3] / 255;
                const double want =
                    premultiplied ? std::min(255.0, p[c] + (1 - a) * bg[c]) : p[c] * a + (1 - a) * bg[c];
                sum += got.ScanLine(y)[3 * x + 2 - c] - want;
                const int d = int(std::lround(std::abs(got.ScanLine(y)[3 * x + 2 - c] - want)));
                if (d > worst) {
                    worst = d;
                    where = std::to_string(x) + "," + std::to_string(y) + " channel " + "RGB"[c] + ": "
                        + std::to_string(got.ScanLine(y)[3 * x + 2 - c]) + " for " + std::to_string(want);
                }
            }
        }
    EXPECT_LE(worst, kTolerance) << where;
    const double bias = sum / (3.0 * ref.width * ref.height);
    if (deep) {
        EXPECT_LE(std::abs(bias), kBias) << "our pixels are " << bias << " levels off on average";
    }
}

// A picture's R, G, B (and A) in 8 or 16 bits, written by Qt's PNG writer as heif-enc's input.
QByteArray Png(int width, int height, bool alpha, bool deep, quint32 seed)
{
    QImage image(width, height,
                 deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                      : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    quint32 s = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = int(s >> 28);
            const int r = (x * 255 / std::max(1, width - 1) + noise) & 255,
                      g = (y * 255 / std::max(1, height - 1)) & 255;
            const int b = ((x ^ y) * 7) & 255, a = alpha ? (x * 3 + y * 11) & 255 : 255;
            if (deep)
                image.setPixelColor(x, y,
                                    QColor::fromRgba64(quint16(r * 257 + noise * 50), quint16(g * 257),
                                                       quint16(b * 257 + x), quint16(a * 257)));
            else
                image.setPixel(x, y, qRgba(r, g, b, a));
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Y, Cb, Cr planes of a pattern, 8 bits, in the given subsampling.
Planes YcbcrPattern(int width, int height, int sx, int sy)
{
    Planes p = Shape(width, height, 8, sx, sy);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.y.push_back((x * 13 + y * 7 + (x * y) % 5) & 255);
    for (int y = 0; y < p.ch(); ++y)
        for (int x = 0; x < p.cw(); ++x) {
            p.cb.push_back(40 + (x * 5 + y * 9) % 180);
            p.cr.push_back(220 - (x * 3 + y * 11) % 190);
        }
    return p;
}

QByteArray Y4m(const Planes& p)
{
    QByteArray planes;
    for (const std::vector<int>* v : {&p.y, &p.cb, &p.cr})
        for (int s : *v)
            planes.append(char(s));
    return heiffiles::Y4m(p.width, p.height, p.sx == 1 ? "444" : p.sy == 1 ? "422" : "420", planes);
}

Parts ParseOrFail(const QByteArray& file)
{
    Parts parts;
    EXPECT_TRUE(heiffiles::Parse(file, parts)) << "file not taken apart";
    return parts;
}

struct HeifCase {
    const char* name;
    std::function<QByteArray(Planes* input)> make; // fills `input` when the file is lossless
};

QByteArray Encode(const QByteArray& input, const char* name, const QStringList& options)
{
    QString error;
    const QByteArray out = heiffiles::HeifEnc(input, name, options, &error);
    EXPECT_FALSE(out.isEmpty()) << error.toStdString();
    return out;
}

// heif-enc's file with properties added to its primary image. A transform goes on its alpha image
// too and a colour box on its tiles too, as the images they describe.
QByteArray WithProperties(const QByteArray& file, const std::vector<QByteArray>& boxes)
{
    Parts parts = ParseOrFail(file);
    for (const QByteArray& b : boxes) {
        const bool colour = b.mid(4, 4) == "colr";
        std::vector<std::uint32_t> items{parts.primary};
        for (std::uint32_t more : colour ? parts.Targets(parts.primary, "dimg") : parts.Sources(parts.primary, "auxl"))
            items.push_back(more);
        for (std::uint32_t id : items) {
            parts.properties.push_back(b);
            parts.items[id].properties.emplace_back(int(parts.properties.size()), !colour);
        }
    }
    return heiffiles::Write(parts);
}

// heif-enc's one-tile grids made plain pictures where the tile is the grid's size: the tile takes
// the grid's place (its references, its properties but the size).
QByteArray Ungridded(const QByteArray& file)
{
    Parts parts = ParseOrFail(file);
    std::vector<std::uint32_t> grids;
    for (const auto& [id, item] : parts.items)
        if (item.type == "grid")
            grids.push_back(id);
    for (std::uint32_t g : grids) {
        const std::vector<std::uint32_t> tiles = parts.Targets(g, "dimg");
        int gw = 0, gh = 0, tw = 0, th = 0;
        if (tiles.size() != 1 || !heiffiles::Ispe(parts.Property(parts.items.at(g), "ispe"), gw, gh)
            || !heiffiles::Ispe(parts.Property(parts.items.at(tiles[0]), "ispe"), tw, th) || gw != tw || gh != th) {
            ADD_FAILURE() << "grid " << g << " is not one tile of its size";
            return {};
        }
        heiffiles::Item& tile = parts.items.at(tiles[0]);
        tile.hidden = parts.items.at(g).hidden;
        for (auto property : parts.items.at(g).properties)
            if (parts.properties[std::size_t(property.first) - 1].mid(4, 4) != "ispe")
                tile.properties.push_back(property);
        std::vector<heiffiles::Reference> references;
        for (heiffiles::Reference r : parts.references) {
            if (r.type == "dimg" && r.from == g)
                continue;
            if (r.from == g)
                r.from = tiles[0];
            std::replace(r.to.begin(), r.to.end(), g, tiles[0]);
            references.push_back(r);
        }
        parts.references = references;
        if (parts.primary == g)
            parts.primary = tiles[0];
        parts.items.erase(g);
    }
    return heiffiles::Write(parts);
}

QByteArray Irot(int turns)
{
    return heiffiles::Box("irot", QByteArray(1, char(turns)));
}
QByteArray Imir(int axis)
{
    return heiffiles::Box("imir", QByteArray(1, char(axis)));
}
QByteArray Clap(int w, int h, int dx, int dy)
{
    QByteArray p;
    for (int v : {w, 1, h, 1, dx, 1, dy, 1})
        heiffiles::PutBe(p, std::uint32_t(v), 4);
    return heiffiles::Box("clap", p);
}
QByteArray Nclx(int matrix, bool full)
{
    QByteArray p = "nclx";
    heiffiles::PutBe(p, 1, 2); // BT.709 primaries and transfer
    heiffiles::PutBe(p, 1, 2);
    heiffiles::PutBe(p, std::uint64_t(matrix), 2);
    p.append(char(full ? 0x80 : 0));
    return heiffiles::Box("colr", p);
}

// A grid of `columns` x `rows` tiles of `tile` pixels, each encoded alone by heif-enc from its
// part of one picture; the grid's size crops the last column and row.
QByteArray Grid(const Planes& whole, int tile, int columns, int rows, const QStringList& options)
{
    Parts grid;
    std::uint32_t next = 1;
    std::vector<std::uint32_t> tiles;
    for (int t = 0; t < columns * rows; ++t) {
        Planes part = Shape(tile, tile, 8, whole.sx, whole.sy);
        const int x0 = t % columns * tile, y0 = t / columns * tile;
        for (int y = 0; y < tile; ++y)
            for (int x = 0; x < tile; ++x)
                part.y.push_back(whole.y[std::size_t(std::min(y0 + y, whole.height - 1) * whole.width
                                                     + std::min(x0 + x, whole.width - 1))]);
        for (int y = 0; y < part.ch(); ++y)
            for (int x = 0; x < part.cw(); ++x) {
                const std::size_t at = std::size_t(std::min(y0 / whole.sy + y, whole.ch() - 1) * whole.cw()
                                                   + std::min(x0 / whole.sx + x, whole.cw() - 1));
                part.cb.push_back(whole.cb[at]);
                part.cr.push_back(whole.cr[at]);
            }
        const Parts one = ParseOrFail(Encode(Y4m(part), "tile.y4m", options));
        // heif-enc's own file may itself be a one-tile grid: take its picture.
        std::uint32_t picture = one.primary;
        if (one.items.count(picture) && one.items.at(picture).type == "grid")
            picture = one.Targets(picture, "dimg").at(0);
        heiffiles::Item item = one.items.at(picture);
        item.id = next++;
        item.hidden = true;
        item.properties.clear();
        for (const char* type : {"hvcC", "ispe"})
            grid.properties.push_back(one.Property(one.items.at(picture), type)),
                item.properties.emplace_back(int(grid.properties.size()), type[0] == 'h');
        grid.items[item.id] = item;
        tiles.push_back(item.id);
    }
    heiffiles::Item g;
    g.id = next++;
    g.type = "grid";
    g.data = QByteArray(2, '\0') + char(rows - 1) + char(columns - 1);
    heiffiles::PutBe(g.data, std::uint32_t(whole.width), 2);
    heiffiles::PutBe(g.data, std::uint32_t(whole.height), 2);
    grid.items[g.id] = g;
    grid.primary = g.id;
    grid.AddProperty(g.id, heiffiles::IspeBox(whole.width, whole.height), false);
    grid.references.push_back({"dimg", g.id, tiles});
    return heiffiles::Write(grid);
}

std::vector<HeifCase> Cases()
{
    const QStringList lossless{"-L", "-p", "chroma=444"};
    std::vector<HeifCase> v;
    // Lossy, every chroma layout and sizes that are not whole coding blocks.
    for (auto [name, w, h, options] : {std::tuple{"Lossy420", 64, 48, QStringList{"-q", "50"}},
                                       std::tuple{"Lossy420Odd", 37, 23, QStringList{"-q", "70"}},
                                       std::tuple{"Lossy422", 40, 30, QStringList{"-q", "60", "-p", "chroma=422"}},
                                       std::tuple{"Lossy444", 33, 17, QStringList{"-q", "80", "-p", "chroma=444"}},
                                       std::tuple{"LowQuality", 48, 40, QStringList{"-q", "5"}},
                                       std::tuple{"OnePixel", 1, 1, QStringList{"-q", "90"}},
                                       std::tuple{"Wide", 300, 6, QStringList{"-q", "50", "-p", "x265:ctu=16"}}})
        v.push_back({name, [w = w, h = h, options = options](Planes*) {
                         return Encode(Png(w, h, false, false, quint32(w * h)), "in.png", options);
                     }});
    v.push_back({"Alpha", [](Planes*) { return Encode(Png(29, 19, true, false, 3), "in.png", {"-q", "70"}); }});
    v.push_back({"Alpha444", [](Planes*) {
                     return Encode(Png(29, 19, true, false, 3), "in.png", {"-q", "70", "-p", "chroma=444"});
                 }});
    v.push_back({"AlphaPremultiplied", [](Planes*) {
                     return Encode(Png(29, 19, true, false, 4), "in.png",
                                   {"-q", "70", "-p", "chroma=444", "--premultiplied-alpha"});
                 }});
    v.push_back(
        {"AlphaDropped", [](Planes*) {
             return Encode(Png(29, 19, true, false, 5), "in.png", {"-q", "70", "-p", "chroma=444", "--no-alpha"});
         }});
    // ImageMagick's writer (over libheif and x265 too, with its own settings).
    v.push_back({"ImageMagick", [](Planes*) {
                     QString error;
                     const QByteArray file = toolrun::OnFile(QStringLiteral("/usr/bin/convert-im6.q16"),
                                                             {"@IN@", "-quality", "60", "@OUT@"}, "in.png",
                                                             Png(41, 27, false, false, 14), "heic", &error);
                     EXPECT_FALSE(file.isEmpty()) << error.toStdString();
                     return file;
                 }});
    // One picture, not a grid.
    for (auto [name, w, h, alpha, deep, options] :
         {std::tuple{"Picture420", 64, 64, false, false, QStringList{"-q", "50"}},
          std::tuple{"Picture444", 128, 64, false, false, QStringList{"-q", "70", "-p", "chroma=444"}},
          std::tuple{"Picture422", 64, 128, false, false, QStringList{"-q", "70", "-p", "chroma=422"}},
          std::tuple{"PictureTenBit", 64, 64, false, true, QStringList{"-q", "60", "-b", "10"}},
          std::tuple{"PictureAlpha", 64, 64, true, false, QStringList{"-q", "60"}}})
        v.push_back({name, [w = w, h = h, alpha = alpha, deep = deep, options = options](Planes*) {
                         return Ungridded(Encode(Png(w, h, alpha, deep, quint32(w + h)), "in.png", options));
                     }});
    v.push_back({"PictureRotatedMirrored", [](Planes*) {
                     return WithProperties(Ungridded(Encode(Png(64, 128, true, false, 13), "in.png", {"-q", "60"})),
                                           {Irot(3), Imir(1)});
                 }});
    // 10 and 12 bits from 16-bit input, rounded to 8 bits as we load them.
    v.push_back({"TenBit", [](Planes*) {
                     return Encode(Png(35, 21, false, true, 6), "in.png", {"-q", "60", "-b", "10"});
                 }});
    v.push_back({"TwelveBit", [](Planes*) {
                     return Encode(Png(35, 21, false, true, 7), "in.png", {"-q", "60", "-b", "12"});
                 }});
    v.push_back({"TenBitAlpha", [](Planes*) {
                     return Encode(Png(24, 16, true, true, 8), "in.png", {"-q", "60", "-b", "10"});
                 }});
    v.push_back(
        {"Thumbnail", [](Planes*) {
             return Encode(Png(64, 40, false, false, 9), "in.png", {"-q", "50", "-p", "chroma=444", "-t", "16"});
         }});
    // Lossless: the planes the test put in.
    for (auto [name, w, h, sx, sy] :
         {std::tuple{"Lossless444", 45, 27, 1, 1}, std::tuple{"Lossless420", 46, 28, 2, 2}}) {
        v.push_back(
            {name, [=, w = w, h = h, sx = sx, sy = sy](Planes* input) {
                 *input = YcbcrPattern(w, h, sx, sy);
                 return Encode(Y4m(*input), "in.y4m", sx == 1 ? lossless : QStringList{"-L", "-p", "chroma=420"});
             }});
    }
    // Grids of several tiles, the last column and row cropped.
    v.push_back({"Grid3x2", [=](Planes* input) {
                     *input = YcbcrPattern(150, 100, 1, 1);
                     return Grid(*input, 64, 3, 2, lossless);
                 }});
    v.push_back({"Grid2x2Lossy420", [](Planes*) { return Grid(YcbcrPattern(120, 70, 2, 2), 64, 2, 2, {"-q", "60"}); }});
    // The transforms, on heif-enc's picture.
    const auto transformed = [](std::vector<QByteArray> boxes) {
        return [=](Planes*) {
            return WithProperties(Encode(Png(48, 32, false, false, 10), "in.png", {"-q", "60", "-p", "chroma=444"}),
                                  boxes);
        };
    };
    for (int turns = 1; turns < 4; ++turns)
        v.push_back({turns == 1 ? "Rotate90" : turns == 2 ? "Rotate180" : "Rotate270", transformed({Irot(turns)})});
    v.push_back({"MirrorTopBottom", transformed({Imir(0)})});
    v.push_back({"MirrorLeftRight", transformed({Imir(1)})});
    v.push_back({"CleanAperture", transformed({Clap(30, 20, 3, -2)})});
    v.push_back({"CropRotateMirror", transformed({Clap(30, 20, 3, -2), Irot(1), Imir(0)})});
    v.push_back({"CropRotate", transformed({Clap(30, 20, 3, -2), Irot(1)})});
    v.push_back({"RotateThenCrop", transformed({Irot(3), Clap(20, 30, -2, 4)})});
    v.push_back({"AlphaRotated", [](Planes*) {
                     return WithProperties(Encode(Png(29, 19, true, false, 11), "in.png", {"-q", "70"}), {Irot(1)});
                 }});
    // A colour box naming the matrix and range, over what the stream says.
    v.push_back({"ColourBoxBt709LimitedRange", [](Planes*) {
                     return WithProperties(
                         Encode(Png(32, 24, false, false, 12), "in.png", {"-q", "70", "-p", "chroma=444"}),
                         {Nclx(1, false)});
                 }});
    return v;
}

class HeifConformance : public ::testing::TestWithParam<HeifCase> {};

TEST_P(HeifConformance, LoadsAsHevcDecodesIt)
{
    Planes input;
    const QByteArray file = GetParam().make(&input);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(decode::FormatFromContent(file), QByteArray("heif"));
    const Parts parts = ParseOrFail(file);
    Planes ffmpeg;
    ASSERT_TRUE(FfmpegPlanes(parts, ffmpeg));
    // The alpha picture as libde265 decoded it, before any transform, is ffmpeg's to the sample.
    bool transformed = false;
    for (auto [index, essential] : parts.items.at(parts.primary).properties)
        transformed |= QByteArray("irot imir clap").contains(parts.properties[std::size_t(index) - 1].mid(4, 4));
    if (!transformed) {
        const std::vector<int> alpha = LibheifAlpha(file);
        EXPECT_TRUE(alpha == ffmpeg.alpha) << "alpha: " << Describe(alpha, ffmpeg.alpha, ffmpeg.width);
    }
    const Rgba ref = Transform(parts, ToRgb(parts, ffmpeg));
    const bool premultiplied = !parts.Targets(parts.primary, "prem").empty();
    const QSize declared = decode::DeclaredSize(file, "heif");
    EXPECT_EQ(declared, QSize(ref.width, ref.height));
    TImgBitmap first;
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap got(storage);
        ASSERT_TRUE(decode::Decode(file, "heif", got, kBackground));
        EXPECT_EQ(got.Storage(), storage);
        ExpectNear(got, ref, premultiplied, ffmpeg.bits > 8);
        if (storage == TStorage::Modern)
            first = got;
        else
            EXPECT_TRUE(got.SameRows(first)) << pixeldiff::PixelDiff(got, first);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HeifConformance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
