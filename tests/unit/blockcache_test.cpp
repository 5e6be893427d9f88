#include "imaging/core/bitmap.h"
#include "imaging/core/blockcache.h"
#include "imaging/core/imageio.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;
constexpr std::size_t kLegacyHeader = sizeof(TDibHeader);

// A large block's mapping is 2 MB aligned and its block starts within the first cache lines, so
// two blocks in the same 2 MB frame are the same mapping.
std::uintptr_t Frame(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) / (2 * kMB);
}

bool AllZero(const std::uint8_t* p, std::size_t bytes)
{
    return std::all_of(p, p + bytes, [](std::uint8_t b) { return b == 0; });
}

class BlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override { blockcache::ReleaseKept(); }
    void TearDown() override { blockcache::ReleaseKept(); }
    // Reuse only happens where large blocks are mappings (not under AddressSanitizer).
    static bool Reuses() { return blockcache::MapsLargeBlocks; }
};

class BlockAlignmentTest : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(BlockAlignmentTest, TheByteAfterTheLeadStartsACacheLineAndEveryByteIsZero)
{
    const auto [bytes, lead] = GetParam();
    blockcache::ReleaseKept();
    // Twice: the second block of a large size is the first one handed on, dirty, and cleared.
    for (int round = 0; round < 2; ++round) {
        std::uint8_t* block = blockcache::New(bytes, lead, true);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block + lead) % blockcache::CacheLine, 0u)
            << bytes << " bytes, lead " << lead << ", round " << round;
        EXPECT_TRUE(AllZero(block, bytes)) << "round " << round;
        std::memset(block, 0xA5, bytes); // the whole block is ours to write
        blockcache::Free(block);
    }
    blockcache::ReleaseKept();
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndLeads, BlockAlignmentTest,
    ::testing::Combine(::testing::Values(std::size_t(1), std::size_t(100), blockcache::LargeBlock - 1,
                                         blockcache::LargeBlock, 9 * kMB + 13),
                       ::testing::Values(std::size_t(0), std::size_t(8), kLegacyHeader, std::size_t(56))));

TEST_F(BlockCacheTest, AFreedLargeBlockGoesToTheNextRequestOfAboutItsSize)
{
    if (!Reuses())
        GTEST_SKIP() << "large blocks are heap blocks in this build";
    std::uint8_t* first = blockcache::New(6 * kMB, 0, false);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, 6 * kMB);
    blockcache::Free(first);
    EXPECT_EQ(blockcache::Kept(), 1u);

    // A little smaller, behind a header this time: the same mapping, the rows still on a line.
    std::uint8_t* again = blockcache::New(6 * kMB - 1000, kLegacyHeader, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Frame(again), Frame(first));
    EXPECT_EQ(blockcache::Kept(), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again + kLegacyHeader) % blockcache::CacheLine, 0u);
    EXPECT_TRUE(AllZero(again, 6 * kMB - 1000)); // asked for zero: the old bytes are gone
    blockcache::Free(again);
}

TEST_F(BlockCacheTest, KeepsTwoAndGivesAllBackWhenNoneFits)
{
    if (!Reuses())
        GTEST_SKIP() << "large blocks are heap blocks in this build";
    std::uint8_t* blocks[3];
    for (auto& b : blocks) {
        b = blockcache::New(8 * kMB, 0, false);
        ASSERT_NE(b, nullptr);
    }
    for (auto* b : blocks)
        blockcache::Free(b);
    EXPECT_EQ(blockcache::Kept(), blockcache::MaxKept);

    // Much smaller than either kept block: neither is taken (that would waste most of it), and both
    // go back to the system before the new mapping is made, so the peak does not grow.
    std::uint8_t* small = blockcache::New(4 * kMB, 0, false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(blockcache::Kept(), 0u);

    // Larger than the kept block: not taken either.
    blockcache::Free(small);
    EXPECT_EQ(blockcache::Kept(), 1u);
    std::uint8_t* large = blockcache::New(7 * kMB, 0, false);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(blockcache::Kept(), 0u);
    blockcache::Free(large);
}

TEST_F(BlockCacheTest, HeapBlocksAreNeverKept)
{
    std::uint8_t* small = blockcache::New(blockcache::LargeBlock - 1, 0, true);
    ASSERT_NE(small, nullptr);
    blockcache::Free(small);
    blockcache::Free(nullptr);
    EXPECT_EQ(blockcache::Kept(), 0u);
}

// The mapping of /proc/self/smaps that holds an address: where it starts and ends, and whether it
// is marked for huge pages ("hg" among its VmFlags).
struct Mapping {
    std::uintptr_t start = 0, end = 0;
    bool hugePages = false;
};

std::optional<Mapping> MappingOf(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::optional<Mapping> found;
    for (std::string line; std::getline(smaps, line);) {
        const std::size_t dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && std::isxdigit(static_cast<unsigned char>(line[0]))
            && line.find(' ') > dash) {
            if (found)
                return found; // the next mapping begins: the one we have had no "hg"
            const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
            if (start <= at && at < end)
                found = Mapping{start, end, false};
        } else if (found && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string f; flags >> f;)
                found->hugePages = found->hugePages || f == "hg";
            return found;
        }
    }
    return found;
}

// A large block is a mapping of its own, on 2 MB boundaries and marked for huge pages; freed, it is
// kept, and giving the kept blocks back unmaps it. A smaller one is an ordinary heap block.
class BlockMappingTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockMappingTest, LargeBlocksAreHugePageMappingsUntilGivenBack)
{
    const std::size_t bytes = GetParam();
    if (!std::ifstream("/proc/self/smaps"))
        GTEST_SKIP() << "no /proc/self/smaps to read the mappings from";
    blockcache::ReleaseKept();
    const bool large = blockcache::MapsLargeBlocks && bytes >= blockcache::LargeBlock;
    std::uint8_t* block = blockcache::New(bytes, kLegacyHeader, true);
    ASSERT_NE(block, nullptr);
    const std::optional<Mapping> m = MappingOf(block);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->hugePages, large) << bytes << " bytes";
    if (large) {
        EXPECT_EQ(m->start % (2 * kMB), 0u);
        EXPECT_EQ(m->end % (2 * kMB), 0u);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(block) - m->start, 2 * blockcache::CacheLine);
        EXPECT_GE(m->end, reinterpret_cast<std::uintptr_t>(block) + bytes);
        EXPECT_LT(m->end - m->start, bytes + 2 * kMB + blockcache::CacheLine);
    }
    blockcache::Free(block);
    EXPECT_EQ(blockcache::Kept(), large ? 1u : 0u);
    blockcache::ReleaseKept();
    if (large) {
        const std::optional<Mapping> after = MappingOf(reinterpret_cast<const void*>(m->start));
        EXPECT_FALSE(after && after->start == m->start && after->hugePages) << "the mapping is still there";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockMappingTest,
                         ::testing::Values(std::size_t(1000), blockcache::LargeBlock - 1, blockcache::LargeBlock,
                                           9 * kMB + 13, 72 * kMB));

// A large file's bytes go into a block like a picture's: freed, it is kept, and the next file or
// picture of about its size gets it back already faulted in. A small file's is a heap block.
TEST_F(BlockCacheTest, AFilesBytesTakeAndJoinTheKeptBlocks)
{
    if (!Reuses())
        GTEST_SKIP() << "large blocks are heap blocks in this build";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        std::size_t bytes;
        bool kept;
    };
    for (const Case c : {Case{35 * kMB, true}, Case{2 * kMB, true}, Case{1000, false}}) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
        blockcache::ReleaseKept();
        QByteArray content(qsizetype(c.bytes), '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 131 + 7);
        const QString path = dir.filePath(QStringLiteral("file.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();

        const void* first = nullptr;
        {
            const TFileBytes bytes = ReadWholeFile(path);
            ASSERT_EQ(bytes.Data(), content);
            first = bytes.Data().constData();
        }
        EXPECT_EQ(blockcache::Kept(), c.kept ? 1u : 0u);
        {
            const TFileBytes again = ReadWholeFile(path);
            ASSERT_EQ(again.Data(), content);
            if (c.kept) {
                EXPECT_EQ(Frame(again.Data().constData()), Frame(first)) << "the kept block is not taken";
            }
            EXPECT_EQ(blockcache::Kept(), 0u);
        }
        if (c.kept) {
            std::uint8_t* image = blockcache::New(c.bytes, 0, false); // a picture takes it just as well
            EXPECT_EQ(Frame(image), Frame(first));
            blockcache::Free(image);
        }
    }
}

// A bitmap freed in one storage and the next one made in the other: the block is reused with the
// rows on a cache line, the legacy header complete, and the pixels cleared or padded as promised.
class BlockReuseAcrossStoragesTest : public ::testing::TestWithParam<std::tuple<TStorage, TStorage>> {};

TEST_P(BlockReuseAcrossStoragesTest, TheNextBitmapGetsAWholeFreshBlock)
{
    const auto [before, after] = GetParam();
    constexpr int w = 2001, h = 1000; // 6 MB, and one padding byte a row
    blockcache::ReleaseKept();
    const std::uint8_t* oldRows = nullptr;
    {
        TImgBitmap dirty(w, h, before);
        dirty.Fill(0x11, 0x22, 0x33);
        for (int r = 0; r < h; ++r)
            dirty.ScanLine(r)[dirty.RowBytes() - 1] = 0xEE; // dirty padding too
        oldRows = dirty.Rows();
    }
    for (bool overwrite : {false, true}) {
        TImgBitmap b(after);
        if (overwrite)
            b.ResizeForOverwrite(w, h);
        else
            b.Resize(w, h);
        if (blockcache::MapsLargeBlocks) {
            EXPECT_EQ(Frame(b.Rows()), Frame(oldRows)) << "overwrite " << overwrite;
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.Rows()) % blockcache::CacheLine, 0u);
        for (int r = 0; r < h; ++r) {
            ASSERT_EQ(b.ScanLine(r)[b.RowBytes() - 1], 0) << "padding of row " << r;
            if (!overwrite) {
                ASSERT_TRUE(AllZero(b.ScanLine(r), std::size_t(b.RowBytes()))) << "row " << r;
            }
        }
        if (after == TStorage::Legacy) {
            const TDibHeader* header = b.DibHeader();
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->biSize, 40u);
            EXPECT_EQ(header->biWidth, w);
            EXPECT_EQ(header->biHeight, h);
            EXPECT_EQ(header->biPlanes, 1);
            EXPECT_EQ(header->biBitCount, 24);
            EXPECT_EQ(header->biCompression, 0u);
            EXPECT_EQ(header->biSizeImage, std::uint32_t(b.ImageBytes()));
            EXPECT_EQ(header->biClrUsed, 0u);
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(header) + kLegacyHeader, b.DibBits());
            EXPECT_EQ(b.DibBits() + std::ptrdiff_t(h - 1) * b.RowBytes(), b.ScanLine(0));
        } else {
            EXPECT_EQ(b.DibHeader(), nullptr);
            EXPECT_EQ(b.ScanLine(0), b.Rows());
        }
        // Dirty it for the second round.
        b.Fill(0x44, 0x55, 0x66);
        for (int r = 0; r < h; ++r)
            b.ScanLine(r)[b.RowBytes() - 1] = 0xEE;
        oldRows = b.Rows();
    }
    blockcache::ReleaseKept();
}

INSTANTIATE_TEST_SUITE_P(Storages, BlockReuseAcrossStoragesTest,
                         ::testing::Combine(::testing::Values(TStorage::Modern, TStorage::Legacy),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)));

} // namespace
