#pragma once
// Pixel blocks. A page touched for the first time costs a fault, and on a virtual machine faults
// make the first pass over a fresh 70 MB image several times slower than a copy. So a large block is
// a mapping of its own, 2 MB aligned and marked for huge pages (512 times fewer faults), given back
// to the system when freed. Keeping freed blocks for the next image as well did not pay: measured
// against huge pages alone, the brackets and the dialog ran no faster beyond the spread of the runs.
// Under AddressSanitizer every block is an ordinary heap block, so that overruns are still caught.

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

// Blocks of at least this many bytes are mappings of their own.
inline constexpr std::size_t LargeBlock = std::size_t(4) << 20;
inline constexpr std::size_t CacheLine = 64;

// `bytes` zero bytes whose byte `lead` starts a cache line (the rows after a header of `lead`
// bytes, a multiple of 8). Null when memory is out.
std::uint8_t* New(std::size_t bytes, std::size_t lead);
// Gives a block from New back to the system. Null is ignored.
void Free(std::uint8_t* block);

} // namespace blockcache
