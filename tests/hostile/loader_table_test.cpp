// Hostile and unusual files through TImageIO::LoadFromFile, in both storages. Every row states its
// outcome: the image it loads, a refusal that leaves image and selection byte for byte as they
// were, or the exact message raised. After each row a good file must still load. The rows live in
// a file a format (rows_<format>.cpp).

#include "hostile/loadertable.h"
#include "hostile/tablesupport.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"
#include "support/pixeldiff.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testimages;
using namespace loadertable;

namespace {

// The groups of rows, in the order the table has always listed them (and ctest with it): the first
// rows of the first formats, the damage found in them later, then the formats added since.
std::vector<Row> (*const kGroups[])() = {
    NotAPictureRows,   JpegRows,        ByContentRows,
    PngCutAndSizeRows, BmpSizeRows,     GifCutShortRows,
    BmpCutShortRows,   OtherFormatRows, JpegScanDamageRows,
    BmpRows,           GifFrameRows,    PngRows,
    GifRows,           GifLzwRows,      TiffRows,
    WebpRows,          AvifRows,        HeifRows,
    IcoRows,           PnmRows,         TgaRows,
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = [] {
        std::vector<Row> r;
        for (auto* group : kGroups)
            for (Row& row : group())
                r.push_back(std::move(row));
        return r;
    }();
    return rows;
}

bool PaddingIsZero(const TImgBitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::ptrdiff_t i = std::ptrdiff_t(bitmap.Width()) * 3; i < bitmap.RowBytes(); ++i)
            if (bitmap.ScanLine(y)[i] != 0)
                return false;
    return true;
}

// Branches on every byte, so that memcheck reports a pixel made of memory no decoder wrote.
bool EveryByteRead(const TImgBitmap& bitmap)
{
    std::uint64_t sum = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::ptrdiff_t i = 0; i < bitmap.RowBytes(); ++i)
            sum = sum * 31 + bitmap.ScanLine(y)[i];
    return sum != 0x5EED5EED5EED5EEDull;
}

int MaxDifference(const TImgBitmap& a, const TImgBitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i])));
    return worst;
}

class LoaderTable : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(LoaderTable, OutcomeAsStated)
{
    const Row& row = Rows()[std::get<0>(GetParam())];
    const bool legacy = std::get<1>(GetParam());
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QString::fromLatin1(row.fileName), row.make()));

    Before before(legacy);
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    bool loaded = false;
    QString message;
    try {
        loaded = doc.IO()->LoadFromFile(QString::fromLatin1(row.fileName), true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }

    EXPECT_EQ(doc.LegacyBitmap(), legacy);
    switch (row.expect) {
    case Expect::Loads: {
        ASSERT_TRUE(loaded) << message.toStdString();
        const TImgBitmap& got = doc.ImgBitmap();
        ASSERT_EQ(got.Width(), row.width);
        ASSERT_EQ(got.Height(), row.height);
        EXPECT_TRUE(PaddingIsZero(got));
        EXPECT_TRUE(EveryByteRead(got));
        if (row.reference) {
            const TImgBitmap expected = row.reference(doc.Background());
            ASSERT_EQ(expected.Width(), row.width);
            if (row.tolerance == 0)
                EXPECT_TRUE(got.SameRows(expected)) << pixeldiff::PixelDiff(got, expected);
            else
                EXPECT_LE(MaxDifference(got, expected), row.tolerance);
        }
        break;
    }
    case Expect::Refused:
    case Expect::Throws:
        EXPECT_FALSE(loaded);
        EXPECT_EQ(message, QString::fromUtf8(row.message));
        EXPECT_TRUE(doc.ImgBitmap().SameRows(image)) << pixeldiff::PixelDiff(doc.ImgBitmap(), image);
        EXPECT_EQ(doc.Selection(), selection);
        break;
    }
    ExpectGoodFileStillLoads(doc);
}

std::string RowName(const ::testing::TestParamInfo<LoaderTable::ParamType>& info)
{
    return std::string(Rows()[std::get<0>(info.param)].name) + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
}

std::vector<std::size_t> RowIndices()
{
    std::vector<std::size_t> v(Rows().size());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderTable, ::testing::Combine(::testing::ValuesIn(RowIndices()), ::testing::Bool()),
                         RowName);

// Whatever the memory held before a decoder wrote it, the loaded picture is the same: each row
// loads with every buffer a decoder is to overwrite filled with 0x00, then with 0xFF.
TEST_P(LoaderTable, SameWhateverTheMemoryHeld)
{
    const Row& row = Rows()[std::get<0>(GetParam())];
    const bool legacy = std::get<1>(GetParam());
    ScopedWorkingDir dir;
    ASSERT_TRUE(WriteFile(QString::fromLatin1(row.fileName), row.make()));
    TImgBitmap got[2];
    bool loaded[2] = {false, false};
    for (int fill : {0x00, 0xFF}) {
        Before before(legacy);
        testhooks::UnwrittenFill = fill;
        try {
            loaded[fill & 1] = before.doc.IO()->LoadFromFile(QString::fromLatin1(row.fileName), true);
        } catch (const rtl::Exception&) {
        }
        testhooks::UnwrittenFill = -1;
        got[fill & 1] = before.doc.ImgBitmap();
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_TRUE(got[0].SameRows(got[1])) << pixeldiff::PixelDiff(got[0], got[1]);
}

} // namespace
