#pragma once
// What every conformance table checks of a valid file: it decodes in both storages to exactly the
// pixels it was made from, row padding included.

#include "imaging/core/bitmap.h"
#include "imaging/core/imagedecode.h"
#include "support/pixeldiff.h"

#include <QByteArray>
#include <QColor>

#include <gtest/gtest.h>

namespace conformance {

// The view's background in every table: a colour no encoder's rounding lands on by chance.
inline const QColor kBackground(37, 142, 201);

// A small generator for test pictures: the same pixels on every run.
struct Lcg {
    quint32 s;
    unsigned Next(unsigned below)
    {
        s = s * 1664525u + 1013904223u;
        return unsigned((quint64(s >> 8) * below) >> 24);
    }
};

// Decodes `data` as `format` in both storages: both must be exactly `want`.
inline void ExpectLoadsAs(const QByteArray& data, const char* format, const TImgBitmap& want, QColor background)
{
    ASSERT_FALSE(data.isEmpty());
    for (TStorage storage : {TStorage::Modern, TStorage::Legacy}) {
        TImgBitmap got(storage);
        ASSERT_TRUE(decode::Decode(data, format, got, background))
            << (storage == TStorage::Legacy ? "legacy" : "modern");
        EXPECT_EQ(got.Storage(), storage);
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        EXPECT_TRUE(got.SameRows(want)) << pixeldiff::PixelDiff(got, want);
    }
}

} // namespace conformance
