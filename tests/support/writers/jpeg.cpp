/*
 * Turns bitmaps or a colour function into JPEG bytes, and reads or patches the headers of finished
 * files. Both encoders translate the options into a Libjpeg settings object, choose the matching
 * input layout and hand over a callback that fills one row at a time. EncodeJpeg converts the
 * whole bitmap first, while EncodeLargeJpeg computes each pixel when its row is asked for. The
 * patching functions find the frame header by walking the marker segments and overwrite bytes at
 * fixed offsets from it, leaving a file without one unchanged.
 */
#include "support/writers/jpeg.h"

#include "support/writers/libjpeg.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace writers {

namespace {

// A valid progressive script: DC for all components in `passes` successive-approximation steps,
// then every AC coefficient of every component alone, again in `passes` steps.
std::vector<jpeg_scan_info> ManyScanScript(int components, int passes)
{
    std::vector<jpeg_scan_info> scans;
    for (int p = 0; p < passes; ++p) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = components;
        for (int c = 0; c < components; ++c)
            dc.component_index[c] = c;
        // Each step sends one more low bit: Al is the bit position sent now and Ah the one sent
        // before, 0 on the first step. With 3 passes the pairs (Ah, Al) are (0, 2), (2, 1), (1,
        // 0). Al starts at passes - 1, and JPEG's limit on it bounds the number of passes.
        dc.Ah = p == 0 ? 0 : passes - p;
        dc.Al = passes - 1 - p;
        scans.push_back(dc);
    }
    // A progressive AC scan may hold one component only, and its DC must have been sent earlier,
    // so these follow the DC scans.
    for (int c = 0; c < components; ++c)
        for (int k = 1; k < 64; ++k)
            for (int p = 0; p < passes; ++p) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                ac.Ah = p == 0 ? 0 : passes - p;
                ac.Al = passes - 1 - p;
                scans.push_back(ac);
            }
    return scans;
}

// The rows to feed libjpeg, in the input colour space of the options.
std::vector<unsigned char> InputRows(const TImgBitmap& bitmap, JpegColor color, int& components)
{
    components = color == JpegColor::Gray ? 1 : color == JpegColor::Rgb ? 3 : 4;
    std::vector<unsigned char> rows(std::size_t(bitmap.Width()) * bitmap.Height() * components);
    unsigned char* out = rows.data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.ScanLine(y);
        // Bitmap pixels are three bytes, B, G, R; ScanLine is asked for each row, so no row
        // padding gets into the output.
        for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
            switch (color) {
            case JpegColor::Rgb:
                *out++ = p[0];
                *out++ = p[1];
                *out++ = p[2];
                break;
            case JpegColor::Gray:
                *out++ = std::uint8_t((p[0] + 6 * p[1] + 3 * p[2]) / 10);
                break;
            // Inverting 255 - R gives R back, so the inverted inks are simply R, G, B and 255.
            default:
                // Inks C = 255 - R, M = 255 - G, Y = 255 - B, K = 0, stored inverted.
                *out++ = p[2];
                *out++ = p[1];
                *out++ = p[0];
                *out++ = 255;
                break;
            }
        }
    }
    return rows;
}

// The compressor's settings for the options: the file's colour space, and the luma at full
// resolution unless 4:2:0 is asked for.
Libjpeg Settings(int width, int height, const JpegOptions& o, int components)
{
    Libjpeg s;
    s.width = width;
    s.height = height;
    s.space = o.color == JpegColor::Gray ? JCS_GRAYSCALE
        : o.color == JpegColor::Rgb      ? JCS_YCbCr
        : o.color == JpegColor::Cmyk     ? JCS_CMYK
                                         : JCS_YCCK;
    s.quality = o.quality;
    // Setting luma to 1x1 is enough for 4:4:4, since the library's chroma factors are 1x1 already;
    // its default luma of 2x2 gives 4:2:0.
    if (o.color == JpegColor::Rgb && !o.subsample420)
        s.sampling = {{1, 1}};
    s.arithmetic = o.arithmetic;
    s.restartRows = o.restartRows;
    if (o.manyScans > 0) {
        // One pass per coefficient gives 1 + 63 * components scans; more passes multiply that.
        const int onePass = 1 + 63 * components;
        // Rounds up to whole passes: 200 scans of 3 components give (200 + 189) / 190 = 2 passes,
        // and so 380 scans.
        s.scans = ManyScanScript(components, std::max(1, (o.manyScans + onePass - 1) / onePass));
    } else {
        s.simpleProgression = o.progressive;
    }
    return s;
}

// The bitmap's B, G, R bytes go in as they are through libjpeg-turbo's BGR input; a YCCK file is
// also fed CMYK and converted by the library.
J_COLOR_SPACE Input(JpegColor color)
{
    return color == JpegColor::Gray ? JCS_GRAYSCALE : color == JpegColor::Rgb ? JCS_EXT_BGR : JCS_CMYK;
}

QByteArray Compress(const Libjpeg& settings, JpegColor color, int components, const JpegRow& row)
{
    std::string error;
    QByteArray out = CompressJpeg(settings, Input(color), components, row, &error);
    if (!error.empty())
        std::fprintf(stderr, "writers::EncodeJpeg: %s\n", error.c_str());
    return out;
}

} // namespace

QByteArray EncodeJpeg(const TImgBitmap& bitmap, const JpegOptions& options)
{
    int components = 0;
    // InputRows also sets `components`, which the stride and the settings below depend on.
    const std::vector<unsigned char> pixels = InputRows(bitmap, options.color, components);
    const std::size_t stride = std::size_t(bitmap.Width()) * std::size_t(components);
    return Compress(
        Settings(bitmap.Width(), bitmap.Height(), options, components), options.color, components,
        [&](int y, unsigned char* row) { std::copy_n(pixels.data() + stride * std::size_t(y), stride, row); });
}

int CountScans(const QByteArray& jpeg)
{
    int scans = 0;
    // Within coded data an FF byte is followed by a stuffed 00 unless it begins a marker, so pixel
    // data cannot imitate a start of scan.
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i)
        if (quint8(jpeg[i]) == 0xFF && quint8(jpeg[i + 1]) == 0xDA)
            ++scans;
    return scans;
}

namespace {
// Walks the marker segments from the start of the file up to the first scan.
template <class Visit>
int WalkSegments(const QByteArray& jpeg, Visit visit)
{
    // Skips the two bytes of the start-of-image marker, which has no length field.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        if (quint8(jpeg[i]) != 0xFF)
            return -1;
        const unsigned code = quint8(jpeg[i + 1]);
        // Extra FF bytes may pad the space before a marker code; step over one and look again.
        if (code == 0xFF) {
            ++i;
            continue;
        }
        // The visitor is asked before the scan test below, so a start-of-scan marker can itself be
        // found.
        if (visit(code))
            return int(i);
        if (code == 0xDA)
            return -1;
        // The big-endian length counts its own two bytes but not the marker: a length of 16 moves
        // on by 18.
        i += 2 + ((quint8(jpeg[i + 2]) << 8) | quint8(jpeg[i + 3]));
    }
    return -1;
}
} // namespace

int FindMarker(const QByteArray& jpeg, unsigned char code)
{
    return WalkSegments(jpeg, [code](unsigned c) { return c == code; });
}

int FindFrame(const QByteArray& jpeg)
{
    // C4, C8 and CC lie in the start-of-frame range but are the Huffman table, a reserved code and
    // the arithmetic conditioning.
    return WalkSegments(jpeg, [](unsigned c) { return c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC; });
}

QByteArray WithPrecision(QByteArray jpeg, int bits)
{
    const int sof = FindFrame(jpeg);
    // After the marker (2 bytes) and the length (2) comes the precision byte.
    if (sof >= 0)
        jpeg[sof + 4] = char(bits);
    return jpeg;
}

QByteArray WithJpegSize(QByteArray jpeg, int width, int height)
{
    const int sof = FindFrame(jpeg);
    if (sof >= 0) {
        // Height precedes width, each as 16 bits, high byte first: 300 is stored as 01 2C, and
        // higher bits are dropped.
        jpeg[sof + 5] = char(height >> 8);
        jpeg[sof + 6] = char(height & 0xFF);
        jpeg[sof + 7] = char(width >> 8);
        jpeg[sof + 8] = char(width & 0xFF);
    }
    return jpeg;
}

QByteArray EncodeLargeJpeg(int width, int height, PixelColour colour, const JpegOptions& o)
{
    // The library's own sampling and colour space for the input, one scan or the options' script,
    // nothing else of the options.
    const int components = o.color == JpegColor::Gray ? 1 : o.color == JpegColor::Rgb ? 3 : 4;
    Libjpeg s;
    s.width = width;
    s.height = height;
    // Cmyk and Ycck both give a plain CMYK file here, unlike in EncodeJpeg.
    s.space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_YCbCr : JCS_CMYK;
    s.quality = o.quality;
    if (o.manyScans > 0) {
        const int onePass = 1 + 63 * components;
        s.scans = ManyScanScript(components, std::max(1, (o.manyScans + onePass - 1) / onePass));
    } else {
        s.simpleProgression = o.progressive;
    }
    return Compress(s, o.color, components, [&](int y, unsigned char* p) {
        for (int x = 0; x < width; ++x) {
            unsigned char bgr[3];
            colour(x, y, bgr);
            // Grey files take the G byte alone, not the weighted grey of InputRows.
            if (components == 3) {
                *p++ = bgr[0];
                *p++ = bgr[1];
                *p++ = bgr[2];
            } else if (components == 1) {
                *p++ = bgr[1];
            } else {
                *p++ = bgr[2];
                *p++ = bgr[1];
                *p++ = bgr[0];
                *p++ = 255;
            }
        }
    });
}

} // namespace writers
