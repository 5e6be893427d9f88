/*
 * Compares a byte count with a limit found once, on the first call.
 */
#include "imaging/core/cachesize.h"

#include <unistd.h>

bool LargerThanTheCaches(std::size_t bytes)
{
    static const std::size_t threshold = [] {
        long largest = -1;
#if defined(_SC_LEVEL3_CACHE_SIZE)
        largest = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (largest <= 0)
            largest = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
        // 32 MB gives 24 MB; with no size reported, 8 MB.
        return largest > 0 ? std::size_t(largest) / 4 * 3 : std::size_t(8) << 20;
    }();
    return bytes > threshold;
}
