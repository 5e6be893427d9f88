#pragma once
// What the paint tests share: the colour a canvas pixel must not keep, a bitmap's pixel as a
// colour, and the row conversions this processor has.

#include "imaging/core/bitmap.h"
#include "imaging/core/kernels/isa.h"
#include "imaging/core/kernels/torgb32.h"

#include <QColor>

#include <cstdint>
#include <vector>

namespace paintcheck {

inline constexpr QRgb kUntouched = 0xFFFF00FFu;

inline QRgb ColourAt(const TImgBitmap& image, int x, int y)
{
    const std::uint8_t* p = image.ScanLine(y) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

// The row conversions this processor has, each once.
inline std::vector<kernels::Isa> ConversionsHere()
{
    std::vector<kernels::Isa> versions;
    for (kernels::Isa isa : kernels::IsasHere())
        if (kernels::Bgr24ToRgb32Isa(isa) == isa)
            versions.push_back(isa);
    return versions;
}

} // namespace paintcheck
