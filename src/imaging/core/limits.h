#pragma once
// The largest image procbench accepts. The whole road keeps up to five copies of it alive at once
// (the view, its undo copy, the working copy, the dialog's two copies), so the limit is set by what
// that costs (about 1.5 GB at the limit), and checked before any pixel memory is allocated: from a
// file's header, and again for every bitmap.

#include <cstdint>

namespace limits {
inline constexpr std::int64_t MaxImagePixels = 100'000'000;      // 100 megapixels
inline constexpr std::int64_t MaxImageBytes = 400ll * 1024 * 1024; // pixel rows, padding included
inline constexpr int MaxImageSide = 65535;

// Throws "Image too large: ..." when width x height is over the limit.
void CheckImageSize(std::int64_t width, std::int64_t height);
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);

// Fault injection for tests: when set, asked before every pixel block is allocated; true makes
// that allocation fail as if memory had run out (std::bad_alloc).
extern bool (*FailAllocation)(int width, int height);
} // namespace limits
