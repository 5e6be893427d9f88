// Files that are no picture, pictures of other formats under the JPEG's name (the content decides),
// and formats the loader does not take, whole and valid.

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QByteArray>
#include <QImage>

#include <deque>
#include <string>

using namespace testimages;

namespace loadertable {

namespace {

// Left half opaque pattern, right half fully transparent.
QImage HalfTransparent(int w, int h)
{
    // ARGB32 keeps colour and alpha apart, without premultiplying, so the pixels set below hold
    // the colour 9, 99, 199 even at alpha 0. A loader that dropped the alpha instead of blending
    // would show that colour, which differs from the reference.
    QImage image = ToQImage(Pattern(w, h)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixel(x, y, qRgba(9, 99, 199, 0));
    return image;
}

// What HalfTransparent must look like once laid over the background: the pattern on the left, the
// plain background on the right. Both split at w / 2, so a change to one split must be made in the
// other; at width 10 the columns 5 to 9 are replaced.
TImgBitmap HalfTransparentReference(int w, int h, QColor background)
{
    TImgBitmap out = Pattern(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            // A pixel takes three bytes in blue, green, red order, hence the step of 3 * x and the
            // reversed order of the assignments.
            std::uint8_t* p = out.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(background.blue());
            p[1] = std::uint8_t(background.green());
            p[2] = std::uint8_t(background.red());
        }
    return out;
}

// A picture in a format the loader does not accept, as Qt writes it.
QByteArray InQtFormat(const char* format)
{
    // The size is fixed here, so a row that loads this picture has to state 16 x 12 and compare
    // with Pattern(16, 12).
    return EncodeQt(Pattern(16, 12), format);
}

} // namespace

// The makers are lambdas, so a row's bytes are built when its maker is called and not while the
// table is put together. Refused rows give neither size nor reference, as there is no picture to
// compare.
std::vector<Row> NotAPictureRows()
{
    std::vector<Row> r;
    r.push_back({.name = "EmptyFile", .make = [] { return QByteArray(); }, .expect = Expect::Refused});
    r.push_back({.name = "GarbageBytes", .make = [] { return Garbage(4096); }, .expect = Expect::Refused});
    // The text begins with a picture's file name, which must not count as a sign of a picture: the
    // bytes decide.
    r.push_back({.name = "TextFile",
                 .make = [] { return QByteArray("timg.jpg\nThis is not a picture.\n"); },
                 .expect = Expect::Refused});
    return r;
}

std::vector<Row> ByContentRows()
{
    std::vector<Row> r;
    // PNG is lossless, so the pattern itself serves as the exact reference.
    r.push_back({.name = "PngNamedJpg",
                 .make = [] { return EncodeQt(Pattern(13, 11), "png"); },
                 .expect = Expect::Loads,
                 .width = 13,
                 .height = 11,
                 .reference = [](QColor) { return Pattern(13, 11); }});
    // At three bytes a pixel a row of 7 pixels takes 21 bytes, which is no multiple of four, so a
    // mistake over row padding would show as a shifted picture.
    r.push_back({.name = "BmpNamedJpg",
                 .make = [] { return EncodeQt(Pattern(7, 9), "bmp"); },
                 .expect = Expect::Loads,
                 .width = 7,
                 .height = 9,
                 .reference = [](QColor) { return Pattern(7, 9); }});
    // The -1 tells the reference that no index is transparent, matching the encoder call that
    // names none.
    r.push_back({.name = "GifNamedJpg",
                 .make = [] { return writers::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6)); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = [](QColor bg) { return GifReference(9, 6, -1, bg); }});
    // Index 3 goes to both the encoder and the reference. The two must agree, or the background
    // would be expected at the wrong pixels.
    r.push_back({.name = "GifWithTransparency",
                 .make = [] { return writers::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6), 3); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = [](QColor bg) { return GifReference(9, 6, 3, bg); }});
    r.push_back({.name = "PngWithAlpha",
                 .make = [] { return EncodeQImage(HalfTransparent(10, 4), "png"); },
                 .expect = Expect::Loads,
                 .width = 10,
                 .height = 4,
                 .reference = [](QColor bg) { return HalfTransparentReference(10, 4, bg); }});
    // The reverse case: a JPEG under a PNG's name. JPEG is lossy, so the reference is derived from
    // the same Baseline maker and not from a pattern.
    r.push_back({.name = "JpegNamedPng",
                 .make = Baseline,
                 .expect = Expect::Loads,
                 .width = 48,
                 .height = 40,
                 .reference = SameAsTurbo(Baseline),
                 .fileName = "timg.png"});
    return r;
}

std::vector<Row> OtherFormatRows()
{
    std::vector<Row> r;
    // Formats left out of the accepted list, whole and valid, by content and by their own name.
    for (const char* format : {"xbm", "xpm", "wbmp"}) {
        // The rows are handed c_str() pointers into these strings. Being static, the deque
        // outlives the call, and its push_back leaves earlier elements in place, where a growing
        // vector would move them and break the pointers.
        static std::deque<std::string> names;
        names.push_back(std::string("NotAccepted_") + format);
        r.push_back(
            {.name = names.back().c_str(), .make = [format] { return InQtFormat(format); }, .expect = Expect::Refused});
    }
    // An icon holding a PNG (made by hand: Qt's icon writer leaves bytes of its file unset):
    // icons are accepted, the PNG entry shows.
    r.push_back({.name = "IcoOfAPngByHand",
                 .make =
                     [] {
                         // The PNG's size is needed for the icon entry below, so it is encoded
                         // first.
                         const QByteArray png = EncodeQt(Pattern(16, 12), "png");
                         // Six bytes of icon header (reserved, type 1, one image), then the first
                         // eight of the entry: 16 wide, 12 high, no colour count, a reserved byte,
                         // 1 plane, 32 bits. The explicit length of 14 is needed because the
                         // string holds zero bytes.
                         QByteArray ico("\0\0\1\0\1\0\x10\x0C\0\0\1\0\x20\0", 14);
                         // The entry ends with the image's size and offset, each four bytes, low
                         // byte first. 14 + 8 = 22, so the offset points right behind the entry,
                         // where the PNG is appended.
                         for (quint32 v : {quint32(png.size()), 22u})
                             for (int i = 0; i < 4; ++i)
                                 ico.append(char((v >> (8 * i)) & 0xFF));
                         return ico + png;
                     },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor) { return Pattern(16, 12); }});
    // Qt's own TIFF writer, by content and by the file's name.
    r.push_back({.name = "TiffFromQt",
                 .make = [] { return InQtFormat("tiff"); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor) { return Pattern(16, 12); }});
    // The same bytes as in the row before under a matching name, so that a choice made by name is
    // covered too.
    r.push_back({.name = "TiffByItsName",
                 .make = [] { return InQtFormat("tiff"); },
                 .expect = Expect::Loads,
                 .width = 16,
                 .height = 12,
                 .reference = [](QColor) { return Pattern(16, 12); },
                 .fileName = "timg.tif"});
    // The MNG reader loops as often as the file asks: 2^31 times here, around nothing.
    r.push_back(
        {.name = "MngEndlessLoop", .make = [] { return writers::MngLoop(0x7FFFFFFF); }, .expect = Expect::Refused});
    r.push_back({.name = "MngEndlessLoopByItsName",
                 .make = [] { return writers::MngLoop(0x7FFFFFFF); },
                 .expect = Expect::Refused,
                 .fileName = "timg.mng"});
    r.push_back({.name = "Xbm4000x4000With300Bytes",
                 .make =
                     [] {
                         // At one bit a pixel, 4000 x 4000 needs 500 bytes a row and 2,000,000 in
                         // all; the 300 that follow do not fill even the first row.
                         QByteArray x("#define t_width 4000\n#define t_height 4000\nstatic char t_bits[] = {\n");
                         for (int i = 0; i < 300; ++i)
                             x += "0x5a, ";
                         return x + "};\n";
                     },
                 .expect = Expect::Refused});

    return r;
}

} // namespace loadertable
