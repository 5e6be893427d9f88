// GIF: cut files, LZW data that must yield every pixel of a frame on the logical screen, frames at
// and past the screen's edges, colour tables at their edge, and files cut anywhere through giflib.

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "support/testimages.h"
#include "support/writers/bmp.h"
#include "support/writers/gif.h"
#include "support/writers/jpeg.h"
#include "support/writers/png.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <deque>
#include <string>

using namespace testimages;

namespace loadertable {

namespace {

// A picture with runs, so that LZW codes grow to 12 bits and the table fills and is cleared.
std::vector<unsigned char> GifRuns(int w, int h)
{
    // The % 4 keeps each index within a four-colour palette. For example x = 8, y = 5 gives 1 + 3
    // + 1 = 5, which becomes index 1.
    std::vector<unsigned char> indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.push_back(std::uint8_t(((x / 7) + (y / 5) * 3 + (x * y) % 3) % 4));
    return indices;
}

// Draws indices in row order, the order in which GifRuns produces them. Nothing is checked here:
// `indices` must hold at least w * h values, and each must be below the palette's size.
TImgBitmap IndexReference(int w, int h, const std::vector<unsigned char>& indices, const std::vector<QColor>& palette)
{
    TImgBitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            PutColour(out, x, y, palette[indices[std::size_t(y * w + x)]]);
    return out;
}

// A GIF of 60 x 40 whose LZW data spans several sub-blocks.
QByteArray GifOfSubBlocks()
{
    // The code size 2 is passed twice, once for the file's own field and once for the encoder, and
    // the two must match: a reader takes its first code width, 3 bits, from the field.
    return writers::GifWithData(60, 40, 0, 0, 60, 40, kGifPalette, 2, writers::GifLzw(GifRuns(60, 40), 2));
}

// Where the image data starts in a GifWithData file of a 4-colour global table.
constexpr int kGifDataAt = 13 + 12 + 10 + 1;

// The file cut after `blocks` of its LZW sub-blocks.
QByteArray GifCutAfterSubBlocks(const QByteArray& gif, int blocks)
{
    // That is byte 36: 13 bytes of signature and screen descriptor, 12 of colour table, 10 of
    // image descriptor and 1 of code size. It holds the length of the first sub-block, so this
    // works for files with a four-colour table and nothing in between.
    qsizetype at = kGifDataAt;
    // A sub-block is a length byte and that many bytes of data. The cast matters where char is
    // signed: a length of 255 would otherwise read as -1 and the walk would stand still. `blocks`
    // must not exceed what GifSubBlocks counts.
    for (int i = 0; i < blocks; ++i)
        at += 1 + quint8(gif[at]);
    // The cut falls before the next length byte, so even with all sub-blocks kept the zero
    // terminator is gone.
    return gif.left(at);
}

// Counts by walking from length to length until the zero that ends the data. The file must be
// whole, since without that zero the walk would run past its end.
int GifSubBlocks(const QByteArray& gif)
{
    int n = 0;
    for (qsizetype at = kGifDataAt; quint8(gif[at]) != 0; at += 1 + quint8(gif[at]))
        ++n;
    return n;
}

// A frame of GifIndices(width, height) at (left, top) on a screen of its own size.
QByteArray GifFrameOn(QSize screen, QRect frame)
{
    // The indices are made for the frame's size, not the screen's, so the data is complete
    // wherever the frame lies. Whether the frame fits is left unchecked on purpose of use: the
    // refused rows need frames that do not.
    return writers::GifWithData(screen.width(), screen.height(), frame.x(), frame.y(), frame.width(), frame.height(),
                                kGifPalette, 2, writers::GifLzw(GifIndices(frame.width(), frame.height()), 2));
}

// An 8 x 5 GIF of code size 3 whose global table holds 1 << tableBits colours: every pixel index
// 0 but one, which has `index`.
std::vector<unsigned char> GifOneIndex(int index)
{
    // 40 is 8 x 5, and position 17 is column 1 of row 2, as 2 * 8 + 1 = 17. `index` must stay
    // below 8 to be a literal at code size 3.
    std::vector<unsigned char> px(40, 0);
    px[17] = std::uint8_t(index);
    return px;
}
QByteArray GifTableOf(int tableBits, int index)
{
    // Code size 3 gives the file a table of eight colours, which is then cut down to the size
    // asked for while the LZW data stays as it is.
    QByteArray g = writers::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, writers::GifLzw(GifOneIndex(index), 3));
    // The low three bits of byte 10 hold the table's size as n, meaning 2 to the power n + 1
    // colours. For tableBits 2 they become 1, which stands for 4 colours; the mask keeps the other
    // flags.
    g[10] = char((quint8(g[10]) & 0xF8) | (tableBits - 1));
    // The surplus entries have to go as well, or a reader would take them for the next block. With
    // tableBits 1, two colours stay and 18 bytes are removed from offset 19; with tableBits 2, 12
    // bytes from offset 25.
    return g.remove(13 + 3 * (1 << tableBits), 3 * (8 - (1 << tableBits)));
}

// That frame's pixels, and the background on the rest of the screen.
TImgBitmap GifFrameReference(QSize screen, QRect frame, QColor background)
{
    TImgBitmap out(screen.width(), screen.height());
    // Drawn at the frame's own size, with no transparent index, and moved to its place below.
    const TImgBitmap pixels = GifReference(frame.width(), frame.height(), -1, background);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            // Subtracting the frame's corner turns a screen position into one inside the frame.
            // QRect::contains counts the edges as inside, so a frame at x = 2 of width 2 covers
            // columns 2 and 3.
            const std::uint8_t* p =
                frame.contains(x, y) ? pixels.ScanLine(y - frame.y()) + 3 * (x - frame.x()) : nullptr;
            // The bytes lie as blue, green, red, while QColor takes red first. Outside the frame p
            // is null and the background is used.
            PutColour(out, x, y, p ? QColor(p[2], p[1], p[0]) : background);
        }
    return out;
}

} // namespace

std::vector<Row> GifCutShortRows()
{
    std::vector<Row> r;
    r.push_back({.name = "GifCutShort",
                 .make =
                     [] {
                         // The file is built first so that the cut follows its real size and not a
                         // fixed number.
                         const QByteArray gif = writers::EncodeGif(40, 30, kGifPalette, GifIndices(40, 30));
                         return CutAt(gif, gif.size() / 2);
                     },
                 .expect = Expect::Refused});
    return r;
}

std::vector<Row> GifFrameRows()
{
    std::vector<Row> r;
    // GIF: the LZW data must yield every pixel of a frame that lies on the logical screen.
    r.push_back({.name = "GifLzwWithFullTable",
                 .make =
                     [] {
                         // 60,000 pixels, far more than the 4096 entries an LZW table can hold, so
                         // this covers the long way through a decoder with data that is valid.
                         return writers::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(300, 200), 2));
                     },
                 .expect = Expect::Loads,
                 .width = 300,
                 .height = 200,
                 .reference = [](QColor) { return IndexReference(300, 200, GifRuns(300, 200), kGifPalette); }});
    r.push_back({.name = "GifLzwEndsAfterATenth",
                 .make =
                     [] {
                         // The last argument stops the data after 6,000 of the frame's 60,000
                         // pixels.
                         return writers::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(300, 200), 2, 300 * 20));
                     },
                 .expect = Expect::Refused});
    // fuzz_loader: asked for PNG, Qt's reader took a GIF with its own GIF reader, past every
    // check of ours.
    for (const char* name : {"timg.png", "timg.bmp"})
        r.push_back({.name = name[5] == 'p' ? "GifCutShortNamedPng" : "GifCutShortNamedBmp",
                     .make =
                         [] {
                             // The same bytes as in GifLzwEndsAfterATenth; what changes is the
                             // file name, which must not change the outcome.
                             return writers::GifWithData(300, 200, 0, 0, 300, 200, kGifPalette, 2,
                                                         writers::GifLzw(GifRuns(300, 200), 2, 300 * 20));
                         },
                     .expect = Expect::Refused,
                     .fileName = name});
    // The counterpart of the two rows above: a whole GIF under a PNG's name loads, so those are
    // refused for their missing data and not for the name.
    r.push_back({.name = "GifNamedPng",
                 .make = [] { return writers::EncodeGif(9, 6, kGifPalette, GifIndices(9, 6)); },
                 .expect = Expect::Loads,
                 .width = 9,
                 .height = 6,
                 .reference = [](QColor bg) { return GifReference(9, 6, -1, bg); },
                 .fileName = "timg.png"});
    r.push_back({.name = "GifFrameLargerThanScreenWithAlmostNoData",
                 .make =
                     [] {
                         // The frame claims 16,000,000 pixels while the data yields 256. A loader
                         // that trusted the claim would reserve memory for a picture the file
                         // cannot fill.
                         return writers::GifWithData(16, 16, 0, 0, 4000, 4000, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(16, 16), 2));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifFrameOffTheScreen",
                 .make =
                     [] {
                         // The data is complete for 20 x 20 pixels, so the position alone is at
                         // fault: the frame spans columns and rows 10 to 29, and the screen ends
                         // at 19.
                         return writers::GifWithData(20, 20, 10, 10, 20, 20, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(20, 20), 2));
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifFrameInsideLargerScreen",
                 .make =
                     [] {
                         // The frame covers columns 5 to 14 and rows 4 to 13. The row states the
                         // size of the screen, not that of the frame, and gives no reference for
                         // the pixels.
                         return writers::GifWithData(30, 20, 5, 4, 10, 10, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(10, 10), 2));
                     },
                 .expect = Expect::Loads,
                 .width = 30,
                 .height = 20});
    // Codes are read from the low bits up, three bits each here, so C4 01 begins with 4, 0 and 7.
    // 4 is the clear code at code size 2 and 0 a literal; the highest code that may follow is 6,
    // the entry about to be defined.
    r.push_back({.name = "GifCodeBeyondTable",
                 .make =
                     [] {
                         // Clear, a literal, then code 30 while the table's next code is 6.
                         return writers::GifWithData(4, 4, 0, 0, 4, 4, kGifPalette, 2, QByteArray("\xC4\x01", 2));
                     },
                 .expect = Expect::Refused});
    // No pixel is missing, since a frame of 0 x 0 asks for none, so a count of decoded pixels
    // would not catch this; the empty size itself has to be refused.
    r.push_back({.name = "GifEmptyFrame",
                 .make = [] { return writers::GifWithData(4, 4, 0, 0, 0, 0, kGifPalette, 2, writers::GifLzw({}, 2)); },
                 .expect = Expect::Refused});
    // Frames smaller than the screen in one direction only, frames on the far edges, and one
    // pixel past them: the screen around a frame shows the background.
    struct GifFrameEdge {
        const char* name;
        // The logical screen, which is also the size of the loaded picture.
        QSize screen;
        // Given as left, top, width, height, so the last column is left + width - 1.
        QRect frame;
        bool loads;
    };
    // The refused frames miss by one pixel: at left 3 and width 2 a frame needs columns 3 and 4,
    // but a screen of 4 ends at column 3. The far corner case, {3, 2, 2, 2} on 5 x 4, ends exactly
    // on column 4 and row 3 and loads.
    static const GifFrameEdge gifFrameEdges[] = {
        {"GifFrameFullWidthTopHalf", {2, 4}, {0, 0, 2, 2}, true},
        {"GifFrameFullWidthBottomHalf", {2, 4}, {0, 2, 2, 2}, true},
        {"GifFrameFullHeightLeftHalf", {4, 2}, {0, 0, 2, 2}, true},
        {"GifFrameFullHeightRightHalf", {4, 2}, {2, 0, 2, 2}, true},
        {"GifFrameFullWidthMiddleRows", {5, 7}, {0, 3, 5, 2}, true},
        {"GifFrameFullHeightMiddleColumns", {7, 5}, {2, 0, 3, 5}, true},
        {"GifFrameInTheFarCorner", {5, 4}, {3, 2, 2, 2}, true},
        {"GifFrameOnePastTheRightEdge", {4, 2}, {3, 0, 2, 2}, false},
        {"GifFrameOnePastTheBottomEdge", {2, 4}, {0, 3, 2, 2}, false},
        {"GifFrameOneTallerThanTheScreen", {16, 16}, {0, 0, 16, 17}, false},
        {"GifFrameOfNoRows", {4, 4}, {0, 0, 4, 0}, false},
        {"GifFrameOfNoColumns", {4, 4}, {0, 0, 0, 4}, false},
    };
    for (const GifFrameEdge& e : gifFrameEdges) {
        // Both branches use the same maker; they are apart because a refused row has no size and
        // no reference to give. The lambdas capture `e` by value, so they do not depend on the
        // loop variable.
        if (e.loads)
            r.push_back({.name = e.name,
                         .make = [e] { return GifFrameOn(e.screen, e.frame); },
                         .expect = Expect::Loads,
                         .width = e.screen.width(),
                         .height = e.screen.height(),
                         .reference = [e](QColor bg) { return GifFrameReference(e.screen, e.frame, bg); }});
        else
            r.push_back(
                {.name = e.name, .make = [e] { return GifFrameOn(e.screen, e.frame); }, .expect = Expect::Refused});
    }
    // The colour table at its edge: the first index past it refused, the last one loaded.
    for (const int tableBits : {1, 2}) {
        // The deque keeps its strings in place when it grows. That matters here because the second
        // push_back of a pass comes while the first name's pointer is already in use.
        static std::deque<std::string> names;
        const int count = 1 << tableBits;
        names.push_back("GifTableOf" + std::to_string(count) + "IndexAtTheCount");
        // Index `count` is the first without a colour: 2 in a table of two, 4 in a table of four.
        // Both still fit code size 3, so the LZW data is valid and the table's size is the reason
        // to refuse.
        r.push_back({.name = names.back().c_str(),
                     .make = [=] { return GifTableOf(tableBits, count); },
                     .expect = Expect::Refused});
        names.push_back("GifTableOf" + std::to_string(count) + "LastIndex");
        // The cut keeps the table's leading entries, so the full palette still gives the right
        // colour for index 1 or 3.
        r.push_back({.name = names.back().c_str(),
                     .make = [=] { return GifTableOf(tableBits, count - 1); },
                     .expect = Expect::Loads,
                     .width = 8,
                     .height = 5,
                     .reference = [=](QColor) { return IndexReference(8, 5, GifOneIndex(count - 1), kGifPalette); }});
    }

    return r;
}

std::vector<Row> GifRows()
{
    std::vector<Row> r;
    // GIF through giflib: cut anywhere, no colour table, an index past the table.
    r.push_back({.name = "GifOfSubBlocks",
                 .make = GifOfSubBlocks,
                 .expect = Expect::Loads,
                 .width = 60,
                 .height = 40,
                 .reference = [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
    r.push_back({.name = "Gif87aNamedJpg",
                 .make =
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         // Byte 4 is the second digit of the version in the signature, so this
                         // turns it into GIF87a, the older of the two versions of the format.
                         g[4] = '7';
                         return g;
                     },
                 .expect = Expect::Loads,
                 .width = 60,
                 .height = 40,
                 .reference = [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
    r.push_back({.name = "Gif88aMagic",
                 .make =
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         // GIF88a is no version of the format. The rest of the file is unchanged,
                         // so the signature alone must lead to the refusal.
                         g[4] = '8';
                         return g;
                     },
                 .expect = Expect::Refused});
    // Eight of the 13 leading bytes: the signature and the screen's width are there, its height is
    // not.
    r.push_back({.name = "GifCutInHeader", .make = [] { return GifOfSubBlocks().left(8); }, .expect = Expect::Refused});
    // The table is left with one whole colour and two bytes of the second.
    r.push_back({.name = "GifCutInColourTable",
                 .make = [] { return GifOfSubBlocks().left(13 + 5); },
                 .expect = Expect::Refused});
    // Six of the descriptor's ten bytes remain: the separator, left, top and the low byte of the
    // width.
    r.push_back({.name = "GifCutInImageDescriptor",
                 .make = [] { return GifOfSubBlocks().left(13 + 12 + 6); },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifCutAfterFirstSubBlock",
                 .make = [] { return GifCutAfterSubBlocks(GifOfSubBlocks(), 1); },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifCutAfterHalfTheSubBlocks",
                 .make =
                     [] {
                         // Kept in a variable because the count and the cut both need the same
                         // bytes.
                         const QByteArray g = GifOfSubBlocks();
                         return GifCutAfterSubBlocks(g, GifSubBlocks(g) / 2);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifCutAt60Percent",
                 .make =
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         // Unlike the cuts above, this one takes no account of where sub-blocks
                         // begin. Multiplying before dividing keeps the integer arithmetic from
                         // rounding the share down to zero.
                         return g.left(g.size() * 6 / 10);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifCutBeforeBlockTerminator",
                 .make =
                     [] {
                         // All the LZW data is kept, but the zero that closes the sub-blocks and
                         // the trailer are gone. Compare GifWithoutTrailer, where the zero is
                         // present and the file loads.
                         const QByteArray g = GifOfSubBlocks();
                         return GifCutAfterSubBlocks(g, GifSubBlocks(g));
                     },
                 .expect = Expect::Refused});
    // Every pixel and the terminator are there; only the trailer is missing.
    r.push_back({.name = "GifWithoutTrailer",
                 .make =
                     [] {
                         const QByteArray g = GifOfSubBlocks();
                         return g.left(g.size() - 1);
                     },
                 .expect = Expect::Loads,
                 .width = 60,
                 .height = 40,
                 .reference = [](QColor) { return IndexReference(60, 40, GifRuns(60, 40), kGifPalette); }});
    r.push_back({.name = "GifWithoutColourTable",
                 .make =
                     [] {
                         QByteArray g = GifOfSubBlocks();
                         // The top bit of byte 10 says that a global table follows. Clearing it
                         // and removing the 12 table bytes belong together: with the bytes left
                         // in, a reader would look for a block in the middle of the colours.
                         g[10] = char(quint8(g[10]) & 0x7F);
                         return g.remove(13, 12);
                     },
                 .expect = Expect::Refused});
    r.push_back({.name = "GifIndexPastTheTable",
                 .make =
                     [] {
                         // The other 39 pixels use index 1, which has a colour, so the single
                         // pixel below decides the result.
                         std::vector<unsigned char> px(40, 1);
                         px[17] = 6; // a code size of 3 with a table of 4 colours
                         QByteArray g = writers::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, writers::GifLzw(px, 3));
                         // GifWithData sizes the table from the code size: shrink it to 4 colours.
                         g[10] = char((quint8(g[10]) & 0xF8) | 1);
                         // Entries five to eight start at offset 25; with their 12 bytes gone, the
                         // image descriptor follows the four remaining colours directly.
                         return g.remove(13 + 12, 12);
                     },
                 .expect = Expect::Refused});
    // The same index, when the control extension names it transparent: it needs no colour.
    r.push_back({.name = "GifTransparentIndexPastTheTable",
                 .make =
                     [] {
                         std::vector<unsigned char> px(40, 1);
                         px[17] = 6;
                         QByteArray g = writers::GifWithData(8, 5, 0, 0, 8, 5, kGifPalette, 3, writers::GifLzw(px, 3));
                         g[10] = char((quint8(g[10]) & 0xF8) | 1);
                         // The extension goes between table and image descriptor, as it applies to
                         // the image after it. Its bytes are the introducer 21 F9, a length of 4,
                         // the transparency flag, two bytes of delay, index 6 and a terminator.
                         // The length 8 is explicit because of the zeros inside.
                         return g.remove(13 + 12, 12).insert(13 + 12, QByteArray("\x21\xF9\x04\x01\0\0\x06\0", 8));
                     },
                 .expect = Expect::Loads,
                 .width = 8,
                 .height = 5,
                 .reference =
                     [](QColor bg) {
                         // The reference starts from index 1 everywhere, because looking up 6 in
                         // the palette would read past its end.
                         TImgBitmap out = IndexReference(8, 5, std::vector<unsigned char>(40, 1), kGifPalette);
                         // Position 17 in a frame 8 wide is column 1 of row 2; being transparent,
                         // it shows the background.
                         PutColour(out, 1, 2, bg);
                         return out;
                     }});
    r.push_back({.name = "GifFrameLargerThanTheScreen",
                 .make =
                     [] {
                         // One column too wide, with data for all 272 pixels, so the refusal
                         // cannot come from missing data. GifFrameOneTallerThanTheScreen covers
                         // the other direction.
                         return writers::GifWithData(16, 16, 0, 0, 17, 16, kGifPalette, 2,
                                                     writers::GifLzw(GifRuns(17, 16), 2));
                     },
                 .expect = Expect::Refused});
    // GIF codes are at most 12 bits wide, and the first codes take one bit more than the code
    // size, so a size of 12 would ask for 13 and must be refused before decoding begins.
    r.push_back(
        {.name = "GifCodeSizeTwelve",
         .make = [] { return writers::GifWithData(4, 4, 0, 0, 4, 4, kGifPalette, 12, QByteArray("\0\0\0\0", 4)); },
         .expect = Expect::Refused});
    return r;
}

} // namespace loadertable
