#pragma once
// The failure message of every comparison of two bitmaps: where they first differ.

#include "imaging/core/bitmap.h"

#include <string>

namespace pixeldiff {

// The first pixel of `got` that is not `want`'s: its position, both B, G, R values and the storage
// of each; or that the sizes differ, or that only the row padding does, or "none".
std::string PixelDiff(const TImgBitmap& got, const TImgBitmap& want);

} // namespace pixeldiff
