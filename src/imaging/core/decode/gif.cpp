// GIF through giflib, from memory, record by record: the first frame on its logical screen.

#include "imaging/core/decode/formats.h"
#include "imaging/core/limits.h"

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
            // giflib refuses LZW data that ends, or holds a code it cannot know, before the frame's
            // last pixel; after it, it reads through the frame's remaining sub-blocks.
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
