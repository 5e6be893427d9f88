#pragma once
// Pixel blocks. A page touched for the first time costs a fault, and on a virtual machine faults
// make the first pass over a fresh 70 MB image several times slower than a copy. So a large block is
// a mapping of its own, 2 MB aligned and marked for huge pages (512 times fewer faults), and a freed
// one is kept for the next image of about the same size: a bracket's working copy, the next dialog's
// copies, the next load, the next file's bytes. A request that no kept block fits gives them all
// back first, so keeping blocks never raises the peak. Under AddressSanitizer every block is an
// ordinary heap block, so that overruns are still caught.

#include <cstddef>
#include <cstdint>

namespace blockcache {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool MapsLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool MapsLargeBlocks = false;
#else
inline constexpr bool MapsLargeBlocks = true;
#endif
#else
inline constexpr bool MapsLargeBlocks = true;
#endif

// Blocks of at least this many bytes are mappings of their own, and kept when freed: a 1-megapixel
// picture's too, whose heap block came back faulted in or cleared depending on what ran before.
inline constexpr std::size_t LargeBlock = std::size_t(1) << 20;
// At most this many freed blocks are kept.
inline constexpr std::size_t MaxKept = 2;
inline constexpr std::size_t CacheLine = 64;

// `bytes` bytes whose byte `lead` starts a cache line (the rows after a header of `lead` bytes, a
// multiple of 8), zero when `zero` is set (otherwise a reused block keeps whatever it held). Null
// when memory is out.
std::uint8_t* New(std::size_t bytes, std::size_t lead, bool zero);
// Gives a block from New back: kept for the next request when it is large and there is room,
// otherwise returned to the system. Null is ignored.
void Free(std::uint8_t* block);
// How many freed blocks are kept now.
std::size_t Kept();
// Gives every kept block back to the system.
void ReleaseKept();

} // namespace blockcache
