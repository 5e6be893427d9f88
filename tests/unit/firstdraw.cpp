// Prints the wall-clock second this process started in and the first value its generator draws,
// seeded as the program's start-up seeds it: by the run-time layer, as the process starts.
#include "rtl/rtl.h"

#include <cstdio>
#include <ctime>

int main()
{
    const long long second = static_cast<long long>(std::time(nullptr));
    const unsigned long long draw = rtl::RandomBits53(rtl::randomState);
    std::printf("%lld %llx\n", second, draw);
    return 0;
}
