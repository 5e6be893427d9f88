#include "imaging/core/blockcache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace blockcache {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Just before a block's first byte: how it was obtained. The block starts where its rows, after the
// bytes that lead them (the legacy header), begin on a cache line: copies of a whole image run at
// the machine's full speed only between aligned rows.
struct BlockHead {
    void* base;         // what was mapped or allocated
    std::size_t mapped; // bytes of the mapping, or 0 for a heap block
    std::size_t capacity;
    unsigned char unused[40];
};
static_assert(sizeof(BlockHead) == CacheLine);

// The most bytes a block can hold, wherever its head has to go.
constexpr std::size_t Room(std::size_t space)
{
    return space - sizeof(BlockHead) - (CacheLine - 1);
}

// The block's first byte in the space at base: `lead` bytes before a cache line, the head before it.
std::uint8_t* Place(void* base, std::size_t mapped, std::size_t space, std::size_t lead)
{
    const auto first = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHead);
    const std::uintptr_t pad = (CacheLine - (first + lead) % CacheLine) % CacheLine;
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
KeptBlocks& KeptList()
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

// A new block: from the heap or, with `map` (and outside the sanitizer builds), a mapping of its own,
// zero already.
std::uint8_t* Fresh(std::size_t bytes, std::size_t lead, bool zero, bool map)
{
    const std::size_t space = bytes + sizeof(BlockHead) + (CacheLine - 1);
    if (!MapsLargeBlocks || !map) {
        // Memory the caller overwrites is not cleared first: that pass would cost as much as a
        // decoder's own writes to it.
        void* base = zero ? std::calloc(space, 1) : std::malloc(space);
        return base ? Place(base, 0, space, lead) : nullptr;
    }
    std::size_t mapped = 0;
    void* base = MapSpace(space, mapped);
    return base ? Place(base, mapped, mapped, lead) : nullptr;
}

} // namespace

std::uint8_t* New(std::size_t bytes, std::size_t lead, bool zero)
{
    if (!MapsLargeBlocks || bytes < LargeBlock)
        return Fresh(bytes, lead, zero, false);
    BlockHead* head = nullptr;
    std::vector<BlockHead*> release;
    {
        KeptBlocks& kept = KeptList();
        const std::lock_guard lock(kept.mutex);
        auto fits = [bytes](const BlockHead* b) {
            return b->capacity >= bytes && b->capacity - bytes <= bytes / 4 + kHugePage;
        };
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
    return Fresh(bytes, lead, zero, true);
}

void Free(std::uint8_t* block)
{
    if (!block)
        return;
    BlockHead* head = Head(block);
    if (!head->mapped) {
        std::free(head->base);
        return;
    }
    {
        KeptBlocks& kept = KeptList();
        const std::lock_guard lock(kept.mutex);
        if (kept.blocks.size() < MaxKept) {
            kept.blocks.push_back(head);
            return;
        }
    }
    Unmap(head);
}

std::size_t Kept()
{
    KeptBlocks& kept = KeptList();
    const std::lock_guard lock(kept.mutex);
    return kept.blocks.size();
}

void ReleaseKept()
{
    std::vector<BlockHead*> release;
    {
        KeptBlocks& kept = KeptList();
        const std::lock_guard lock(kept.mutex);
        release.swap(kept.blocks);
    }
    for (BlockHead* b : release)
        Unmap(b);
}

} // namespace blockcache
