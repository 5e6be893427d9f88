#include "imaging/core/bitmap.h"
#include "imaging/core/blockcache.h"

#include <gtest/gtest.h>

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

bool AllZero(const std::uint8_t* p, std::size_t bytes)
{
    return std::all_of(p, p + bytes, [](std::uint8_t b) { return b == 0; });
}

class BlockAlignmentTest : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(BlockAlignmentTest, TheByteAfterTheLeadStartsACacheLineAndEveryByteIsZero)
{
    const auto [bytes, lead] = GetParam();
    // Twice: the second block, likely where the first one was, is zero again.
    for (int round = 0; round < 2; ++round) {
        std::uint8_t* block = blockcache::New(bytes, lead);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block + lead) % blockcache::CacheLine, 0u)
            << bytes << " bytes, lead " << lead << ", round " << round;
        EXPECT_TRUE(AllZero(block, bytes)) << "round " << round;
        std::memset(block, 0xA5, bytes); // the whole block is ours to write
        blockcache::Free(block);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndLeads, BlockAlignmentTest,
    ::testing::Combine(::testing::Values(std::size_t(1), std::size_t(100), blockcache::LargeBlock - 1,
                                         blockcache::LargeBlock, 9 * kMB + 13),
                       ::testing::Values(std::size_t(0), std::size_t(8), kLegacyHeader, std::size_t(56))));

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

// A large block is a mapping of its own, on 2 MB boundaries and marked for huge pages, and freeing it
// gives the mapping back; a smaller one is an ordinary heap block.
class BlockMappingTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockMappingTest, LargeBlocksAreHugePageMappingsGivenBackWhenFreed)
{
    const std::size_t bytes = GetParam();
    if (!std::ifstream("/proc/self/smaps"))
        GTEST_SKIP() << "no /proc/self/smaps to read the mappings from";
    const bool large = blockcache::MapsLargeBlocks && bytes >= blockcache::LargeBlock;
    std::uint8_t* block = blockcache::New(bytes, kLegacyHeader);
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
    if (large) {
        const std::optional<Mapping> after = MappingOf(reinterpret_cast<const void*>(m->start));
        EXPECT_FALSE(after && after->start == m->start && after->hugePages) << "the mapping is still there";
    }
    blockcache::Free(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockMappingTest,
                         ::testing::Values(std::size_t(1000), blockcache::LargeBlock - 1, blockcache::LargeBlock,
                                           9 * kMB + 13, 72 * kMB));

// A bitmap freed in one storage and the next one made in the other, likely where it was: the rows
// on a cache line, the legacy header complete, and the pixels cleared or padded as promised.
class BlockAcrossStoragesTest : public ::testing::TestWithParam<std::tuple<TStorage, TStorage>> {};

TEST_P(BlockAcrossStoragesTest, TheNextBitmapGetsAWholeFreshBlock)
{
    const auto [before, after] = GetParam();
    constexpr int w = 2001, h = 1000; // 6 MB, and one padding byte a row
    {
        TImgBitmap dirty(w, h, before);
        dirty.Fill(0x11, 0x22, 0x33);
        for (int r = 0; r < h; ++r)
            dirty.ScanLine(r)[dirty.RowBytes() - 1] = 0xEE; // dirty padding too
    }
    for (bool overwrite : {false, true}) {
        TImgBitmap b(after);
        if (overwrite)
            b.ResizeForOverwrite(w, h);
        else
            b.Resize(w, h);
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
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, BlockAcrossStoragesTest,
                         ::testing::Combine(::testing::Values(TStorage::Modern, TStorage::Legacy),
                                            ::testing::Values(TStorage::Modern, TStorage::Legacy)));

} // namespace
