#pragma once
// The checks of a one-format fuzz target (fuzz_<format>.cpp): the bytes decoded as that format
// alone, in both storages, each over a different fill of the memory it is to overwrite. A refusal
// leaves the output empty; a load gives the same rows in both storages with zero padding, and
// every output byte is read. Pictures whose header declares more than a megapixel are skipped.

#include "imaging/core/bitmap.h"
#include "imaging/core/imagedecode.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"

#include <QByteArray>
#include <QColor>

#include <cstdint>
#include <cstdlib>

namespace fuzzformat {

inline void TouchRows(const TImgBitmap& image)
{
    unsigned sum = 0;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.ScanLine(y);
        for (std::ptrdiff_t i = 0; i < image.RowBytes(); ++i) {
            sum += row[i];
            if (i >= std::ptrdiff_t(image.Width()) * 3 && row[i] != 0)
                std::abort();
        }
    }
    volatile unsigned sink = sum;
    (void)sink;
}

inline int DecodeBothStorages(const char* format, const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QSize declared = decode::DeclaredSize(bytes, format);
    if (declared.isValid() && std::int64_t(declared.width()) * declared.height() > 1'000'000)
        return 0;
    bool ok[2] = {false, false};
    TImgBitmap out[2] = {TImgBitmap(TStorage::Modern), TImgBitmap(TStorage::Legacy)};
    for (int legacy = 0; legacy < 2; ++legacy) {
        testhooks::UnwrittenFill = legacy ? 0x00 : 0xFF;
        try {
            ok[legacy] = decode::Decode(bytes, format, out[legacy], QColor(10, 20, 30));
        } catch (const rtl::Exception&) {
            // "Image too large": a refusal like any other.
        }
        if (ok[legacy])
            TouchRows(out[legacy]);
        else if (!out[legacy].IsEmpty())
            std::abort();
    }
    testhooks::UnwrittenFill = -1;
    if (ok[0] != ok[1] || (ok[0] && !out[0].SameRows(out[1])))
        std::abort();
    return 0;
}

} // namespace fuzzformat

// One target per format: FUZZ_FORMAT("tiff") in fuzz_tiff.cpp.
#define FUZZ_FORMAT(name)                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        return fuzzformat::DecodeBothStorages(name, data, size);                                                       \
    }
