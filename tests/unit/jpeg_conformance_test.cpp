// Valid JPEG files of every kind the decoder has a branch for, written by other encoders than the
// program's (cjpeg, TurboJPEG's compressor, the libjpeg API with settings of the test's own), each
// decoded in both storages and compared pixel for pixel with an independent decode of the same
// bytes.
//
// What "the same pixels" means: the decoder leaves libjpeg's decompression defaults alone, that is
// the accurate integer DCT, fancy (smoothing) chroma upsampling and block smoothing of incomplete
// progressive data. TurboJPEG's tjDecompress2 with no flags and djpeg without options decode with
// exactly those settings, so every row must match its reference to the byte, rows and padding
// included. CMYK and YCCK files, which TurboJPEG cannot turn into RGB, and sampling factors outside
// TurboJPEG's own modes take their reference from djpeg, which reads every CMYK file's inks
// inverted, with an Adobe marker or without one.

#include "imaging/core/bitmap.h"
#include "imaging/core/imagedecode.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "support/pixeldiff.h"
#include "support/testimages.h"
#include "support/writers/libjpeg.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

using testimages::Pattern;

// ---- Source pictures ----------------------------------------------------------------------------

// Samples of a picture with `components` channels, every one varying on its own, so that a
// channel put in the wrong place, a row off by one or a chroma sample spread too far all show.
std::vector<unsigned char> Samples(int width, int height, int components)
{
    std::vector<unsigned char> out(std::size_t(width) * height * components);
    unsigned char* p = out.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int s[4] = {x * 5 + y * 2, (x ^ y) * 3 + y, 255 - x * 4 + (y & 7) * 9, (x + y) * 6 + (x * y) % 13};
            for (int c = 0; c < components; ++c)
                *p++ = std::uint8_t(components == 1 ? (s[0] ^ s[1]) : s[c]);
        }
    return out;
}

// ---- The libjpeg API's compressor, with settings of the test's own -----------------------------

using writers::Libjpeg;

QByteArray Encode(Libjpeg o)
{
    const bool cmyk = o.space == JCS_CMYK || o.space == JCS_YCCK;
    const int components = o.space == JCS_GRAYSCALE ? 1 : cmyk ? 4 : 3;
    const std::vector<unsigned char> pixels = Samples(o.width, o.height, components);
    const std::size_t stride = std::size_t(o.width) * std::size_t(components);
    std::string error;
    QByteArray out = writers::CompressJpeg(
        o,
        o.space == JCS_GRAYSCALE ? JCS_GRAYSCALE
            : cmyk               ? JCS_CMYK
                                 : JCS_RGB,
        components,
        [&](int y, unsigned char* row) { std::copy_n(pixels.data() + stride * std::size_t(y), stride, row); }, &error);
    if (!error.empty())
        ADD_FAILURE() << "the test's compressor: " << error;
    return out;
}

jpeg_scan_info Scan(std::initializer_list<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info s{};
    s.comps_in_scan = int(components.size());
    int i = 0;
    for (int c : components)
        s.component_index[i++] = c;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    return s;
}

// Scan scripts beside the library's own simple progression.
// Spectral selection alone: DC interleaved, then AC bands of each component, no refinement.
std::vector<jpeg_scan_info> SpectralScript()
{
    return {Scan({0, 1, 2}, 0, 0, 0, 0), Scan({0}, 1, 5, 0, 0),  Scan({2}, 1, 63, 0, 0),
            Scan({1}, 1, 63, 0, 0),      Scan({0}, 6, 20, 0, 0), Scan({0}, 21, 63, 0, 0)};
}
// Successive approximation three bits deep, DC of each component in a scan of its own.
std::vector<jpeg_scan_info> RefiningScript()
{
    std::vector<jpeg_scan_info> s;
    for (int c = 0; c < 3; ++c)
        s.push_back(Scan({c}, 0, 0, 0, 2));
    for (int c = 0; c < 3; ++c)
        s.push_back(Scan({c}, 1, 63, 0, 3));
    s.push_back(Scan({0, 1, 2}, 0, 0, 2, 1));
    for (int c = 0; c < 3; ++c)
        s.push_back(Scan({c}, 1, 63, 3, 2));
    s.push_back(Scan({0, 1, 2}, 0, 0, 1, 0));
    for (int al = 1; al >= 0; --al)
        for (int c = 0; c < 3; ++c)
            s.push_back(Scan({c}, 1, 63, al + 1, al));
    return s;
}
// A script that never sends the high frequencies nor the last bit of the low ones: a valid file
// whose coefficients stay incomplete, where libjpeg smooths the blocks.
std::vector<jpeg_scan_info> IncompleteScript()
{
    return {Scan({0, 1, 2}, 0, 0, 0, 1), Scan({0}, 1, 9, 0, 1), Scan({1}, 1, 5, 0, 0), Scan({2}, 1, 5, 0, 0)};
}
// Sequential, one scan a component (a non-interleaved baseline file).
std::vector<jpeg_scan_info> ComponentScans(int components)
{
    std::vector<jpeg_scan_info> s;
    for (int c = 0; c < components; ++c)
        s.push_back(Scan({c}, 0, 63, 0, 0));
    return s;
}

// ---- TurboJPEG's compressor ---------------------------------------------------------------------

QByteArray Turbo(int width, int height, int subsamp, int flags = 0, int quality = 90)
{
    return testimages::EncodeJpeg(Pattern(width, height), quality, subsamp, flags);
}

// ---- cjpeg --------------------------------------------------------------------------------------

// The Debian package's tools, wherever the caller's PATH points.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// A P6 picture of the pattern (or P5 of its first channel) as cjpeg reads it.
QByteArray Pnm(int width, int height, bool grey)
{
    const std::vector<unsigned char> s = Samples(width, height, grey ? 1 : 3);
    QByteArray out =
        QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(s.data()), qsizetype(s.size()));
    return out;
}

// Runs a tool with `input` as the file `name` in a scratch folder; its standard output, or empty.
QByteArray Run(const QString& tool, QStringList arguments, const char* name, const QByteArray& input,
               const char* extraName = nullptr, const QByteArray& extra = {})
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QString::fromLatin1(name)));
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size())
        return {};
    in.close();
    if (extraName) {
        QFile more(dir.filePath(QString::fromLatin1(extraName)));
        if (!more.open(QIODevice::WriteOnly) || more.write(extra) != extra.size())
            return {};
    }
    for (QString& a : arguments)
        a.replace(QStringLiteral("@DIR@"), dir.path());
    arguments << in.fileName();
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

QByteArray Cjpeg(int width, int height, QStringList arguments, bool grey = false)
{
    return Run(Tool("cjpeg"), arguments, grey ? "in.pgm" : "in.ppm", Pnm(width, height, grey));
}

// cjpeg with a scan script of its own (cjpeg's -scans syntax: components, then Ss-Se, Ah, Al).
QByteArray CjpegScans(int width, int height, const char* script, QStringList more = {})
{
    more << QStringLiteral("-scans") << QStringLiteral("@DIR@/scans.txt");
    return Run(Tool("cjpeg"), more, "in.ppm", Pnm(width, height, false), "scans.txt", script);
}

// ---- Byte surgery -------------------------------------------------------------------------------

struct Marker {
    qsizetype at;  // offset of the FF
    unsigned code; // the byte after it
};

// Every marker of the file in order, restart markers inside entropy-coded data included, up to and
// including the first end-of-image marker.
std::vector<Marker> Markers(const QByteArray& j)
{
    std::vector<Marker> out;
    qsizetype i = 2;
    out.push_back({0, 0xD8});
    auto byte = [&](qsizetype k) { return unsigned(quint8(j[k])); };
    while (i + 1 < j.size()) {
        if (byte(i) != 0xFF) {
            ++i;
            continue;
        }
        const unsigned code = byte(i + 1);
        if (code == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (code == 0x00) { // stuffed zero in entropy-coded data
            i += 2;
            continue;
        }
        out.push_back({i, code});
        if (code == 0xD9)
            break;
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            i += 2;
            continue;
        }
        const qsizetype length = (byte(i + 2) << 8) | byte(i + 3);
        i += 2 + length; // entropy-coded data after an SOS is walked byte by byte
    }
    return out;
}

qsizetype EndOfImage(const QByteArray& j)
{
    const std::vector<Marker> m = Markers(j);
    return m.back().code == 0xD9 ? m.back().at : -1;
}

QByteArray Segment(unsigned code, const QByteArray& payload)
{
    const qsizetype length = payload.size() + 2;
    QByteArray s;
    s += char(0xFF);
    s += char(code);
    s += char(length >> 8);
    s += char(length & 0xFF);
    return s + payload;
}

QByteArray AfterSoi(QByteArray j, const QByteArray& segments)
{
    return j.insert(2, segments);
}

// `what` inserted before every marker with a code that `where` accepts (last first, so offsets hold).
QByteArray BeforeMarkers(QByteArray j, const QByteArray& what, const std::function<bool(unsigned)>& where)
{
    const std::vector<Marker> m = Markers(j);
    for (auto it = m.rbegin(); it != m.rend(); ++it)
        if (it->code != 0xD8 && where(it->code))
            j.insert(it->at, what);
    return j;
}

// Every `code` segment before the first scan merged into one at the first one's place, as encoders
// that write all their tables in one segment do.
QByteArray MergedSegments(const QByteArray& j, unsigned code)
{
    QByteArray payloads, out;
    qsizetype from = 0, first = -1;
    for (const Marker& m : Markers(j)) {
        if (m.code == 0xDA)
            break;
        if (m.code != code)
            continue;
        const qsizetype length = (quint8(j[m.at + 2]) << 8) | quint8(j[m.at + 3]);
        if (first < 0)
            first = out.size() + (m.at - from);
        payloads += j.mid(m.at + 4, length - 2);
        out += j.mid(from, m.at - from);
        from = m.at + 2 + length;
    }
    out += j.mid(from);
    return out.insert(first, Segment(code, payloads));
}

// The component ids of the frame and of every scan header lowered by one (0, 1, 2 as some encoders
// number them).
QByteArray ZeroBasedComponentIds(QByteArray j)
{
    for (const Marker& m : Markers(j)) {
        if (m.code == 0xC0 || m.code == 0xC1 || m.code == 0xC2) {
            const int n = quint8(j[m.at + 9]);
            for (int c = 0; c < n; ++c)
                j[m.at + 10 + 3 * c] = char(quint8(j[m.at + 10 + 3 * c]) - 1);
        } else if (m.code == 0xDA) {
            const int n = quint8(j[m.at + 4]);
            for (int c = 0; c < n; ++c)
                j[m.at + 5 + 2 * c] = char(quint8(j[m.at + 5 + 2 * c]) - 1);
        }
    }
    return j;
}

// A payload of n bytes that looks like anything: markers, stuffed bytes, an embedded picture start.
QByteArray Blob(qsizetype n, unsigned seed)
{
    QByteArray b(n, '\0');
    unsigned v = seed;
    for (qsizetype i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        b[i] = char(v >> 23);
    }
    if (n > 8) {
        b.replace(n / 3, 4, QByteArray("\xFF\xD8\xFF\xE1", 4));
        b.replace(n / 2, 2, QByteArray("\xFF\xD9", 2));
    }
    return b;
}

// The tail of a phone's motion photo: an MP4 with an ftyp box and a media box of arbitrary bytes.
QByteArray Mp4Tail()
{
    QByteArray ftyp("\x00\x00\x00\x18"
                    "ftypmp42\x00\x00\x00\x00"
                    "isommp42",
                    24);
    QByteArray mdat("\x00\x00\x10\x08"
                    "mdat",
                    8);
    return ftyp + mdat + Blob(0x1000, 7);
}

// ---- References ---------------------------------------------------------------------------------

// TurboJPEG's decode; a file whose header it reads but whose data it refuses fails the test.
TImgBitmap TurboBgr(const QByteArray& jpeg)
{
    std::string error;
    TImgBitmap out = testimages::TurboBgr(jpeg, &error);
    if (!error.empty())
        ADD_FAILURE() << "reference decode: " << error;
    return out;
}

// A CMYK or YCCK file as RGB, from TurboJPEG's CMYK samples, read as inverted inks (a sample is 255
// minus the ink): R = C'K'/255 rounded to nearest, G = M'K'/255, B = Y'K'/255 with the stored
// samples C', M', Y', K'.
TImgBitmap CmykReference(const QByteArray& jpeg)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    TImgBitmap out;
    if (tjDecompressHeader3(tj, bytes, (unsigned long)jpeg.size(), &w, &h, &ss, &cs) == 0) {
        std::vector<unsigned char> cmyk(std::size_t(w) * h * 4);
        if (tjDecompress2(tj, bytes, (unsigned long)jpeg.size(), cmyk.data(), w, w * 4, h, TJPF_CMYK, 0) == 0) {
            out.Resize(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* s = &cmyk[(std::size_t(y) * w + x) * 4];
                    auto f = [&](int ink) { return std::uint8_t(int(s[ink] * s[3] / 255.0 + 0.5)); };
                    std::uint8_t* p = out.ScanLine(y) + 3 * x;
                    p[0] = f(2);
                    p[1] = f(1);
                    p[2] = f(0);
                }
        } else {
            ADD_FAILURE() << "reference decode: " << tjGetErrorStr2(tj);
        }
    }
    tjDestroy(tj);
    return out;
}

// djpeg's own PPM (or, for grey files, PGM) output as a bitmap; empty when djpeg fails. For CMYK and YCCK files djpeg
// writes RGB by the same formula for inverted inks.
TImgBitmap DjpegRgb(const QByteArray& jpeg)
{
    const QByteArray ppm = Run(Tool("djpeg"), {QStringLiteral("-pnm")}, "in.jpg", jpeg);
    int w = 0, h = 0, maxval = 0, consumed = 0;
    const int channels = ppm.startsWith("P5") ? 1 : 3;
    if (ppm.size() < 3 || std::sscanf(ppm.constData() + 2, " %d %d %d%n", &w, &h, &maxval, &consumed) != 3
        || !(ppm.startsWith("P6") || ppm.startsWith("P5")) || maxval != 255
        || ppm.size() != 2 + consumed + 1 + qsizetype(w) * h * channels) {
        ADD_FAILURE() << "djpeg wrote no 8-bit PPM";
        return TImgBitmap();
    }
    const auto* s = reinterpret_cast<const unsigned char*>(ppm.constData()) + 2 + consumed + 1;
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, s += channels) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = s[channels - 1];
            p[1] = s[channels / 2];
            p[2] = s[0];
        }
    return out;
}

enum class Ref {
    Turbo, // tjDecompress2 to BGR
    Djpeg, // djpeg -pnm: CMYK and YCCK, sampling outside TurboJPEG's modes
};

enum class Needs { Nothing, Cjpeg };

struct Row {
    std::string name;
    std::function<QByteArray()> make;
    int width;
    int height;
    Ref ref = Ref::Turbo;
    Needs needs = Needs::Nothing;
    // The bytes the reference decodes, when they are not the file's own (data appended, or a
    // marker left out: the picture must be the one the complete file holds).
    std::function<QByteArray()> referenceBytes = {};
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.name;
}

const char* const kWithoutCjpeg =
    "cjpeg is not installed (libjpeg-turbo-progs): the files only it writes are not checked";
const char* const kWithoutDjpeg =
    "djpeg is not installed (libjpeg-turbo-progs): no reference for CMYK files and sampling TurboJPEG does not take";

class JpegConformance : public ::testing::TestWithParam<Row> {};

TEST_P(JpegConformance, DecodesAsTheReferenceInBothStorages)
{
    const Row& row = GetParam();
    if (row.needs == Needs::Cjpeg && Tool("cjpeg").isEmpty())
        GTEST_SKIP() << kWithoutCjpeg;
    if (row.ref == Ref::Djpeg && Tool("djpeg").isEmpty())
        GTEST_SKIP() << kWithoutDjpeg;
    const QByteArray file = row.make();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(decode::FormatFromContent(file), QByteArray("jpeg"));
    const QByteArray refBytes = row.referenceBytes ? row.referenceBytes() : file;
    const TImgBitmap reference = row.ref == Ref::Turbo ? TurboBgr(refBytes) : DjpegRgb(refBytes);
    ASSERT_EQ(reference.Width(), row.width);
    ASSERT_EQ(reference.Height(), row.height);

    TImgBitmap modern(TStorage::Modern), legacy(TStorage::Legacy);
    ASSERT_TRUE(decode::Decode(file, "jpeg", modern, Qt::magenta)) << "refused in the modern storage";
    ASSERT_TRUE(decode::Decode(file, "jpeg", legacy, Qt::magenta)) << "refused in the legacy storage";
    EXPECT_EQ(modern.Storage(), TStorage::Modern);
    EXPECT_EQ(legacy.Storage(), TStorage::Legacy);
    EXPECT_TRUE(modern.SameRows(reference)) << pixeldiff::PixelDiff(modern, reference);
    EXPECT_TRUE(legacy.SameRows(modern)) << "legacy against modern: " << pixeldiff::PixelDiff(legacy, modern);
    // The legacy block holds the rows bottom-up: its first stored row is the picture's last.
    ASSERT_NE(legacy.DibHeader(), nullptr);
    EXPECT_EQ(legacy.DibHeader()->biHeight, row.height);
    EXPECT_EQ(std::memcmp(legacy.DibBits(), reference.ScanLine(row.height - 1), std::size_t(legacy.RowBytes())), 0);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

QByteArray Plain(int w, int h)
{
    return Encode({.width = w, .height = h});
}

// Files the library's own compressor writes with settings of the test's own.
std::vector<Row> LibjpegRows()
{
    using S = std::vector<std::pair<int, int>>;
    std::vector<Row> r;
    // Luma factors first. TurboJPEG takes only its own subsampling modes; djpeg decodes the rest.
    struct Sampled {
        const char* name;
        S sampling;
        Ref ref;
    };
    for (const Sampled& s : std::vector<Sampled>{
             {"Sampling444", {{1, 1}, {1, 1}, {1, 1}}, Ref::Turbo},
             {"Sampling422", {{2, 1}, {1, 1}, {1, 1}}, Ref::Turbo},
             {"Sampling420", {{2, 2}, {1, 1}, {1, 1}}, Ref::Turbo},
             {"Sampling440", {{1, 2}, {1, 1}, {1, 1}}, Ref::Turbo},
             {"Sampling411", {{4, 1}, {1, 1}, {1, 1}}, Ref::Turbo},
             {"Sampling410", {{4, 2}, {1, 1}, {1, 1}}, Ref::Djpeg},
             {"Sampling3x1", {{3, 1}, {1, 1}, {1, 1}}, Ref::Djpeg},
             {"Sampling1x3", {{1, 3}, {1, 1}, {1, 1}}, Ref::Djpeg},
             {"Sampling3x2", {{3, 2}, {1, 1}, {1, 1}}, Ref::Djpeg},
             {"Sampling1x4", {{1, 4}, {1, 1}, {1, 1}}, Ref::Djpeg},
             // Each component its own factors: Cb halved across, Cr down.
             {"SamplingMixed", {{2, 2}, {1, 2}, {2, 1}}, Ref::Djpeg},
             // Chroma kept finer than luma: the luma plane is the one spread out.
             {"SamplingLumaHalved", {{1, 1}, {2, 2}, {2, 2}}, Ref::Djpeg},
             // Every component with the same factors above 1: the same as 4:4:4 in bigger MCUs.
             {"Sampling2x1Everywhere", {{2, 1}, {2, 1}, {2, 1}}, Ref::Djpeg},
         }) {
        for (const auto& item : std::vector<std::pair<int, int>>{{37, 29}, {17, 9}, {1, 1}}) {
            const auto w = std::get<0>(item);
            const auto h = std::get<1>(item);
            const std::string name = std::string(s.name) + "_" + std::to_string(w) + "x" + std::to_string(h);
            r.push_back({name, [=] { return Encode({.width = w, .height = h, .sampling = s.sampling}); }, w, h, s.ref});
        }
    }
    // Odd sizes, with chroma halved both ways (each leaves a part MCU at the right or the bottom).
    for (const auto& item :
         std::vector<std::pair<int, int>>{{1, 1}, {1, 37}, {37, 1}, {2, 2}, {17, 9}, {15, 17}, {16, 16}, {65, 3}}) {
        const auto w = std::get<0>(item);
        const auto h = std::get<1>(item);
        const std::string name = "Size" + std::to_string(w) + "x" + std::to_string(h) + "_420";
        r.push_back({name,
                     [=] {
                         return Encode({.width = w, .height = h, .sampling = {{2, 2}, {1, 1}, {1, 1}}});
                     },
                     w, h});
    }
    for (const auto& item : std::vector<std::pair<int, int>>{{1, 1}, {1, 19}, {19, 1}}) {
        const auto w = std::get<0>(item);
        const auto h = std::get<1>(item);
        const std::string name = "Size" + std::to_string(w) + "x" + std::to_string(h) + "_411";
        r.push_back({name,
                     [=] {
                         return Encode({.width = w, .height = h, .sampling = {{4, 1}, {1, 1}, {1, 1}}});
                     },
                     w, h});
    }
    // Grey, also with factors that a one-component file may declare and that change nothing.
    r.push_back({"Grey", [] { return Encode({.width = 33, .height = 17, .space = JCS_GRAYSCALE}); }, 33, 17});
    r.push_back({"GreySampled2x2",
                 [] {
                     return Encode({.width = 33, .height = 17, .space = JCS_GRAYSCALE, .sampling = {{2, 2}}});
                 },
                 33, 17});
    r.push_back({"GreySampled1x2",
                 [] {
                     return Encode({.width = 9, .height = 21, .space = JCS_GRAYSCALE, .sampling = {{1, 2}}});
                 },
                 9, 21});
    r.push_back({"Grey1x1", [] { return Encode({.width = 1, .height = 1, .space = JCS_GRAYSCALE}); }, 1, 1});
    // RGB stored as it is: told by the Adobe marker's transform 0, or by the component ids alone.
    r.push_back({"RgbWithAdobeMarker", [] { return Encode({.space = JCS_RGB}); }, 40, 24});
    r.push_back({"RgbByComponentIds", [] { return Encode({.space = JCS_RGB, .adobe = 0, .jfif = 0}); }, 40, 24});
    // YCbCr told by the Adobe marker (transform 1) and by the ids when no marker says anything.
    r.push_back({"YCbCrWithAdobeMarker", [] { return Encode({.adobe = 1, .jfif = 0}); }, 40, 24});
    r.push_back({"YCbCrWithoutMarkers", [] { return Encode({.adobe = 0, .jfif = 0}); }, 40, 24});
    // Progressive, several scripts.
    r.push_back(
        {"ProgressiveSimple", [] { return Encode({.width = 45, .height = 31, .simpleProgression = true}); }, 45, 31});
    r.push_back({"ProgressiveSimple420",
                 [] {
                     return Encode(
                         {.width = 45, .height = 31, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .simpleProgression = true});
                 },
                 45, 31});
    r.push_back({"ProgressiveSpectralOnly",
                 [] { return Encode({.width = 45, .height = 31, .scans = SpectralScript()}); }, 45, 31});
    r.push_back({"ProgressiveRefining",
                 [] {
                     return Encode(
                         {.width = 45, .height = 31, .sampling = {{2, 1}, {1, 1}, {1, 1}}, .scans = RefiningScript()});
                 },
                 45, 31});
    r.push_back({"ProgressiveIncomplete",
                 [] { return Encode({.width = 45, .height = 31, .scans = IncompleteScript()}); }, 45, 31});
    r.push_back({"ProgressiveGrey",
                 [] { return Encode({.width = 23, .height = 41, .space = JCS_GRAYSCALE, .simpleProgression = true}); },
                 23, 41});
    r.push_back({"Progressive1x1", [] { return Encode({.width = 1, .height = 1, .simpleProgression = true}); }, 1, 1});
    r.push_back({"SequentialScanPerComponent",
                 [] { return Encode({.width = 45, .height = 31, .scans = ComponentScans(3)}); }, 45, 31});
    r.push_back({"SequentialScanPerComponent420",
                 [] {
                     return Encode(
                         {.width = 45, .height = 31, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .scans = ComponentScans(3)});
                 },
                 45, 31});
    // Arithmetic coding.
    r.push_back({"Arithmetic", [] { return Encode({.width = 37, .height = 29, .arithmetic = true}); }, 37, 29});
    r.push_back(
        {"Arithmetic420",
         [] {
             return Encode({.width = 37, .height = 29, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .arithmetic = true});
         },
         37, 29});
    r.push_back({"ArithmeticProgressive",
                 [] { return Encode({.width = 37, .height = 29, .simpleProgression = true, .arithmetic = true}); }, 37,
                 29});
    r.push_back({"ArithmeticRefining",
                 [] { return Encode({.width = 37, .height = 29, .scans = RefiningScript(), .arithmetic = true}); }, 37,
                 29});
    r.push_back({"ArithmeticGrey",
                 [] { return Encode({.width = 37, .height = 29, .space = JCS_GRAYSCALE, .arithmetic = true}); }, 37,
                 29});
    // Restart markers: every MCU, every MCU row, intervals that end inside a row.
    for (const auto& item : std::vector<std::tuple<const char*, int, int, bool, bool>>{
             {"RestartEveryMcu", 1, 0, false, false},
             {"RestartEveryRow", 0, 1, false, false},
             {"RestartEvery3Rows", 0, 3, false, false},
             {"RestartEvery7Mcus", 7, 0, false, false},
             {"RestartEvery13Mcus", 13, 0, false, false},
             {"RestartEveryMcuProgressive", 1, 0, true, false},
             {"RestartEvery5McusProgressive", 5, 0, true, false},
             {"RestartEveryMcuArithmetic", 1, 0, false, true},
             {"RestartEvery7McusArithmeticProgressive", 7, 0, true, true},
         }) {
        const auto name = std::get<0>(item);
        const auto mcus = std::get<1>(item);
        const auto rows = std::get<2>(item);
        const auto progressive = std::get<3>(item);
        const auto arithmetic = std::get<4>(item);
        r.push_back({name,
                     [=] {
                         return Encode({.width = 61,
                                        .height = 47,
                                        .sampling = {{2, 2}, {1, 1}, {1, 1}},
                                        .simpleProgression = progressive,
                                        .arithmetic = arithmetic,
                                        .restartMcus = mcus,
                                        .restartRows = rows});
                     },
                     61, 47});
    }
    r.push_back({"OptimisedHuffman", [] { return Encode({.width = 45, .height = 31, .optimize = true}); }, 45, 31});
    r.push_back({"OptimisedHuffmanGrey",
                 [] { return Encode({.width = 45, .height = 31, .space = JCS_GRAYSCALE, .optimize = true}); }, 45, 31});
    r.push_back({"Quality100", [] { return Encode({.width = 45, .height = 31, .quality = 100}); }, 45, 31});
    // Pictures of a photo's kind of size, where the library decodes most blocks on its fast paths.
    r.push_back({"Photo640x480_420", [] { return Encode({.width = 640, .height = 480}); }, 640, 480});
    r.push_back({"Photo641x479_444",
                 [] {
                     return Encode({.width = 641, .height = 479, .sampling = {{1, 1}, {1, 1}, {1, 1}}, .quality = 98});
                 },
                 641, 479});
    r.push_back(
        {"Photo640x480_422Progressive",
         [] {
             return Encode(
                 {.width = 640, .height = 480, .sampling = {{2, 1}, {1, 1}, {1, 1}}, .simpleProgression = true});
         },
         640, 480});
    r.push_back({"Photo640x480_ArithmeticRestarts",
                 [] { return Encode({.width = 640, .height = 480, .arithmetic = true, .restartRows = 2}); }, 640, 480});
    r.push_back({"Line1000x1", [] { return Encode({.width = 1000, .height = 1}); }, 1000, 1});
    r.push_back({"Column1x1000", [] { return Encode({.width = 1, .height = 1000}); }, 1, 1000});
    // CMYK and YCCK: the Adobe marker's transform 0 and 2, and CMYK without a marker (inks as they are).
    r.push_back(
        {"CmykAdobe", [] { return Encode({.width = 35, .height = 21, .space = JCS_CMYK}); }, 35, 21, Ref::Djpeg});
    r.push_back(
        {"YcckAdobe", [] { return Encode({.width = 35, .height = 21, .space = JCS_YCCK}); }, 35, 21, Ref::Djpeg});
    r.push_back({"YcckAdobe420",
                 [] {
                     return Encode(
                         {.width = 35, .height = 21, .space = JCS_YCCK, .sampling = {{2, 2}, {1, 1}, {1, 1}, {2, 2}}});
                 },
                 35, 21, Ref::Djpeg});
    r.push_back({"CmykAdobeProgressive",
                 [] { return Encode({.width = 35, .height = 21, .space = JCS_CMYK, .simpleProgression = true}); }, 35,
                 21, Ref::Djpeg});
    r.push_back({"YcckAdobeArithmetic",
                 [] { return Encode({.width = 35, .height = 21, .space = JCS_YCCK, .arithmetic = true}); }, 35, 21,
                 Ref::Djpeg});
    r.push_back({"Cmyk1x1", [] { return Encode({.width = 1, .height = 1, .space = JCS_CMYK}); }, 1, 1, Ref::Djpeg});
    r.push_back({"CmykWithoutAdobeMarker",
                 [] { return Encode({.width = 35, .height = 21, .space = JCS_CMYK, .adobe = 0}); }, 35, 21,
                 Ref::Djpeg});
    return r;
}

// Files TurboJPEG's compressor writes, in each of its subsampling modes.
std::vector<Row> TurboRows()
{
    std::vector<Row> r;
    struct Mode {
        const char* name;
        int subsamp;
    };
    for (const Mode& m : std::vector<Mode>{{"444", TJSAMP_444},
                                           {"422", TJSAMP_422},
                                           {"420", TJSAMP_420},
                                           {"440", TJSAMP_440},
                                           {"411", TJSAMP_411},
                                           {"Grey", TJSAMP_GRAY}})
        for (const auto& item : std::vector<std::tuple<int, int, int>>{{17, 9, 0},
                                                                       {1, 1, 0},
                                                                       {1, 23, 0},
                                                                       {23, 1, 0},
                                                                       {61, 47, TJFLAG_PROGRESSIVE},
                                                                       {61, 47, TJFLAG_ACCURATEDCT}}) {
            const auto w = std::get<0>(item);
            const auto h = std::get<1>(item);
            const auto flags = std::get<2>(item);
            const std::string name = std::string("Turbo") + m.name + "_" + std::to_string(w) + "x" + std::to_string(h)
                + (flags == TJFLAG_PROGRESSIVE ? "_Progressive"
                       : flags                 ? "_AccurateDct"
                                               : "");
            const int s = m.subsamp;
            r.push_back({name, [=] { return Turbo(w, h, s, flags); }, w, h});
        }
    return r;
}

// Files cjpeg writes from a PPM (or PGM) the test hands it.
std::vector<Row> CjpegRows()
{
    std::vector<Row> r;
    struct Options {
        const char* name;
        QStringList args;
        bool grey = false;
        Ref ref = Ref::Turbo;
    };
    for (const Options& o : std::vector<Options>{
             {"Default", {}},
             {"Quality10", {"-quality", "10"}},
             {"Quality100", {"-quality", "100"}},
             // Quantisers over 255 need 16-bit tables and an extended-sequential frame.
             {"Quality1NotBaseline", {"-quality", "1"}},
             {"Quality1Baseline", {"-quality", "1", "-baseline"}},
             {"QualityPerComponent", {"-quality", "90,40"}},
             {"Sample1x1", {"-sample", "1x1"}},
             {"Sample2x1", {"-sample", "2x1"}},
             {"Sample1x2", {"-sample", "1x2"}},
             {"Sample4x1", {"-sample", "4x1"}},
             {"Sample3x1", {"-sample", "3x1"}, false, Ref::Djpeg},
             {"Sample2x2_1x2_2x1", {"-sample", "2x2,1x2,2x1"}, false, Ref::Djpeg},
             {"Progressive", {"-progressive"}},
             {"ProgressiveSample1x1", {"-progressive", "-sample", "1x1"}},
             {"Arithmetic", {"-arithmetic"}},
             {"ArithmeticProgressive", {"-arithmetic", "-progressive"}},
             {"Restart1Row", {"-restart", "1"}},
             {"Restart1Block", {"-restart", "1B"}},
             {"Restart5Blocks", {"-restart", "5B"}},
             {"RestartProgressive", {"-restart", "2B", "-progressive"}},
             {"Optimize", {"-optimize"}},
             {"OptimizeSample1x1", {"-optimize", "-sample", "1x1"}},
             {"Grayscale", {"-grayscale"}},
             {"GrayscaleProgressive", {"-grayscale", "-progressive"}},
             {"GrayscaleArithmetic", {"-grayscale", "-arithmetic"}},
             {"GreyInput", {}, true},
             {"Rgb", {"-rgb"}},
             {"RgbProgressive", {"-rgb", "-progressive"}},
             {"DctFast", {"-dct", "fast"}},
             {"DctFloat", {"-dct", "float"}},
             {"Smooth", {"-smooth", "30"}},
         }) {
        for (const auto& item : std::vector<std::pair<int, int>>{{45, 31}, {1, 1}}) {
            const auto w = std::get<0>(item);
            const auto h = std::get<1>(item);
            const std::string name = std::string("Cjpeg") + o.name + "_" + std::to_string(w) + "x" + std::to_string(h);
            const QStringList args = o.args;
            const bool grey = o.grey;
            r.push_back({name, [=] { return Cjpeg(w, h, args, grey); }, w, h, o.ref, Needs::Cjpeg});
        }
    }
    // Scan scripts in cjpeg's own syntax.
    struct Script {
        const char* name;
        const char* text;
        QStringList more;
    };
    for (const Script& s : std::vector<Script>{
             {"ScansSequentialPerComponent", "0;\n1;\n2;\n", {}},
             {"ScansSequentialLumaThenChroma", "0;\n1 2;\n", {}},
             {"ScansSpectral",
              "0,1,2: 0-0, 0, 0;\n0: 1-9, 0, 0;\n2: 1-63, 0, 0;\n1: 1-63, 0, 0;\n0: 10-63, 0, 0;\n",
              {}},
             {"ScansRefining",
              "0,1,2: 0-0, 0, 1;\n0: 1-5, 0, 2;\n2: 1-63, 0, 1;\n1: 1-63, 0, 1;\n0: 6-63, 0, 2;\n0: 1-63, 2, 1;\n"
              "0,1,2: 0-0, 1, 0;\n2: 1-63, 1, 0;\n1: 1-63, 1, 0;\n0: 1-63, 1, 0;\n",
              {}},
             {"ScansRefiningArithmetic",
              "0,1,2: 0-0, 0, 1;\n0: 1-63, 0, 1;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n0,1,2: 0-0, 1, 0;\n0: 1-63, 1, 0;\n",
              {"-arithmetic"}},
             {"ScansDcOnly", "0,1,2: 0-0, 0, 0;\n", {}},
             // Each component's DC and AC before the next component's DC.
             {"ScansComponentByComponent",
              "0: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 0-0, 0, 0;\n1: 1-63, 0, 0;\n2: 0-0, 0, 0;\n2: 1-63, 0, 0;\n",
              {}},
         }) {
        const char* text = s.text;
        const QStringList more = s.more;
        r.push_back({s.name, [=] { return CjpegScans(45, 31, text, more); }, 45, 31, Ref::Turbo, Needs::Cjpeg});
    }
    return r;
}

QByteArray ExifWithThumbnail()
{
    // An Exif-like APP1 of the largest length a segment can have, holding a whole JPEG thumbnail.
    QByteArray payload("Exif\0\0MM\0\x2A\0\0\0\x08", 14);
    payload += Encode({.width = 16, .height = 12});
    payload += Blob(65533 - payload.size(), 3);
    return Segment(0xE1, payload);
}

// Valid files that carry more than pixels: big and many segments, fill bytes, data after the end.
std::vector<Row> WrappingRows()
{
    std::vector<Row> r;
    const auto plain = [] { return Plain(45, 31); };
    const auto plainRestart = [] {
        return Encode({.width = 45, .height = 31, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .restartMcus = 2});
    };
    const auto progressive = [] { return Encode({.width = 45, .height = 31, .simpleProgression = true}); };
    r.push_back({"App1Of64kWithThumbnail", [=] { return AfterSoi(plain(), ExifWithThumbnail()); }, 45, 31});
    r.push_back({"ManyAppSegments",
                 [=] {
                     QByteArray s;
                     for (int i = 0; i < 200; ++i)
                         s += Segment(0xE0 + unsigned(i % 16), Blob(1 + (i * 97) % 3000, unsigned(i)));
                     return AfterSoi(plain(), s);
                 },
                 45, 31});
    r.push_back({"CommentOf64k", [=] { return AfterSoi(plain(), Segment(0xFE, Blob(65533, 11))); }, 45, 31});
    r.push_back({"EmptyComment", [=] { return AfterSoi(plain(), Segment(0xFE, {})); }, 45, 31});
    // Tables and other segments may stand between the scans of a progressive file.
    r.push_back({"SegmentsBetweenScans",
                 [=] {
                     return BeforeMarkers(progressive(), Segment(0xFE, "between scans") + Segment(0xE5, Blob(300, 5)),
                                          [](unsigned c) { return c == 0xDA; });
                 },
                 45, 31});
    // Application segments and comments may also stand between the frame header and the scan.
    r.push_back({"SegmentsAfterFrameHeader",
                 [=] {
                     return BeforeMarkers(plain(), Segment(0xE2, Blob(5000, 2)) + Segment(0xFE, "after the frame"),
                                          [](unsigned c) { return c == 0xDA; });
                 },
                 45, 31});
    // A restart interval of zero turns restart markers off.
    r.push_back({"RestartIntervalZero",
                 [=] {
                     return BeforeMarkers(plain(), Segment(0xDD, QByteArray("\0\0", 2)),
                                          [](unsigned c) { return c == 0xDA; });
                 },
                 45, 31});
    // Any marker may be preceded by fill bytes 0xFF, restart markers and the end marker included.
    r.push_back({"FillBytesBeforeHeaderMarkers",
                 [=] { return BeforeMarkers(plain(), QByteArray(3, '\xFF'), [](unsigned c) { return c != 0xD9; }); },
                 45, 31, Ref::Turbo, Needs::Nothing, plain});
    r.push_back({"FillBytesBeforeRestartAndEndMarkers",
                 [=] {
                     return BeforeMarkers(plainRestart(), QByteArray(2, '\xFF'),
                                          [](unsigned c) { return (c >= 0xD0 && c <= 0xD7) || c == 0xD9; });
                 },
                 45, 31, Ref::Turbo, Needs::Nothing, plainRestart});
    r.push_back({"FillBytesBetweenProgressiveScans",
                 [=] { return BeforeMarkers(progressive(), QByteArray(4, '\xFF'), [](unsigned) { return true; }); }, 45,
                 31, Ref::Turbo, Needs::Nothing, progressive});
    // Tables written in one segment each, or all in one.
    r.push_back({"OneSegmentForAllHuffmanTables", [=] { return MergedSegments(plain(), 0xC4); }, 45, 31});
    r.push_back({"OneSegmentForAllQuantTables", [=] { return MergedSegments(plain(), 0xDB); }, 45, 31});
    r.push_back({"OneSegmentForAllTablesProgressive",
                 [=] { return MergedSegments(MergedSegments(progressive(), 0xC4), 0xDB); }, 45, 31});
    r.push_back({"ZeroBasedComponentIds", [=] { return ZeroBasedComponentIds(plain()); }, 45, 31});
    r.push_back({"ZeroBasedComponentIdsWithoutJfif",
                 [] { return ZeroBasedComponentIds(Encode({.width = 45, .height = 31, .jfif = 0})); }, 45, 31});
    // Data after the end marker is not part of the picture: a second picture (as multi-picture
    // files hold), a motion photo's video, padding. The first picture is shown.
    struct Tail {
        const char* name;
        std::function<QByteArray()> first;
        std::function<QByteArray()> tail;
    };
    for (const Tail& t : std::vector<Tail>{
             {"SecondPictureAppended", plain, [] { return Encode({.width = 20, .height = 10, .quality = 50}); }},
             {"SecondProgressivePictureAppended", progressive,
              [] { return Encode({.width = 45, .height = 31, .space = JCS_GRAYSCALE, .simpleProgression = true}); }},
             {"SecondPictureAfterRestartFile", plainRestart, [] { return Plain(45, 31); }},
             {"SecondPictureAfterArithmeticFile",
              [] { return Encode({.width = 45, .height = 31, .arithmetic = true}); }, [] { return Plain(45, 31); }},
             {"MotionPhotoTail", plain, Mp4Tail},
             {"MotionPhotoTailAfterProgressive", progressive, Mp4Tail},
             {"ZeroPaddingAppended", plain, [] { return QByteArray(4096, '\0'); }},
             {"ArbitraryBytesAppended", plainRestart, [] { return Blob(777, 9); }},
             {"CutPictureAppended", plain, [] { return Plain(45, 31).left(300); }},
         }) {
        const auto first = t.first;
        const auto tail = t.tail;
        r.push_back({t.name, [=] { return first() + tail(); }, 45, 31, Ref::Turbo, Needs::Nothing, first});
    }
    // Lacking only its end marker, a single-scan Huffman file holds every pixel: it loads, as the
    // complete file does.
    for (const auto& item : std::vector<std::pair<const char*, std::function<QByteArray()>>>{
             {"WithoutEndMarker", plain},
             {"WithoutEndMarkerRestarts", plainRestart},
             {"WithoutEndMarkerGrey", [] { return Encode({.width = 23, .height = 11, .space = JCS_GRAYSCALE}); }},
         }) {
        const auto name = std::get<0>(item);
        const auto make = std::get<1>(item);
        const auto full = make;
        const int w = std::string(name) == "WithoutEndMarkerGrey" ? 23 : 45;
        const int h = w == 23 ? 11 : 31;
        r.push_back({name,
                     [=] {
                         const QByteArray j = full();
                         return j.left(EndOfImage(j));
                     },
                     w, h, Ref::Turbo, Needs::Nothing, full});
    }
    return r;
}

INSTANTIATE_TEST_SUITE_P(Libjpeg, JpegConformance, ::testing::ValuesIn(LibjpegRows()), RowName);
INSTANTIATE_TEST_SUITE_P(TurboJpeg, JpegConformance, ::testing::ValuesIn(TurboRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegConformance, ::testing::ValuesIn(CjpegRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Wrapped, JpegConformance, ::testing::ValuesIn(WrappingRows()), RowName);

// "Load Image" itself takes a multi-picture file and a motion photo as their first picture, in
// either storage.
class JpegWithTailLoad : public ::testing::TestWithParam<TStorage> {};

TEST_P(JpegWithTailLoad, LoadsTheFirstPicture)
{
    const QByteArray first = Encode({.width = 45, .height = 31, .simpleProgression = true});
    const TImgBitmap reference = TurboBgr(first);
    for (const QByteArray& tail : {Plain(20, 10), Mp4Tail()}) {
        testimages::ScopedWorkingDir dir;
        ASSERT_TRUE(testimages::WriteFile(dir.File(QStringLiteral("timg.jpg")), first + tail));
        TImageDoc doc;
        doc.SetLegacyBitmap(GetParam() == TStorage::Legacy);
        ASSERT_TRUE(doc.IO()->LoadFromFile(QStringLiteral("timg.jpg"), true));
        EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
        EXPECT_TRUE(doc.ImgBitmap().SameRows(reference)) << pixeldiff::PixelDiff(doc.ImgBitmap(), reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, JpegWithTailLoad, ::testing::Values(TStorage::Modern, TStorage::Legacy),
                         [](const ::testing::TestParamInfo<TStorage>& info) {
                             return std::string(info.param == TStorage::Legacy ? "Legacy" : "Modern");
                         });

// The CMYK reference formula agrees with djpeg's own conversion, so the two references stand for
// the same rule, with an Adobe marker or without one.
TEST(JpegConformanceReference, CmykFormulaAgreesWithDjpeg)
{
    if (Tool("djpeg").isEmpty())
        GTEST_SKIP() << kWithoutDjpeg;
    for (const Libjpeg& options :
         {Libjpeg{.width = 35, .height = 21, .space = JCS_CMYK}, Libjpeg{.width = 35, .height = 21, .space = JCS_YCCK},
          Libjpeg{.width = 35, .height = 21, .space = JCS_CMYK, .adobe = 0}}) {
        const QByteArray j = Encode(options);
        const TImgBitmap formula = CmykReference(j);
        const TImgBitmap tool = DjpegRgb(j);
        EXPECT_TRUE(formula.SameRows(tool)) << pixeldiff::PixelDiff(formula, tool);
    }
}

// Valid files the decoder does not take, and files cut where only a marker tells that data is
// missing. Each is refused in both storages and leaves the bitmap as it was.
struct Refused {
    std::string name;
    std::function<QByteArray()> make;
};

std::ostream& operator<<(std::ostream& os, const Refused& r)
{
    return os << r.name;
}

class JpegRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(JpegRefused, IsRefusedInBothStoragesAndLeavesTheBitmap)
{
    const QByteArray file = GetParam().make();
    ASSERT_FALSE(file.isEmpty());
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap bitmap = Pattern(5, 4, storage);
        const TImgBitmap before = bitmap;
        EXPECT_FALSE(decode::Decode(file, "jpeg", bitmap, Qt::magenta))
            << (storage == TStorage::Legacy ? "legacy" : "modern");
        EXPECT_TRUE(bitmap.SameRows(before));
        EXPECT_EQ(bitmap.Storage(), storage);
    }
}

// The offset of the n-th restart marker of a file.
qsizetype RestartMarker(const QByteArray& j, int n)
{
    for (const Marker& m : Markers(j))
        if (m.code >= 0xD0 && m.code <= 0xD7 && n-- == 0)
            return m.at;
    return -1;
}

// The file with its frame header (found as the SOF0 segment) changed by `edit`.
QByteArray WithFrame(QByteArray j, const std::function<void(QByteArray&, qsizetype)>& edit)
{
    for (const Marker& m : Markers(j))
        if (m.code == 0xC0) {
            edit(j, m.at);
            return j;
        }
    return {};
}

QByteArray EveryRowRestart()
{
    return Encode({.width = 61, .height = 100, .sampling = {{2, 2}, {1, 1}, {1, 1}}, .restartRows = 1});
}
QByteArray ArithmeticRestart()
{
    return Encode({.width = 61, .height = 100, .arithmetic = true, .restartMcus = 4});
}
QByteArray Arithmetic()
{
    return Encode({.width = 61, .height = 47, .arithmetic = true});
}
QByteArray CutInScan(const QByteArray& j, double at)
{
    const std::vector<Marker> m = Markers(j);
    qsizetype sos = 0;
    for (const Marker& k : m)
        if (k.code == 0xDA)
            sos = k.at;
    return j.left(sos + qsizetype((EndOfImage(j) - sos) * at));
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegRefused,
    ::testing::Values(
        // The height given after the first scan in a DNL segment, the frame header saying 0: valid,
        // rare, and not taken by the library.
        Refused{"HeightInDnlSegment",
                [] {
                    QByteArray j =
                        WithFrame(Plain(45, 31), [](QByteArray& f, qsizetype sof) { f[sof + 5] = f[sof + 6] = '\0'; });
                    return j.insert(EndOfImage(j), Segment(0xDC, QByteArray("\0\x1F", 2)));
                }},
        // Frames the library has no decoder for, told by the frame header alone: lossless, and
        // sampling factors that are no whole multiples of each other (luma 3 x 1 beside chroma 2 x 1).
        Refused{"LosslessFrame",
                [] { return WithFrame(Plain(45, 31), [](QByteArray& j, qsizetype sof) { j[sof + 1] = '\xC3'; }); }},
        Refused{"FractionalSampling",
                [] {
                    return WithFrame(Plain(45, 31), [](QByteArray& j, qsizetype sof) {
                        j[sof + 11] = '\x31';
                        j[sof + 14] = '\x21';
                    });
                }},
        // Cut where a restart marker stands, or right after one: every interval before is whole,
        // only the marker that follows or the next interval's data is missing.
        Refused{"CutBeforeRestartMarker",
                [] {
                    const QByteArray j = EveryRowRestart();
                    return j.left(RestartMarker(j, 2));
                }},
        Refused{"CutAfterRestartMarker",
                [] {
                    const QByteArray j = EveryRowRestart();
                    return j.left(RestartMarker(j, 2) + 2);
                }},
        Refused{"CutBeforeLastRestartMarker",
                [] {
                    const QByteArray j = EveryRowRestart();
                    int n = 0;
                    while (RestartMarker(j, n + 1) >= 0)
                        ++n;
                    return j.left(RestartMarker(j, n));
                }},
        Refused{"ArithmeticCutBeforeRestartMarker",
                [] {
                    const QByteArray j = ArithmeticRestart();
                    return j.left(RestartMarker(j, 3));
                }},
        Refused{"ArithmeticCutAfterRestartMarker",
                [] {
                    const QByteArray j = ArithmeticRestart();
                    return j.left(RestartMarker(j, 3) + 2);
                }},
        // Arithmetic decoding may run into a marker legally and goes on with zeros, so a file
        // cut in its scan looks whole to the library.
        Refused{"ArithmeticCutMidScan", [] { return CutInScan(Arithmetic(), 0.5); }},
        Refused{"ArithmeticCutNearTheEnd", [] { return CutInScan(Arithmetic(), 0.97); }},
        // Without its end marker an arithmetic-coded file can't be told from one cut short.
        Refused{"ArithmeticWithoutEndMarker",
                [] {
                    const QByteArray j = Arithmetic();
                    return j.left(EndOfImage(j));
                }},
        // The same for a file of several scans: later scans may be missing.
        Refused{"ProgressiveWithoutEndMarker",
                [] {
                    const QByteArray j = Encode({.width = 45, .height = 31, .simpleProgression = true});
                    return j.left(EndOfImage(j));
                }},
        Refused{"ComponentScansWithoutLastScan",
                [] {
                    const QByteArray j = Encode({.width = 45, .height = 31, .scans = ComponentScans(3)});
                    qsizetype last = 0;
                    for (const Marker& m : Markers(j))
                        if (m.code == 0xDA)
                            last = m.at;
                    return j.left(last);
                }}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

} // namespace
