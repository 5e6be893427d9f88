#pragma once
// GIFs written by hand (Qt has no GIF writer), with a real LZW coder of our own.

#include <QByteArray>
#include <QColor>

#include <vector>

namespace writers {

// A GIF89a of palette indices (row-major); transparentIndex < 0: none.
QByteArray EncodeGif(int width, int height, const std::vector<QColor>& palette,
                     const std::vector<unsigned char>& indices, int transparentIndex = -1);

// A GIF89a whose one frame (left, top, width x height) lies on a logical screen of screenWidth x
// screenHeight, with `lzw` as its image data after the minimum code size `minBits`, split into
// sub-blocks and terminated. Palette of 1 << minBits colours from `palette`.
QByteArray GifWithData(int screenWidth, int screenHeight, int left, int top, int width, int height,
                       const std::vector<QColor>& palette, int minBits, const QByteArray& lzw);
// How GifLzw writes its stream; the defaults are a GIF encoder's way.
struct LzwOptions {
    bool leadingClear = true;
    int clearWhenFull = 0; // 0: at once; n > 0: after n more codes; -1: never (the table stays full)
    int lastCode = 4094;   // the last code the table takes: 4094 as giflib writes, 4095 every 12-bit code
};
// Real LZW of palette indices (the code table grows to 12 bits and is cleared when full, as
// `options` say); stopAfter >= 0: only the codes for the first stopAfter pixels, then the end code.
QByteArray GifLzw(const std::vector<unsigned char>& indices, int minBits, qsizetype stopAfter = -1,
                  const LzwOptions& options = {});

} // namespace writers
