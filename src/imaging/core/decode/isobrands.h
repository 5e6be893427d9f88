#pragma once
// The brands an ISO base media file (AVIF, HEIF) declares in the `ftyp` box that opens it: the
// major brand, then each compatible one. Empty when the file does not open with a whole `ftyp` box.

#include "imaging/core/decode/target.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace decode::detail {

inline std::vector<QByteArray> IsoBrands(const QByteArray& data)
{
    ByteReader r(data);
    const std::uint32_t size = r.Be32();
    const std::uint8_t* type = r.Take(4);
    // A box of 1 has a 64-bit size; an `ftyp` that large is no picture's.
    if (!type || std::memcmp(type, "ftyp", 4) != 0 || size < 16 || size % 4 != 0 || !r.Has(qsizetype(size) - 8))
        return {};
    std::vector<QByteArray> brands;
    brands.emplace_back(data.mid(8, 4)); // major brand; 12..15 is its minor version
    for (qsizetype at = 16; at + 4 <= qsizetype(size); at += 4)
        brands.emplace_back(data.mid(at, 4));
    return brands;
}

inline bool HasIsoBrand(const std::vector<QByteArray>& brands, const char* brand)
{
    return std::find(brands.begin(), brands.end(), QByteArray(brand, 4)) != brands.end();
}

} // namespace decode::detail
