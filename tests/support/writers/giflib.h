#pragma once
// GIFs written with giflib's own writer: frames with local tables, interlacing and transparency.

#include <QByteArray>

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace writers {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<GifColorType> local; // empty: none
    std::vector<std::uint8_t> indices;
    int transparent = -1; // a Graphic Control Extension before the frame when >= 0 (or when gce)
    bool gce = false;
};

struct GifFile {
    int screenWidth = 0, screenHeight = 0;
    std::vector<GifColorType> global; // empty: none
    std::vector<GifFrame> frames;
    bool gif89 = false;
};

// The file, or empty when giflib refuses it.
QByteArray EncodeWithGiflib(const GifFile& file);

} // namespace writers
