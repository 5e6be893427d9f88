#pragma once
// Fault injection, for tests and fuzz targets only: the program never sets these. Both act where a
// bitmap's pixel block is allocated, so that a test can reach the paths real input seldom does.

namespace testhooks {
// When set, asked before every pixel block is allocated; true makes that allocation fail as if
// memory had run out (std::bad_alloc), to prove that every caller leaves its state as it was.
extern bool (*FailAllocation)(int width, int height);
// When 0..255, every pixel block a decoder is to overwrite is first filled with this byte, so that
// a pixel no decoder wrote shows up as a difference between two fills. Otherwise such a block holds
// zeros or whatever it held before.
extern int UnwrittenFill;
} // namespace testhooks
