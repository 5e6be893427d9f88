#include "imaging/core/noise.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/kernels/noisefill.h"
#include "rtl/rtl.h"

namespace noise {

std::int64_t Level(double u)
{
    return rtl::Round(u * High);
}

void Fill(TImgBitmap& bitmap, const TProcRegion& region)
{
    const int width = region.x2 - region.x1;
    const int rows = region.y2 - region.y1;
    if (width <= 0 || rows <= 0)
        return;
    const kernels::NoiseRows at{
        bitmap.ScanLine(region.y1),
        rows > 1 ? bitmap.ScanLine(region.y1 + 1) - bitmap.ScanLine(region.y1) : bitmap.RowBytes(), width, rows};
    // The draws come from a local copy of the generator, stored back at the end: the same values in
    // the same order as Random() for each pixel.
    rtl::RandomState state = rtl::randomState;
    kernels::NoiseFill(kernels::ActiveIsa(), at, state);
    rtl::randomState = state;
}

} // namespace noise
