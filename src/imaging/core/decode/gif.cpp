// GIF through giflib, from memory, record by record: the first frame on its logical screen.

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

#include <array>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace decode::detail {

namespace {

struct GifSource {
    const GifByteType* data;
    std::size_t size;
    std::size_t at;
};

int GifRead(GifFileType* gif, GifByteType* out, int count)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    const std::size_t n = std::min(std::size_t(std::max(count, 0)), src->size - src->at);
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
    return int(n);
}

struct GifDecoder {
    GifSource source{};
    GifFileType* gif = nullptr;

    explicit GifDecoder(const QByteArray& data)
    {
        source.data = reinterpret_cast<const GifByteType*>(data.constData());
        source.size = std::size_t(data.size());
        int error = 0;
        gif = DGifOpen(&source, GifRead, &error);
    }
    ~GifDecoder()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;
};

// The first frame's descriptor, with the transparent index the Graphic Control Extension before it
// names (-1: none). False when the records end, or break, before a frame.
bool FindFirstFrame(GifFileType* gif, int& transparent)
{
    transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE)
            return false; // the trailer, or no record at all
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparent = (block[1] & 1) ? block[4] : -1;
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return false;
    }
}

// Whether the first frame's LZW codes, from its first sub-block at `at`, are a valid LZW stream
// up to the frame's last pixel, the point where giflib stops decoding and reads the remaining
// sub-blocks through. giflib takes some invalid streams and makes up their pixels: a code past the
// next free table entry is decoded as if it were that entry. Refused here: a code past the next
// free entry; a first code (at the start or after a clear) that is not a literal; the end code or
// the block terminator before the last pixel. A table left full without a clear is valid: its codes
// stay 12 bits and define nothing. Codes are read at giflib's widths; no strings are built, only
// each entry's length is kept, to count the pixels.
bool LzwIsValid(const QByteArray& data, qsizetype at, int minBits, qint64 pixels)
{
    if (minBits < 0 || minBits > 8)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
    const qsizetype size = data.size();
    const int clear = 1 << minBits, end = clear + 1;
    constexpr int kTable = 4096;
    // giflib's width: it counts every code read from the clear code on (`running`), and widens the
    // codes once that count passes the largest code the current width holds.
    int running = end + 1, bits = minBits + 1, widest = 1 << bits;
    int defined = clear + 2; // the entry the next code defines, once there is a previous one
    bool first = true;
    int last = 0;
    std::array<std::uint16_t, kTable> length; // pixels each code yields
    std::fill_n(length.begin(), clear, std::uint16_t(1));
    qint64 count = 0;
    std::uint32_t acc = 0;
    int accBits = 0;
    qsizetype blockLeft = 0;
    while (count < pixels) {
        while (accBits < bits) {
            if (at >= size)
                return false;
            if (blockLeft == 0) {
                blockLeft = p[at++];
                if (blockLeft == 0)
                    return false; // the terminator before the last pixel
                continue;
            }
            acc |= std::uint32_t(p[at++]) << accBits;
            accBits += 8;
            --blockLeft;
        }
        const int code = int(acc & ((1u << bits) - 1));
        acc >>= bits;
        accBits -= bits;
        if (running < kTable + 1 && ++running > widest && bits < 12) {
            widest <<= 1;
            ++bits;
        }
        if (code == clear) {
            running = end + 1;
            bits = minBits + 1;
            widest = 1 << bits;
            defined = clear + 2;
            first = true;
            continue;
        }
        if (code == end)
            return false;
        if (first) {
            if (code >= clear)
                return false; // not a literal
            first = false;
        } else {
            if (code > defined)
                return false;
            if (defined < kTable)
                length[std::size_t(defined++)] = std::uint16_t(length[std::size_t(last)] + 1);
        }
        count += length[std::size_t(code)];
        last = code;
    }
    return true;
}

} // namespace

QSize GifDeclaredSize(const QByteArray& data)
{
    if (data.size() < 10)
        return {};
    const int width = int(Le16(data, 6)), height = int(Le16(data, 8));
    if (width == 0 || height == 0)
        return {};
    return QSize(width, height);
}

bool DecodeGif(const QByteArray& data, TImgBitmap& out, QColor background)
{
    GifDecoder d(data);
    GifFileType* gif = d.gif;
    if (!gif)
        return false;
    int transparent = -1;
    if (!FindFirstFrame(gif, transparent))
        return false;
    const GifImageDesc& frame = gif->Image;
    const qint64 screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    const qint64 left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    // The frame must lie on the logical screen: the screen is the picture's size.
    if (width <= 0 || height <= 0 || left + width > screenWidth || top + height > screenHeight)
        return false;
    // Without a colour table the pixels' colours are not in the file.
    const ColorMapObject* table = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!table || !table->Colors || table->ColorCount <= 0)
        return false;
    limits::CheckImageSize(screenWidth, screenHeight);
    // giflib has just read the frame's minimum code size; its sub-blocks follow.
    if (d.source.at < 1
        || !LzwIsValid(data, qsizetype(d.source.at), quint8(data[qsizetype(d.source.at) - 1]), width * height))
        return false;

    // B, G, R for every index; an index past the table refuses the file, a transparent one is the
    // background.
    kernels::IndexColours colours;
    for (int i = 0; i < std::min(table->ColorCount, 256); ++i) {
        const GifColorType& c = table->Colors[i];
        colours.Set(unsigned(i), c.Blue, c.Green, c.Red);
    }
    if (transparent >= 0)
        colours.Set(unsigned(transparent), std::uint8_t(background.blue()), std::uint8_t(background.green()),
                    std::uint8_t(background.red()));

    TImgBitmap decoded(out.Storage());
    decoded.ResizeForOverwrite(int(screenWidth), int(screenHeight));
    if (width < screenWidth || height < screenHeight)
        decoded.Fill(background);
    std::vector<GifByteType> line(static_cast<std::size_t>(width));
    // Interlaced frames store rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = frame.Interlace ? kStep[pass] : 1;
        for (qint64 y = frame.Interlace ? kStart[pass] : 0; y < height; y += step) {
            std::uint8_t* row = decoded.ScanLine(int(top + y)) + 3 * left;
            PrefetchForWriting(row, 3 * std::size_t(width));
            // The codes are valid up to the last pixel (checked above); after it, giflib reads
            // through the frame's remaining sub-blocks.
            if (DGifGetLine(gif, line.data(), int(width)) == GIF_ERROR)
                return false;
            if (!MapIndexRow(colours, line.data(), row, std::size_t(width)))
                return false;
        }
    }
    out.Swap(decoded);
    return true;
}

} // namespace decode::detail
