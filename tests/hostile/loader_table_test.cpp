// Hostile and unusual files through TImageIO::LoadFromFile, in both storages. Every row states its
// outcome: the image it loads, a refusal that leaves image and selection byte for byte as they
// were, or the exact message raised. After each row a good file must still load.

#include "hostile/hostilefiles.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "rtl/rtl.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <turbojpeg.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testimages;

namespace {

enum class Expect { Loads, Refused, Throws };

// What a row's loaded image must look like, given the view's background colour.
using Reference = std::function<TImgBitmap(QColor background)>;

struct Row {
    const char* name;
    std::function<QByteArray()> make;
    Expect expect;
    int width = 0;
    int height = 0;
    Reference reference = {}; // exact pixels, unless tolerance > 0
    int tolerance = 0;
    const char* message = "";  // for Throws
    const char* fileName = "timg.jpg";
};

// The same bytes decoded by TurboJPEG, a second decoder over the same library: the loader must agree
// with it to the byte.
TImgBitmap TurboDecode(const QByteArray& jpeg)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
    TImgBitmap out;
    if (tjDecompressHeader3(tj, bytes, jpeg.size(), &w, &h, &ss, &cs) == 0) {
        TImgBitmap decoded(w, h);
        if (tjDecompress2(tj, bytes, jpeg.size(), decoded.ScanLine(0), w, int(decoded.RowBytes()), h,
                          TJPF_BGR, 0) == 0)
            out = std::move(decoded);
    }
    tjDestroy(tj);
    return out;
}

Reference SameAsTurbo(std::function<QByteArray()> make)
{
    return [make](QColor) { return TurboDecode(make()); };
}

// A smooth picture: JPEG keeps it close, so colour mistakes (inverted inks, swapped channels) show.
TImgBitmap Smooth(int width, int height)
{
    TImgBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(40 + 4 * x);
            p[1] = std::uint8_t(200 - 3 * y);
            p[2] = std::uint8_t(90 + 2 * (x + y));
        }
    return bitmap;
}

QByteArray Jpeg(int w, int h, hostile::JpegOptions o = {})
{
    return hostile::EncodeJpeg(Pattern(w, h), o);
}

QByteArray Baseline()
{
    return Jpeg(48, 40);
}

QByteArray CutAt(const QByteArray& data, qsizetype at)
{
    return data.left(at);
}

// Four colours, the last one transparent when asked; pixel (x, y) has index (x + 2 * y) % 4.
std::vector<unsigned char> GifIndices(int w, int h)
{
    std::vector<unsigned char> indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.push_back(std::uint8_t((x + 2 * y) % 4));
    return indices;
}
const std::vector<QColor> kGifPalette = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                         QColor(250, 250, 10)};

TImgBitmap GifReference(int w, int h, int transparent, QColor background)
{
    TImgBitmap out(w, h);
    const auto indices = GifIndices(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = indices[std::size_t(y * w + x)];
            const QColor c = i == transparent ? background : kGifPalette[std::size_t(i)];
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c.blue());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.red());
        }
    return out;
}

// Left half opaque pattern, right half fully transparent.
QImage HalfTransparent(int w, int h)
{
    QImage image = ToQImage(Pattern(w, h)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixel(x, y, qRgba(9, 99, 199, 0));
    return image;
}

QByteArray EncodeQImage(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

TImgBitmap HalfTransparentReference(int w, int h, QColor background)
{
    TImgBitmap out = Pattern(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(background.blue());
            p[1] = std::uint8_t(background.green());
            p[2] = std::uint8_t(background.red());
        }
    return out;
}

QByteArray Garbage(int size)
{
    QByteArray out;
    quint32 s = 12345;
    for (int i = 0; i < size; ++i) {
        s = s * 1103515245u + 12345u;
        out.append(char(s >> 24));
    }
    out[0] = 'Z';
    return out;
}

QString TooLarge(qint64 w, qint64 h)
{
    return QStringLiteral("Image too large: %1 x %2 pixels; the limit is 100000000 pixels and 65535 "
                          "pixels a side")
        .arg(w)
        .arg(h);
}

const std::vector<Row>& Rows()
{
    using hostile::JpegColor;
    using hostile::JpegOptions;
    static const std::vector<Row> rows = [] {
        const QByteArray huge = QByteArray(TooLarge(65500, 65500).toUtf8());
        std::vector<Row> r;
        r.push_back({"EmptyFile", [] { return QByteArray(); }, Expect::Refused});
        r.push_back({"GarbageBytes", [] { return Garbage(4096); }, Expect::Refused});
        r.push_back({"TextFile", [] { return QByteArray("timg.jpg\nThis is not a picture.\n"); },
                     Expect::Refused});
        r.push_back({"JpegCutAtSoi", [] { return CutAt(Baseline(), 2); }, Expect::Refused});
        r.push_back({"JpegCutInsideTables",
                     [] { return CutAt(Baseline(), hostile::FindMarker(Baseline(), 0xDB) + 30); },
                     Expect::Refused});
        r.push_back({"JpegCutBeforeFirstScan",
                     [] { return CutAt(Baseline(), hostile::FindMarker(Baseline(), 0xDA)); },
                     Expect::Refused});
        r.push_back({"JpegCutMidScan",
                     [] {
                         const QByteArray j = Baseline();
                         const int sos = hostile::FindMarker(j, 0xDA);
                         return CutAt(j, sos + (j.size() - sos) / 2);
                     },
                     Expect::Refused});
        r.push_back({"ProgressiveJpegCutMidScans",
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         return CutAt(j, j.size() * 2 / 3);
                     },
                     Expect::Refused});
        // A progressive file that stops between two scans would decode with no error at all.
        r.push_back({"ProgressiveJpegCutBetweenScans",
                     [] {
                         const QByteArray j = Jpeg(48, 40, JpegOptions{.progressive = true});
                         qsizetype at = 0;
                         for (int scan = 0; scan < 5; ++scan)
                             at = j.indexOf("\xFF\xDA", at + 1);
                         return CutAt(j, at);
                     },
                     Expect::Refused});
        // Every pixel is there; only the end marker is missing.
        r.push_back({"JpegWithoutEndMarker", [] { return CutAt(Baseline(), Baseline().size() - 2); },
                     Expect::Loads, 48, 40, SameAsTurbo(Baseline)});
        // Stray bytes between two segments: a warning the pixels don't suffer from.
        r.push_back({"JpegWithStrayBytesBeforeMarker",
                     [] {
                         QByteArray j = Baseline();
                         return j.insert(hostile::FindFrame(j), QByteArray("\x01\x02\x03", 3));
                     },
                     Expect::Loads, 48, 40, SameAsTurbo(Baseline)});
        r.push_back({"JpegClaims65500x65500", [] { return hostile::WithJpegSize(Baseline(), 65500, 65500); },
                     Expect::Throws, 0, 0, {}, 0, "Image too large: 65500 x 65500 pixels; the limit is "
                                               "100000000 pixels and 65535 pixels a side"});
        // Allowed by the limit, but the data runs out at once: refused without decoding to the end.
        r.push_back({"JpegClaims10000x10000",
                     [] { return CutAt(hostile::WithJpegSize(Baseline(), 10000, 10000), 700); },
                     Expect::Refused});
        r.push_back({"ProgressiveJpegWith570Scans", [] { return Jpeg(24, 16, JpegOptions{.manyScans = 501}); },
                     Expect::Refused});
        r.push_back({"ProgressiveJpegWith190Scans", [] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); },
                     Expect::Loads, 24, 16, SameAsTurbo([] { return Jpeg(24, 16, JpegOptions{.manyScans = 190}); })});
        r.push_back({"CmykJpeg",
                     [] { return hostile::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Cmyk}); },
                     Expect::Loads, 40, 32, [](QColor) { return Smooth(40, 32); }, 6});
        r.push_back({"YcckJpeg",
                     [] { return hostile::EncodeJpeg(Smooth(40, 32), JpegOptions{.quality = 100, .color = JpegColor::Ycck}); },
                     Expect::Loads, 40, 32, [](QColor) { return Smooth(40, 32); }, 8});
        r.push_back({"GrayscaleJpeg", [] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); },
                     Expect::Loads, 33, 17, SameAsTurbo([] { return Jpeg(33, 17, JpegOptions{.color = JpegColor::Gray}); })});
        r.push_back({"ProgressiveJpeg", [] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); },
                     Expect::Loads, 45, 31,
                     SameAsTurbo([] { return Jpeg(45, 31, JpegOptions{.progressive = true, .subsample420 = true}); })});
        r.push_back({"ArithmeticJpeg", [] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); },
                     Expect::Loads, 37, 29, SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.arithmetic = true}); })});
        r.push_back({"ArithmeticProgressiveJpeg",
                     [] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); }, Expect::Loads,
                     37, 29, SameAsTurbo([] { return Jpeg(37, 29, JpegOptions{.progressive = true, .arithmetic = true}); })});
        r.push_back({"RestartMarkerJpeg", [] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); },
                     Expect::Loads, 50, 50,
                     SameAsTurbo([] { return Jpeg(50, 50, JpegOptions{.restartRows = 1, .subsample420 = true}); })});
        r.push_back({"TwelveBitJpeg", [] { return hostile::WithPrecision(Baseline(), 12); }, Expect::Refused});
        for (int w : {1, 2, 3, 5}) {
            static const char* names[] = {"", "Width1Jpeg", "Width2Jpeg", "Width3Jpeg", "", "Width5Jpeg"};
            auto make = [w] { return Jpeg(w, 7, JpegOptions{.subsample420 = true}); };
            r.push_back({names[w], make, Expect::Loads, w, 7, SameAsTurbo(make)});
        }
        r.push_back({"OnePixelJpeg", [] { return Jpeg(1, 1); }, Expect::Loads, 1, 1,
                     SameAsTurbo([] { return Jpeg(1, 1); })});
        r.push_back({"PngNamedJpg", [] { return EncodeQt(Pattern(13, 11), "png"); }, Expect::Loads, 13, 11,
                     [](QColor) { return Pattern(13, 11); }});
        r.push_back({"BmpNamedJpg", [] { return EncodeQt(Pattern(7, 9), "bmp"); }, Expect::Loads, 7, 9,
                     [](QColor) { return Pattern(7, 9); }});
        r.push_back({"GifNamedJpg", [] { return hostile::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6)); },
                     Expect::Loads, 9, 6, [](QColor bg) { return GifReference(9, 6, -1, bg); }});
        r.push_back({"GifWithTransparency",
                     [] { return hostile::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6), 3); }, Expect::Loads, 9, 6,
                     [](QColor bg) { return GifReference(9, 6, 3, bg); }});
        r.push_back({"PngWithAlpha", [] { return EncodeQImage(HalfTransparent(10, 4), "png"); }, Expect::Loads, 10, 4,
                     [](QColor bg) { return HalfTransparentReference(10, 4, bg); }});
        r.push_back({"JpegNamedPng", Baseline, Expect::Loads, 48, 40, SameAsTurbo(Baseline), 0, "", "timg.png"});
        r.push_back({"PngCutInHalf",
                     [] {
                         const QByteArray png = EncodeQt(Pattern(64, 64), "png");
                         return CutAt(png, png.size() / 2);
                     },
                     Expect::Refused});
        r.push_back({"PngClaims60000x60000",
                     [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 8), "png"), 60000, 60000); },
                     Expect::Throws, 0, 0, {}, 0,
                     "Image too large: 60000 x 60000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"PngClaims70000x1", [] { return hostile::WithPngSize(EncodeQt(Pattern(8, 1), "png"), 70000, 1); },
                     Expect::Throws, 0, 0, {}, 0,
                     "Image too large: 70000 x 1 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        r.push_back({"BmpClaims15000x15000", [] { return hostile::BmpHeader(15000, 15000, 64); }, Expect::Throws, 0, 0,
                     {}, 0,
                     "Image too large: 15000 x 15000 pixels; the limit is 100000000 pixels and 65535 pixels a side"});
        // Qt's BMP reader refuses this one from the header by itself.
        r.push_back({"BmpClaims30000x30000", [] { return hostile::BmpHeader(30000, 30000, 64); }, Expect::Refused});
        // fuzz_loader: header fields whose product overflowed the length check.
        r.push_back({"BmpWithAbsurdHeaderFields",
                     [] {
                         QByteArray bmp = hostile::BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 16);
                         bmp[28] = bmp[29] = char(0xFF);
                         return bmp;
                     },
                     Expect::Refused});
        r.push_back({"GifCutShort",
                     [] {
                         const QByteArray gif = hostile::EncodeGif(40, 30, kGifPalette, GifIndices(40, 30));
                         return CutAt(gif, gif.size() / 2);
                     },
                     Expect::Refused});
        r.push_back({"BmpCutShort", [] { return hostile::BmpHeader(1000, 1000, 300); }, Expect::Refused});
        return r;
    }();
    return rows;
}

bool PaddingIsZero(const TImgBitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::ptrdiff_t i = std::ptrdiff_t(bitmap.Width()) * 3; i < bitmap.RowBytes(); ++i)
            if (bitmap.ScanLine(y)[i] != 0)
                return false;
    return true;
}

int MaxDifference(const TImgBitmap& a, const TImgBitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i])));
    return worst;
}

// A view-less document with an image and a selection that a refusal must leave alone.
struct Before {
    TImageDoc doc;
    explicit Before(bool legacy)
    {
        doc.SetLegacyBitmap(legacy);
        doc.SetImage(Pattern(31, 23));
        doc.SetSelection(QRegion(3, 4, 10, 6) + QRegion(12, 12, 5, 5));
    }
};

void ExpectGoodFileStillLoads(TImageDoc& doc)
{
    const QByteArray good = EncodeJpeg(Pattern(26, 14));
    ASSERT_TRUE(WriteFile(QStringLiteral("good.jpg"), good));
    ASSERT_TRUE(doc.IO()->LoadFromFile(QStringLiteral("good.jpg"), true));
    EXPECT_EQ(doc.ImgBitmap().Width(), 26);
    EXPECT_EQ(doc.ImgBitmap().Height(), 14);
    EXPECT_TRUE(doc.ImgBitmap().SameRows(TurboDecode(good)));
}

class LoaderTable : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(LoaderTable, OutcomeAsStated)
{
    const Row& row = Rows()[std::get<0>(GetParam())];
    const bool legacy = std::get<1>(GetParam());
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QString::fromLatin1(row.fileName), row.make()));

    Before before(legacy);
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    bool loaded = false;
    QString message;
    try {
        loaded = doc.IO()->LoadFromFile(QString::fromLatin1(row.fileName), true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }

    EXPECT_EQ(doc.LegacyBitmap(), legacy);
    switch (row.expect) {
    case Expect::Loads: {
        ASSERT_TRUE(loaded) << message.toStdString();
        const TImgBitmap& got = doc.ImgBitmap();
        ASSERT_EQ(got.Width(), row.width);
        ASSERT_EQ(got.Height(), row.height);
        EXPECT_TRUE(PaddingIsZero(got));
        if (row.reference) {
            const TImgBitmap expected = row.reference(doc.Background());
            ASSERT_EQ(expected.Width(), row.width);
            if (row.tolerance == 0)
                EXPECT_TRUE(got.SameRows(expected));
            else
                EXPECT_LE(MaxDifference(got, expected), row.tolerance);
        }
        break;
    }
    case Expect::Refused:
    case Expect::Throws:
        EXPECT_FALSE(loaded);
        EXPECT_EQ(message, QString::fromUtf8(row.message));
        EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
        EXPECT_EQ(doc.Selection(), selection);
        break;
    }
    ExpectGoodFileStillLoads(doc);
}

std::string RowName(const ::testing::TestParamInfo<LoaderTable::ParamType>& info)
{
    return std::string(Rows()[std::get<0>(info.param)].name) + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
}

std::vector<std::size_t> RowIndices()
{
    std::vector<std::size_t> v(Rows().size());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderTable, ::testing::Combine(::testing::ValuesIn(RowIndices()), ::testing::Bool()),
                         RowName);

// Names the system can't open, even for root: each raises the exact "Cannot open file" message.
struct OpenFailure {
    const char* name;
    std::function<QString()> make; // creates the obstacle, returns the name to load
    const char* systemText;
};

class CannotOpen : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

const std::vector<OpenFailure>& OpenFailures()
{
    static const std::vector<OpenFailure> rows = {
        {"Missing", [] { return QStringLiteral("timg.jpg"); }, "No such file or directory"},
        {"Directory", [] { QDir().mkdir(QStringLiteral("timg.jpg")); return QStringLiteral("timg.jpg"); },
         "Is a directory"},
        {"DanglingSymlink",
         [] { QFile::link(QStringLiteral("nowhere.jpg"), QStringLiteral("timg.jpg")); return QStringLiteral("timg.jpg"); },
         "No such file or directory"},
        {"SymlinkLoop",
         [] { (void)::symlink("timg.jpg", "timg.jpg"); return QStringLiteral("timg.jpg"); },
         "Too many levels of symbolic links"},
        {"NameTooLong", [] { return QString(300, QLatin1Char('x')) + QStringLiteral(".jpg"); }, "File name too long"},
        {"Fifo", [] { (void)::mkfifo("timg.jpg", 0600); return QStringLiteral("timg.jpg"); },
         "No such device or address"},
        {"NotADirectoryOnTheWay",
         [] { WriteFile(QStringLiteral("plain"), "x"); return QStringLiteral("plain/timg.jpg"); }, "Not a directory"},
    };
    return rows;
}

TEST_P(CannotOpen, RaisesTheMessageAndKeepsTheImage)
{
    const OpenFailure& row = OpenFailures()[std::get<0>(GetParam())];
    ScopedWorkingDir dir;
    const QString name = row.make();
    Before before(std::get<1>(GetParam()));
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    QString message;
    try {
        doc.IO()->LoadFromFile(name, true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }
    const QString path = QDir::currentPath() + QLatin1Char('/') + name;
    EXPECT_EQ(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLatin1(row.systemText)));
    EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
    EXPECT_EQ(doc.Selection(), selection);
    ExpectGoodFileStillLoads(doc);
}

INSTANTIATE_TEST_SUITE_P(Names, CannotOpen,
                         ::testing::Combine(::testing::Range<std::size_t>(0, OpenFailures().size()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(OpenFailures()[std::get<0>(info.param)].name)
                                 + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
                         });

} // namespace
