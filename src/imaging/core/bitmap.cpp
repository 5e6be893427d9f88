#include "imaging/core/bitmap.h"

#include "imaging/core/limits.h"
#include "rtl/rtl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace limits {

bool (*FailAllocation)(int width, int height) = nullptr;
int UnwrittenFill = -1;

bool ImageSizeAllowed(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return true;
    return width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels
        && TImgBitmap::RowBytesFor(int(width)) * height <= MaxImageBytes;
}

void CheckImageSize(std::int64_t width, std::int64_t height)
{
    if (!ImageSizeAllowed(width, height))
        throw rtl::Exception(QStringLiteral("Image too large: %1 x %2 pixels; the limit is %3 pixels "
                                            "and %4 pixels a side")
                                 .arg(width)
                                 .arg(height)
                                 .arg(MaxImagePixels)
                                 .arg(MaxImageSide));
}

} // namespace limits

namespace {

// Pixel blocks. A page touched for the first time costs a fault, and on a virtual machine faults
// make the first pass over a fresh 70 MB image several times slower than a copy. So a large block is
// a mapping of its own, 2 MB aligned and marked for huge pages (512 times fewer faults), and a freed
// one is kept for the next image of about the same size: a bracket's working copy, the next dialog's
// copies, the next load. A request that no kept block fits gives them all back first, so keeping
// blocks never raises the peak. Under AddressSanitizer every block is an ordinary heap block, so
// that overruns are still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

constexpr std::size_t kLargeBlock = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kKeptBlocks = 2;
constexpr std::size_t kLine = 64;

// Just before a block's first byte: how it was obtained. The block starts where its rows, after the
// bytes that lead them (the legacy header), begin on a cache line: copies of a whole image run at
// the machine's full speed only between aligned rows.
struct BlockHead {
    void* base;         // what was mapped or allocated
    std::size_t mapped; // bytes of the mapping, or 0 for a heap block
    std::size_t capacity;
    unsigned char unused[40];
};
static_assert(sizeof(BlockHead) == 64);

// The most bytes a block can hold, wherever its head has to go.
constexpr std::size_t Room(std::size_t space)
{
    return space - sizeof(BlockHead) - (kLine - 1);
}

// The block's first byte in the space at base: `lead` bytes before a cache line, the head before it.
std::uint8_t* Place(void* base, std::size_t mapped, std::size_t space, std::size_t lead)
{
    const auto first = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHead);
    const std::uintptr_t pad = (kLine - (first + lead) % kLine) % kLine;
    auto* head = reinterpret_cast<BlockHead*>(first + pad) - 1;
    head->base = base;
    head->mapped = mapped;
    head->capacity = Room(space);
    return reinterpret_cast<std::uint8_t*>(head + 1);
}

BlockHead* Head(std::uint8_t* block)
{
    return reinterpret_cast<BlockHead*>(block) - 1;
}

struct KeptBlocks {
    std::mutex mutex;
    std::vector<BlockHead*> blocks;
};
KeptBlocks& Kept()
{
    static auto* kept = new KeptBlocks; // never destroyed: a static bitmap may be freed after it
    return *kept;
}

// A 2 MB aligned mapping marked for huge pages, of at least `space` bytes; null when it fails.
void* MapSpace(std::size_t space, std::size_t& mapped)
{
    const std::size_t size = (space + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = start + size + kHugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    mapped = size;
    return reinterpret_cast<void*>(aligned);
}

void Unmap(BlockHead* head)
{
    ::munmap(head->base, head->mapped);
}

// `bytes` bytes whose byte `lead` starts a cache line, zero when `zero` is set (otherwise a reused
// block keeps whatever it held).
std::uint8_t* NewBlock(std::size_t bytes, std::size_t lead, bool zero)
{
    const std::size_t space = bytes + sizeof(BlockHead) + (kLine - 1);
    if (!kMapLargeBlocks || bytes < kLargeBlock) {
        void* base = std::calloc(space, 1);
        return base ? Place(base, 0, space, lead) : nullptr;
    }
    BlockHead* head = nullptr;
    std::vector<BlockHead*> release;
    {
        KeptBlocks& kept = Kept();
        const std::lock_guard lock(kept.mutex);
        auto fits = [bytes](const BlockHead* b) { return b->capacity >= bytes && b->capacity - bytes <= bytes / 4 + kHugePage; };
        const auto it = std::find_if(kept.blocks.begin(), kept.blocks.end(), fits);
        if (it != kept.blocks.end()) {
            head = *it;
            kept.blocks.erase(it);
        } else {
            release.swap(kept.blocks);
        }
    }
    for (BlockHead* b : release)
        Unmap(b);
    if (head) {
        std::uint8_t* block = Place(head->base, head->mapped, head->mapped, lead);
        if (zero)
            std::memset(block, 0, bytes);
        return block;
    }
    std::size_t mapped = 0;
    void* base = MapSpace(space, mapped);
    return base ? Place(base, mapped, mapped, lead) : nullptr; // a fresh mapping is zero already
}

} // namespace

void TImgBitmap::FreeBlock::operator()(std::uint8_t* p) const
{
    if (!p)
        return;
    BlockHead* head = Head(p);
    if (!head->mapped) {
        std::free(head->base);
        return;
    }
    {
        KeptBlocks& kept = Kept();
        const std::lock_guard lock(kept.mutex);
        if (kept.blocks.size() < kKeptBlocks) {
            kept.blocks.push_back(head);
            return;
        }
    }
    Unmap(head);
}

TImgBitmap::TImgBitmap(TStorage storage)
    : storage_(storage)
{
}

TImgBitmap::TImgBitmap(int width, int height, TStorage storage)
    : storage_(storage)
{
    Allocate(width, height, storage);
}

TImgBitmap::TImgBitmap(const TImgBitmap& other)
    : storage_(other.storage_)
{
    // Every byte, padding included, comes from the copy.
    Allocate(other.width_, other.height_, storage_, false);
    CopyRowsFrom(other);
}

TImgBitmap& TImgBitmap::operator=(const TImgBitmap& other)
{
    if (this != &other) {
        if (width_ != other.width_ || height_ != other.height_)
            Allocate(other.width_, other.height_, storage_, false);
        CopyRowsFrom(other);
    }
    return *this;
}

TImgBitmap::TImgBitmap(TImgBitmap&& other) noexcept
    : storage_(other.storage_)
{
    Swap(other);
}

TImgBitmap& TImgBitmap::operator=(TImgBitmap&& other) noexcept
{
    if (this != &other) {
        TImgBitmap gone(std::move(*this));
        Swap(other);
    }
    return *this;
}

TImgBitmap::~TImgBitmap() = default;

void TImgBitmap::Swap(TImgBitmap& other) noexcept
{
    std::swap(block_, other.block_);
    std::swap(rows_, other.rows_);
    std::swap(top_, other.top_);
    std::swap(step_, other.step_);
    std::swap(rowBytes_, other.rowBytes_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(storage_, other.storage_);
}

void TImgBitmap::Allocate(int width, int height, TStorage storage, bool zero)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    limits::CheckImageSize(width, height);

    const std::ptrdiff_t rowBytes = RowBytesFor(width);
    const std::size_t imageBytes = std::size_t(rowBytes) * std::size_t(height);
    const std::size_t header = storage == TStorage::Legacy ? sizeof(TDibHeader) : 0;
    std::unique_ptr<std::uint8_t[], FreeBlock> block;
    if (header + imageBytes > 0) {
        if (limits::FailAllocation && limits::FailAllocation(width, height))
            throw std::bad_alloc();
        block.reset(NewBlock(header + imageBytes, header, zero));
        if (!block)
            throw std::bad_alloc();
        if (!zero && limits::UnwrittenFill >= 0 && limits::UnwrittenFill <= 255)
            std::memset(block.get() + header, limits::UnwrittenFill, imageBytes);
    }

    block_ = std::move(block);
    storage_ = storage;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    rows_ = block_ ? block_.get() + header : nullptr;
    if (storage == TStorage::Legacy) {
        if (block_) {
            auto* h = reinterpret_cast<TDibHeader*>(block_.get());
            *h = TDibHeader{};
            h->biSize = sizeof(TDibHeader);
            h->biWidth = width;
            h->biHeight = height;
            h->biPlanes = 1;
            h->biBitCount = 24;
            h->biCompression = 0;
            h->biSizeImage = std::uint32_t(imageBytes);
            h->biXPelsPerMeter = h->biYPelsPerMeter = 3780; // 96 pixels per inch
        }
        top_ = height > 0 ? rows_ + std::ptrdiff_t(height - 1) * rowBytes : rows_;
        step_ = -rowBytes;
    } else {
        top_ = rows_;
        step_ = rowBytes;
    }
}

void TImgBitmap::CopyRowsFrom(const TImgBitmap& other)
{
    if (IsEmpty())
        return;
    if (storage_ == other.storage_) {
        std::memcpy(rows_, other.rows_, ImageBytes());
        return;
    }
    // Rows in the order the source holds them: reading bottom-up rows from the top, backwards
    // through memory, is much slower.
    const bool bottomUp = other.storage_ == TStorage::Legacy;
    for (int i = 0; i < height_; ++i) {
        const int r = bottomUp ? height_ - 1 - i : i;
        std::memcpy(ScanLine(r), other.ScanLine(r), std::size_t(rowBytes_));
    }
}

void TImgBitmap::Resize(int width, int height)
{
    Allocate(width, height, storage_);
}

void TImgBitmap::ResizeForOverwrite(int width, int height)
{
    Allocate(width, height, storage_, false);
    const std::size_t pixelBytes = std::size_t(width_) * 3;
    if (std::ptrdiff_t(pixelBytes) == rowBytes_)
        return;
    for (int r = 0; r < height_; ++r)
        std::memset(ScanLine(r) + pixelBytes, 0, std::size_t(rowBytes_) - pixelBytes);
}

void TImgBitmap::Fill(QColor color)
{
    const QRgb rgb = color.rgb();
    Fill(std::uint8_t(qBlue(rgb)), std::uint8_t(qGreen(rgb)), std::uint8_t(qRed(rgb)));
}

void TImgBitmap::Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    if (IsEmpty())
        return;
    std::uint8_t* first = rows_;
    std::uint8_t* p = first;
    for (int x = 0; x < width_; ++x, p += 3) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
    // Every stored row is the same, so the first one is copied to the rest.
    for (int r = 1; r < height_; ++r)
        std::memcpy(first + std::ptrdiff_t(r) * rowBytes_, first, std::size_t(rowBytes_));
}

void TImgBitmap::SetStorage(TStorage storage)
{
    if (storage == storage_)
        return;
    TImgBitmap moved(storage);
    moved.Allocate(width_, height_, storage, false);
    moved.CopyRowsFrom(*this);
    Swap(moved);
}

const TDibHeader* TImgBitmap::DibHeader() const
{
    return storage_ == TStorage::Legacy && block_ ? reinterpret_cast<const TDibHeader*>(block_.get())
                                                  : nullptr;
}

const std::uint8_t* TImgBitmap::DibBits() const
{
    return storage_ == TStorage::Legacy ? rows_ : nullptr;
}

bool TImgBitmap::SameRows(const TImgBitmap& other) const
{
    if (width_ != other.width_ || height_ != other.height_)
        return false;
    for (int r = 0; r < height_; ++r)
        if (std::memcmp(ScanLine(r), other.ScanLine(r), std::size_t(rowBytes_)) != 0)
            return false;
    return true;
}
