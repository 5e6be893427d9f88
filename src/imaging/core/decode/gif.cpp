// GIF through giflib, from memory, record by record: the first frame on its logical screen.

#include "imaging/core/decode/formats.h"
#include "imaging/core/decode/target.h"
#include "imaging/core/limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <QtEndian>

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

// Reads one extension through its last sub-block. A Graphic Control Extension sets the transparent
// index (-1: none) of the frame after it. False when the extension breaks off.
bool ReadExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        transparent = (block[1] & 1) ? block[4] : -1;
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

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
        if (!ReadExtension(gif, transparent))
            return false;
    }
}

// The frame must lie on the logical screen: the screen is the picture's size.
bool FrameOnScreen(const GifFileType* gif)
{
    const GifImageDesc& frame = gif->Image;
    const qint64 left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    return width > 0 && height > 0 && left + width <= gif->SWidth && top + height <= gif->SHeight;
}

// The frame's own colour table, else the global one; null without one, as the pixels' colours are
// then not in the file.
const ColorMapObject* FrameColourTable(const GifFileType* gif)
{
    const ColorMapObject* table = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!table || !table->Colors || table->ColorCount <= 0)
        return nullptr;
    return table;
}

// The bits of a frame's sub-blocks, from its first one at `at`, least significant first.
class SubBlockBits {
public:
    SubBlockBits(const QByteArray& data, qsizetype at)
        : p_(reinterpret_cast<const std::uint8_t*>(data.constData()))
        , size_(data.size())
        , at_(at)
    {
    }

    // The next `bits` bits (12 at most); false when the file, or the frame's sub-blocks (the
    // terminator), end first.
    bool Take(int bits, int& value)
    {
        while (accBits_ < bits)
            if (!Load())
                return false;
        value = int(acc_ & ((1u << bits) - 1));
        acc_ >>= bits;
        accBits_ -= bits;
        return true;
    }

private:
    // More bytes into the accumulator (four at once inside a sub-block, as most of a frame's data
    // is), or the next sub-block's length. Called with fewer than 12 bits held.
    bool Load()
    {
        if (blockLeft_ >= 4 && size_ - at_ >= 4) {
            acc_ |= std::uint64_t(qFromLittleEndian<quint32>(p_ + at_)) << accBits_;
            accBits_ += 32;
            at_ += 4;
            blockLeft_ -= 4;
            return true;
        }
        if (at_ >= size_)
            return false;
        if (blockLeft_ == 0) {
            blockLeft_ = p_[at_++];
            return blockLeft_ != 0;
        }
        acc_ |= std::uint64_t(p_[at_++]) << accBits_;
        accBits_ += 8;
        --blockLeft_;
        return true;
    }

    const std::uint8_t* p_;
    qsizetype size_;
    qsizetype at_;
    qsizetype blockLeft_ = 0;
    std::uint64_t acc_ = 0;
    int accBits_ = 0;
};

// LZW decoding without the strings: the code table's state, with each entry's length kept to count
// the pixels, and the code width as giflib reads it.
class LzwState {
public:
    static constexpr int kTable = 4096;
    static constexpr int kInvalid = -1;

    explicit LzwState(int minBits)
        : minBits_(minBits)
        , clear_(1 << minBits)
    {
        std::fill_n(length_.begin(), clear_, std::uint16_t(1));
        Clear();
    }

    int Bits() const { return bits_; }

    // Takes one code: the pixels it yields (0 for the clear code), or kInvalid.
    int Step(int code)
    {
        Widen();
        if (code == clear_) {
            Clear();
            return 0;
        }
        if (code == clear_ + 1)
            return kInvalid; // the end code before the last pixel
        if (!Define(code))
            return kInvalid;
        last_ = code;
        return length_[std::size_t(code)];
    }

private:
    // giflib's width: it counts every code read from the clear code on (`running`), and widens the
    // codes once that count passes the largest code the current width holds.
    void Widen()
    {
        if (running_ < kTable + 1 && ++running_ > widest_ && bits_ < 12) {
            widest_ <<= 1;
            ++bits_;
        }
    }
    void Clear()
    {
        running_ = clear_ + 2;
        bits_ = minBits_ + 1;
        widest_ = 1 << bits_;
        defined_ = clear_ + 2;
        first_ = true;
    }
    // The first code (at the start or after a clear) must be a literal; any later one must be at
    // most the next free entry, which it defines (a full table defines nothing).
    bool Define(int code)
    {
        if (first_) {
            first_ = false;
            return code < clear_;
        }
        if (code > defined_)
            return false;
        if (defined_ < kTable)
            length_[std::size_t(defined_++)] = std::uint16_t(length_[std::size_t(last_)] + 1);
        return true;
    }

    int minBits_, clear_;
    int running_ = 0, bits_ = 0, widest_ = 0;
    int defined_ = 0; // the entry the next code defines, once there is a previous one
    bool first_ = true;
    int last_ = 0;
    std::array<std::uint16_t, kTable> length_; // pixels each code yields
};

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
    SubBlockBits in(data, at);
    LzwState lzw(minBits);
    for (qint64 count = 0; count < pixels;) {
        int code = 0;
        if (!in.Take(lzw.Bits(), code))
            return false;
        const int yields = lzw.Step(code);
        if (yields == LzwState::kInvalid)
            return false;
        count += yields;
    }
    return true;
}

// giflib has just read the frame's minimum code size; its sub-blocks follow.
bool FrameCodesValid(const QByteArray& data, const GifDecoder& d)
{
    const qsizetype at = qsizetype(d.source.at);
    const qint64 pixels = qint64(d.gif->Image.Width) * d.gif->Image.Height;
    return at >= 1 && LzwIsValid(data, at, quint8(data[at - 1]), pixels);
}

// B, G, R for every index of the table; an index past it has no colour, a transparent one is the
// background.
kernels::IndexColours FrameColours(const ColorMapObject& table, int transparent, const Bgr& background)
{
    kernels::IndexColours colours;
    for (int i = 0; i < std::min(table.ColorCount, 256); ++i) {
        const GifColorType& c = table.Colors[i];
        colours.Set(unsigned(i), c.Blue, c.Green, c.Red);
    }
    if (transparent >= 0)
        colours.Set(unsigned(transparent), background.b, background.g, background.r);
    return colours;
}

// The frame's rows from giflib into the picture, in the order the file stores them. False on an
// index without a colour, or when giflib fails.
bool DrawFrame(GifFileType* gif, const kernels::IndexColours& colours, Target& target)
{
    const GifImageDesc& frame = gif->Image;
    const qint64 left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    std::vector<GifByteType> line(static_cast<std::size_t>(width));
    // Interlaced frames store rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = frame.Interlace ? kStep[pass] : 1;
        for (qint64 y = frame.Interlace ? kStart[pass] : 0; y < height; y += step) {
            std::uint8_t* row = target.Row(int(top + y)) + 3 * left;
            PrefetchForWriting(row, 3 * std::size_t(width));
            // The codes are valid up to the last pixel (checked before); after it, giflib reads
            // through the frame's remaining sub-blocks.
            if (DGifGetLine(gif, line.data(), int(width)) == GIF_ERROR)
                return false;
            if (!MapIndexRow(colours, line.data(), row, std::size_t(width)))
                return false;
        }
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
    int transparent = -1;
    if (!gif || !FindFirstFrame(gif, transparent) || !FrameOnScreen(gif))
        return false;
    const ColorMapObject* table = FrameColourTable(gif);
    if (!table)
        return false;
    // Checked before the codes are read and before a pixel is allocated.
    limits::CheckImageSize(gif->SWidth, gif->SHeight);
    if (!FrameCodesValid(data, d))
        return false;

    Target target(out, background);
    const kernels::IndexColours colours = FrameColours(*table, transparent, target.Background());
    target.Allocate(gif->SWidth, gif->SHeight);
    const GifImageDesc& frame = gif->Image;
    if (frame.Width < gif->SWidth || frame.Height < gif->SHeight)
        target.FillBackground();
    if (!DrawFrame(gif, colours, target))
        return false;
    target.Commit();
    return true;
}

} // namespace decode::detail
