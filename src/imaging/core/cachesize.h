#pragma once
// Whether a pass over this many bytes is far larger than the caches: more than three quarters of
// the largest one. Such a pass would push out everything cached before it and much of itself, so
// its stores go around the caches (as memcpy does for one block that large).

#include <cstddef>

bool LargerThanTheCaches(std::size_t bytes);
