#pragma once
// The largest image procbench accepts. The whole road keeps up to five copies of it alive at once
// (the view, its undo copy, the working copy, the dialog's two copies), so the limit is set by what
// that costs (about 1.5 GB at the limit), and checked before any pixel memory is allocated: from a
// file's header, and again for every bitmap. With at most 65535 pixels a side, 100 megapixels of
// 24-bit rows take less than 301 MB, so the row-byte limit is a second guard that the other two
// always reach first.

#include <cstdint>

namespace limits {
inline constexpr std::int64_t MaxImagePixels = 100'000'000;        // 100 megapixels
inline constexpr std::int64_t MaxImageBytes = 400ll * 1024 * 1024; // pixel rows, padding included
inline constexpr int MaxImageSide = 65535;

// What the JPEG decoder may take on top of the bitmap itself, sized for the largest image: libjpeg
// keeps every coefficient of a progressive four-component file (2 bytes a sample), plus the
// blocks' rounding at the edges.
inline constexpr std::int64_t MaxJpegWorkBytes = 8 * MaxImagePixels + 64ll * 1024 * 1024;

// Throws "Image too large: ..." when width x height is over the limit.
void CheckImageSize(std::int64_t width, std::int64_t height);
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);
} // namespace limits
